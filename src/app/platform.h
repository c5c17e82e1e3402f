#pragma once

#include <exception>

#include <QDialog>
#include <QMessageBox>
#include <QString>
#include <QStringList>

class QRect;
class QWidget;

namespace vistrel {

// The title of the program's window and of its error boxes.
inline const QString kApplicationTitle = QStringLiteral("Vistrel");

// What a message box says, and so its icon; each has one OK button.
enum class MessageKind {
    Information, // information icon: news, such as a batch that ended
    Warning,     // warning icon: a refusal, a doubt about a file
    Error,       // error icon: what failed, such as a file not read or written
    About,       // information icon, the program's own title
};

// The title of a message box of the kind: "情報", "警告", "エラー".
QString messageTitle(MessageKind kind);
// Its icon.
QMessageBox::Icon messageIcon(MessageKind kind);

struct FileRequest {
    enum class Mode { OpenOne, OpenMany, Save };
    Mode mode = Mode::OpenOne;
    // "description|pattern" pairs, joined by '|', as the dialogs were laid
    // out; patterns within a pair are joined by ';'.
    QString filter;
    // Added to a name typed without extension (save only).
    QString defaultSuffix;
    // Where the dialog starts; empty for Qt's choice.
    QString directory;
    // The name the dialog offers, in that folder (save only); empty for none.
    QString name;
};

// Every question the window puts to the user goes through here, so that
// tests can answer them. The default answers with Qt's own dialogs.
class Prompter {
public:
    virtual ~Prompter() = default;
    // The chosen paths; empty when the user cancelled.
    virtual QStringList chooseFiles(QWidget* parent, const FileRequest& request) = 0;
    // Modal; returns once the user closed the box.
    virtual void showMessage(QWidget* parent, MessageKind kind, const QString& title,
                             const QString& text) = 0;
    // Runs a dialog of the window's own until it closes; true when it was
    // accepted. The dialog is not modal: the window behind it stays live
    // (its views zoom and pan while it previews on them), and refuses for
    // itself whatever must wait for the dialog.
    virtual bool runDialog(QWidget* parent, QDialog& dialog) = 0;

    static Prompter& current();
    // nullptr brings back Qt's dialogs. The caller keeps ownership.
    static void install(Prompter* prompter);
};

// A file dialog as the window holds it: set up once, run any number of times.
class FileDialog {
public:
    FileDialog(QWidget* owner, FileRequest request) : owner_(owner), request_(std::move(request)) {}

    // Runs the dialog modally; false when the user cancelled.
    bool execute();
    void setDirectory(const QString& folder) { request_.directory = folder; }
    void setName(const QString& name) { request_.name = name; }
    const FileRequest& request() const noexcept { return request_; }
    QString fileName() const { return files_.isEmpty() ? QString() : files_.first(); }
    const QStringList& files() const noexcept { return files_; }

private:
    QWidget* owner_;
    FileRequest request_;
    QStringList files_;
};

// The word that starts a copied command line: `vistrel-cli` when a shell
// finds it in one of the folders of `path` (as PATH lists them), else the
// full path of the one in `programFolder` (the program's own), where it is
// installed beside the window, else `vistrel-cli` all the same.
QString commandLineProgram(const QStringList& path, const QString& programFolder);

// A message box of the kind, with the kind's title.
void showMessage(QWidget* parent, MessageKind kind, const QString& text);

// The program's name, version, the versions of Qt and libjpeg it runs
// with, and its licence, as the about box and --version say them.
QString aboutText();

// Shows an exception in the error box: its message, the error kind's title
// and icon. Anything that is not one of our
// errors or a standard exception shows an empty message.
void showException(QWidget* parent, std::exception_ptr exception);

// Moves and, if need be, shrinks a window not yet shown so that it stands
// whole inside the available area of a screen, its title bar included: a
// size drawn for one screen can run off a smaller or more scaled one.
void fitOnScreen(QWidget& window, const QRect& available);

// Moves a window not yet shown, and shrinks it if need be, so that it
// stands whole inside the available area of a screen and leaves `keep` (a
// view it previews on) in sight: beside it to the right, else to the left,
// below or above. Where none has room it goes to the area's edge away from
// `keep`. The window's title bar counts as part of it.
void placeBeside(QWidget& window, const QRect& keep, const QRect& available);

// The hourglass for as long as it lives, back to the previous cursor after.
class BusyCursor {
public:
    BusyCursor();
    ~BusyCursor();
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

} // namespace vistrel

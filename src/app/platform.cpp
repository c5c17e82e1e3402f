/*
 * Answers every question the window asks the user through Prompter::current(), which is the
 * installed prompter when one is set and otherwise a file-local QtPrompter using Qt's dialogs.
 * FileDialog::execute goes through it and keeps only a non-empty answer. Beside that, this code
 * gives message titles and icons by kind, the text of an exception for the error box, the word
 * that starts a copied command line, and placement of windows not yet shown inside a screen's
 * available area. BusyCursor pairs one override-cursor push with one restore.
 */
#include "platform.h"

#include <algorithm>
#include <new>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QStandardPaths>
#include <QStyle>

#include "commands/version.h"
#include "image/error.h"
#include "image/jpeg.h"

namespace vistrel {

namespace {

// "画像|*.bmp;*.jpg|ビットマップ|*.bmp" becomes the filters
// "画像 (*.bmp *.jpg)" and "ビットマップ (*.bmp)".
QStringList qtNameFilters(const QString& filter) {
    // Even indices are descriptions and odd ones their patterns: "画像|*.bmp;*.jpg" splits into
    // ["画像", "*.bmp;*.jpg"], and i = 0 makes "画像 (*.bmp *.jpg)".
    const QStringList parts = filter.split(u'|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        filters << parts[i] + QStringLiteral(" (") + QString(parts[i + 1]).replace(u';', u' ') +
                       u')';
    // With an odd count the last description has no pattern and is kept as a filter on its own:
    // "a|*.x|b" gives "a (*.x)" and "b".
    if (parts.size() % 2 != 0)
        filters << parts.last();
    return filters;
}

// Ends a dialog's loop once the dialog is hidden, also without an answer,
// as exec() does: a dialog out of sight never keeps its caller waiting.
class EndOnHide : public QObject {
public:
    explicit EndOnHide(QEventLoop& loop) : loop_(loop) {}

private:
    bool eventFilter(QObject*, QEvent* event) override {
        // Only a hide the program itself causes, such as accept, reject or hide, ends the loop. A
        // spontaneous hide from the window system does not. Returning false lets the dialog still
        // handle the event.
        if (event->type() == QEvent::Hide && !event->spontaneous())
            loop_.quit();
        return false;
    }
    QEventLoop& loop_;
};

class QtPrompter : public Prompter {
public:
    QStringList chooseFiles(QWidget* parent, const FileRequest& request) override {
        QFileDialog dialog(parent);
        if (!request.directory.isEmpty())
            dialog.setDirectory(request.directory);
        dialog.setNameFilters(qtNameFilters(request.filter));
        switch (request.mode) {
        case FileRequest::Mode::OpenOne:
            // The user may type any name, also one that does not exist.
            dialog.setAcceptMode(QFileDialog::AcceptOpen);
            dialog.setFileMode(QFileDialog::AnyFile);
            break;
        case FileRequest::Mode::OpenMany:
            dialog.setAcceptMode(QFileDialog::AcceptOpen);
            dialog.setFileMode(QFileDialog::ExistingFiles);
            break;
        case FileRequest::Mode::Save:
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            dialog.setFileMode(QFileDialog::AnyFile);
            dialog.setDefaultSuffix(request.defaultSuffix);
            if (!request.name.isEmpty())
                dialog.selectFile(request.name);
            break;
        }
        // Cancelling gives an empty list, which FileDialog::execute reads as no answer.
        if (dialog.exec() != QDialog::Accepted)
            return {};
        return dialog.selectedFiles();
    }

    void showMessage(QWidget* parent, MessageKind kind, const QString& title,
                     const QString& text) override {
        QMessageBox box(messageIcon(kind), title, text, QMessageBox::Ok, parent);
        box.exec();
    }

    // exec() would block every other window of the program; a loop of the
    // dialog's own leaves the views behind it live.
    bool runDialog(QWidget*, QDialog& dialog) override {
        QEventLoop loop;
        EndOnHide ender(loop);
        dialog.installEventFilter(&ender);
        dialog.setWindowModality(Qt::NonModal);
        // A dialog hidden without accept() reads as rejected, and a result left from an earlier
        // run does not carry over.
        dialog.setResult(QDialog::Rejected);
        dialog.show();
        // Returns only when EndOnHide quits the loop, which is once the dialog is hidden.
        loop.exec(QEventLoop::DialogExec);
        return dialog.result() == QDialog::Accepted;
    }
};

QtPrompter qtPrompter;
// Null means the Qt prompter answers.
Prompter* installed = nullptr;

} // namespace

Prompter& Prompter::current() {
    return installed ? *installed : qtPrompter;
}

void Prompter::install(Prompter* prompter) {
    installed = prompter;
}

bool FileDialog::execute() {
    QStringList chosen = Prompter::current().chooseFiles(owner_, request_);
    // A cancel leaves files_ holding the last accepted answer, so fileName() still returns it.
    if (chosen.isEmpty())
        return false;
    files_ = std::move(chosen);
    return true;
}

QString messageTitle(MessageKind kind) {
    switch (kind) {
    case MessageKind::Information:
        return QCoreApplication::translate("Window", "情報");
    case MessageKind::Warning:
        return QCoreApplication::translate("Window", "警告");
    case MessageKind::Error:
        return QCoreApplication::translate("Window", "エラー");
    case MessageKind::About:
        // The About kind, and any value not listed, gets the version-information title.
        break;
    }
    return QCoreApplication::translate("Window", "バージョン情報");
}

QMessageBox::Icon messageIcon(MessageKind kind) {
    switch (kind) {
    case MessageKind::Warning:
        return QMessageBox::Warning;
    case MessageKind::Error:
        return QMessageBox::Critical;
    case MessageKind::Information:
    // Information, About and any unlisted value get the information icon.
    case MessageKind::About:
        break;
    }
    return QMessageBox::Information;
}

QString commandLineProgram(const QStringList& path, const QString& programFolder) {
    const QString name = QStringLiteral("vistrel-cli");
    // An empty list would have Qt search the process's own PATH instead.
    if (!path.isEmpty() && !QStandardPaths::findExecutable(name, path).isEmpty())
        return name;
    const QFileInfo beside(QDir(programFolder).filePath(name));
    // An empty folder is refused because QDir("") would mean the current directory.
    if (!programFolder.isEmpty() && beside.isFile() && beside.isExecutable())
        return beside.absoluteFilePath();
    return name;
}

void showMessage(QWidget* parent, MessageKind kind, const QString& text) {
    Prompter::current().showMessage(parent, kind, messageTitle(kind), text);
}

void showException(QWidget* parent, std::exception_ptr exception) {
    QString text;
    try {
        std::rethrow_exception(exception);
    } catch (const Error& e) {
        text = e.message();
    } catch (const std::bad_alloc&) {
        text = QCoreApplication::translate("Window", "メモリが足りません");
    } catch (const std::exception& e) {
        // what() gives narrow text, which is decoded as the local 8-bit encoding.
        text = QString::fromLocal8Bit(e.what());
    } catch (...) {
    }
    // An exception of any other type reaches here with an empty text.
    showMessage(parent, MessageKind::Error, text);
}

QString aboutText() {
    return QCoreApplication::translate("Window",
                                       "%1 %2\n画像処理ワークベンチ\n\nQt %3\n%4\n\nMIT ライセンス")
        .arg(kApplicationTitle, QLatin1String(kVersion), QLatin1String(qVersion()),
             libjpegVersion());
}

void fitOnScreen(QWidget& window, const QRect& available) {
    // Before the window is shown its frame is unknown; the style's title bar
    // height stands in for what the desktop adds above it.
    const int titleBar = window.style()->pixelMetric(QStyle::PM_TitleBarHeight);
    // For example, an available area of (0,0,1920,1080) with a 30-pixel title bar gives an area of
    // (0,30,1920,1050).
    const QRect area = available.adjusted(0, titleBar, 0, 0);
    const QRect wanted = window.geometry();
    const QSize size = wanted.size().boundedTo(area.size());
    // Continuing the example, an 800×1200 window at (1500,0) shrinks to 800×1050. x is clamped to
    // [0,1120], giving 1120, and y to [30,30], giving 30. The bounded size keeps each range
    // non-empty.
    const int x = std::clamp(wanted.x(), area.left(), area.left() + area.width() - size.width());
    const int y = std::clamp(wanted.y(), area.top(), area.top() + area.height() - size.height());
    window.setGeometry(QRect(QPoint(x, y), size));
}

void placeBeside(QWidget& window, const QRect& keep, const QRect& available) {
    // Before the window is shown its frame is unknown: the style's title bar
    // and sub-window border stand in for what the desktop adds around it.
    const int titleBar = window.style()->pixelMetric(QStyle::PM_TitleBarHeight);
    const int border = window.style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth);
    const QMargins frame(border, titleBar, border, border);
    // The client size is shrunk so that, once the guessed frame is added, the outer size still
    // fits the available area.
    const QSize size = window.size().boundedTo(available.size().shrunkBy(frame));
    const QSize outer = size.grownBy(frame);
    // Where the frame's top left corner may go.
    const auto inside = [&](QPoint at) {
        return QPoint(std::clamp(at.x(), available.left(),
                                 available.left() + available.width() - outer.width()),
                      std::clamp(at.y(), available.top(),
                                 available.top() + available.height() - outer.height()));
    };
    // QRect::right() is left + width − 1, so right() + 1 is the first column past keep. The
    // candidates are tried in order: right, left, below, above.
    const QPoint beside[] = {
        {keep.right() + 1, keep.top()},
        {keep.left() - outer.width(), keep.top()},
        {keep.left(), keep.bottom() + 1},
        {keep.left(), keep.top() - outer.height()},
    };
    QPoint chosen;
    const auto fits = [&] {
        for (const QPoint& wanted : beside) {
            chosen = inside(wanted);
            // Clamping can push a candidate back over keep; when it does, the next candidate is
            // tried.
            if (!QRect(chosen, outer).intersects(keep))
                return true;
        }
        return false;
    };
    if (!fits()) {
        // For keep in the right half, x = left edge. Otherwise x = the area's right end, which
        // inside() clamps to right end minus the outer width, flush with the right edge.
        const bool keepOnRight = keep.center().x() >= available.center().x();
        chosen = inside(
            {keepOnRight ? available.left() : available.left() + available.width(), keep.top()});
    }
    // setGeometry places the client area, so the frame's left and top are added to the frame
    // corner chosen.
    window.setGeometry(QRect(chosen + QPoint(frame.left(), frame.top()), size));
}

BusyCursor::BusyCursor() {
    // Qt stacks override cursors, and each restore pops one, so nested BusyCursors unwind in
    // order.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

BusyCursor::~BusyCursor() {
    QGuiApplication::restoreOverrideCursor();
}

} // namespace vistrel

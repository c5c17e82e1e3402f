#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QUrl>

#include "app/application.h"
#include "app/image_view.h"
#include "app/main_window.h"
#include "app/panel.h"
#include "app/platform.h"
#include "image/image_file.h"
#include "support/window_fixture.h"

namespace vistrel {
namespace {

class DesktopTest : public test::WindowTest {
protected:
    DesktopTest() {
        QSettings(QSettings::IniFormat, QSettings::UserScope, "Vistrel", "Vistrel").clear();
    }

    void drop(const QList<QUrl>& urls) {
        QMimeData data;
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QCoreApplication::sendEvent(&form, &enter);
        ASSERT_TRUE(enter.isAccepted());
        QDropEvent event(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&form, &event);
    }
};

TEST_F(DesktopTest, TitleNamesTheOpenFile) {
    EXPECT_EQ(form.windowTitle(), "Vistrel");
    form.openFile(bmpFile("photo.bmp", test::solid(4, 3, 1, 2, 3)));
    EXPECT_EQ(form.windowTitle(), "photo.bmp - Vistrel");
    EXPECT_EQ(form.Label3->text(), "4");
    form.openFile(dir.file("missing.bmp")); // a failed open changes nothing
    EXPECT_EQ(form.windowTitle(), "photo.bmp - Vistrel");
    EXPECT_EQ(prompter.messages.size(), 1u);
}

// 名前をつけて保存 starts beside the picture, under the name the copied
// command line gives its output, rather than where the last dialog was; the
// status bar then names the file written.
TEST_F(DesktopTest, SavingOffersThePicturesFolderAndNameAndSaysWhereItSaved) {
    open(bmpFile("first.bmp", test::solid(2, 2, 1, 1, 1)));
    ASSERT_TRUE(QDir(dir.path()).mkdir("photos"));
    const QString photo = dir.file("photos/photo.jpg");
    writeImage(test::solid(4, 3, 10, 20, 30), photo);
    form.openFile(photo); // as from 最近使ったファイル: the last folder stays
    form.RGB1->trigger();
    const QString saved = dir.file("saved");
    prompter.answer({saved});
    form.N11->trigger();
    ASSERT_FALSE(prompter.requests.empty());
    const FileRequest& request = prompter.requests.back();
    EXPECT_EQ(request.mode, FileRequest::Mode::Save);
    EXPECT_EQ(request.directory, dir.file("photos"));
    EXPECT_EQ(request.name, "photo-vistrel.bmp");
    EXPECT_TRUE(QFile::exists(saved + ".bmp"));
    EXPECT_EQ(form.statusBar()->currentMessage(), saved + ".bmp に保存しました");
}

// The copied line starts with a vistrel-cli the shell finds on PATH, else
// with the one beside the program, by its full path.
TEST_F(DesktopTest, TheCopiedLineRunsTheToolOnPathElseTheOneBesideTheProgram) {
    const QDir root(dir.path());
    for (const char* folder : {"onPath", "empty", "program", "plain"})
        ASSERT_TRUE(root.mkdir(QString::fromLatin1(folder)));
    const auto tool = [&](const QString& folder, QFile::Permissions permissions) {
        QFile file(root.filePath(folder + "/vistrel-cli"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
        file.close();
        ASSERT_TRUE(file.setPermissions(permissions));
    };
    const QFile::Permissions runnable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    tool("onPath", runnable);
    tool("program", runnable);
    tool("plain", QFile::ReadOwner | QFile::WriteOwner);
    const QString beside = root.filePath("program/vistrel-cli");
    const struct {
        QStringList path;
        const char* programFolder;
        QString expected;
    } cases[] = {
        {{root.filePath("empty"), root.filePath("onPath")}, "program", "vistrel-cli"},
        {{root.filePath("empty")}, "program", beside},
        {{}, "program", beside},
        {{root.filePath("empty")}, "empty", "vistrel-cli"},
        {{root.filePath("empty")}, "plain", "vistrel-cli"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.join(':').toStdString() + " / " + c.programFolder);
        EXPECT_EQ(commandLineProgram(c.path, root.filePath(c.programFolder)), c.expected);
    }
}

TEST_F(DesktopTest, ADroppedFileOpensTheFirstOfSeveral) {
    const QString first = bmpFile("first.bmp", test::solid(5, 2, 9, 9, 9));
    const QString second = bmpFile("second.bmp", test::solid(7, 7, 9, 9, 9));
    drop({QUrl::fromLocalFile(first), QUrl::fromLocalFile(second)});
    EXPECT_EQ(form.workbench().fileName(), first);
    EXPECT_EQ(form.Label3->text(), "5");
    EXPECT_TRUE(form.N5->menuAction()->isEnabled());
}

TEST_F(DesktopTest, RecentFilesAndTheLastFolderOutliveTheWindow) {
    QStringList paths;
    for (int i = 0; i < 10; ++i)
        paths << bmpFile(QStringLiteral("f%1.bmp").arg(i), test::solid(2, 2, 1, 1, 1));
    for (const QString& path : paths)
        open(path);
    open(paths[3]); // again: moves to the top, once

    TForm1 later;
    const QList<QAction*> entries = later.RecentMenu->actions();
    ASSERT_EQ(entries.size(), 8);
    EXPECT_EQ(entries[0]->text(), "f3.bmp");
    EXPECT_EQ(entries[1]->text(), "f9.bmp");
    EXPECT_EQ(entries[7]->text(), "f2.bmp");

    entries[1]->trigger();
    EXPECT_EQ(QFileInfo(later.workbench().fileName()).fileName(), "f9.bmp");

    // Every file dialog starts where the last one was used.
    prompter.cancel();
    later.N2->trigger();
    EXPECT_EQ(prompter.requests.back().directory, dir.path());
}

TEST_F(DesktopTest, ARecentFileThatNoLongerOpensIsDroppedAfterItsMessage) {
    const QString kept = bmpFile("kept.bmp", test::solid(2, 2, 1, 1, 1));
    const QString gone = bmpFile("gone.bmp", test::solid(2, 2, 1, 1, 1));
    open(kept);
    open(gone);
    ASSERT_TRUE(QFile::remove(gone));
    ASSERT_EQ(form.RecentMenu->actions().size(), 2);

    form.RecentMenu->actions()[0]->trigger();
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_TRUE(prompter.messages[0].text.contains(gone));
    const QList<QAction*> entries = form.RecentMenu->actions();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0]->text(), "kept.bmp");
    EXPECT_EQ(TForm1().RecentMenu->actions().size(), 1); // remembered so
}

// A size drawn for one screen, on a laptop's 1366 x 768 at 150 %: the
// window moves and shrinks onto the screen, and its content scrolls to
// the right view.
TEST_F(DesktopTest, TheWindowFitsOnASmallOrScaledScreen) {
    const QRect available(0, 0, 910, 480);
    form.move(196, 168);
    fitOnScreen(form, available);
    form.show();
    EXPECT_TRUE(available.contains(form.geometry())) << form.geometry().width();
    EXPECT_GT(form.y(), 0); // room for the title bar

    QScrollBar* across = form.ScrollBox1->horizontalScrollBar();
    across->setValue(across->maximum());
    const QRect right(form.Image2->mapTo(form.ScrollBox1->viewport(), QPoint(0, 0)),
                      form.Image2->size());
    EXPECT_LE(right.right(), form.ScrollBox1->viewport()->width() - 1);
    EXPECT_EQ(form.Image2->width(), 517);

    // A window that fits already stays as it is.
    TForm1 other;
    const QRect before = other.geometry();
    fitOnScreen(other, QRect(0, 0, 1920, 1200));
    EXPECT_EQ(other.geometry(), before);
}

// A dialog goes beside the view it previews on when the screen has room,
// else to the screen's edge away from it; always whole on the screen.
TEST(PlaceBeside, LeavesTheViewInSightWhereThereIsRoom) {
    const QRect available(0, 0, 1920, 1040);
    const struct {
        QRect keep;
        QSize size;
        bool clear; // the view stays in sight
    } cases[] = {
        {{100, 100, 500, 400}, {600, 500}, true},  // room to the right
        {{1300, 100, 500, 400}, {600, 500}, true}, // room to the left only
        {{100, 100, 1700, 300}, {600, 500}, true}, // room below only
        {{600, 100, 700, 900}, {700, 900}, false}, // no room: at the edge
        {{100, 100, 500, 400}, {2500, 1500}, false},
    };
    QWidget window;
    const int titleBar = window.style()->pixelMetric(QStyle::PM_TitleBarHeight);
    const int border = window.style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth);
    for (const auto& c : cases) {
        window.resize(c.size);
        placeBeside(window, c.keep, available);
        const QRect framed = window.geometry().adjusted(-border, -titleBar, border, border);
        EXPECT_TRUE(available.contains(framed)) << c.keep.x() << ' ' << c.size.width();
        EXPECT_EQ(!framed.intersects(c.keep), c.clear) << c.keep.x() << ' ' << c.size.width();
    }
}

// The window's own dialogs leave the window behind them live: none of the
// program's windows is blocked while one is open.
TEST(QtPrompter, RunsDialogsWithoutBlockingTheWindow) {
    QDialog dialog;
    QWidget* modal = &dialog;
    QTimer::singleShot(0, &dialog, [&] {
        modal = QApplication::activeModalWidget();
        dialog.accept();
    });
    EXPECT_TRUE(Prompter::current().runDialog(nullptr, dialog));
    EXPECT_EQ(modal, nullptr);
    EXPECT_FALSE(dialog.isVisible());

    QTimer::singleShot(0, &dialog, [&] { dialog.reject(); });
    EXPECT_FALSE(Prompter::current().runDialog(nullptr, dialog));
    // Hidden without an answer, it ends as cancelled.
    QTimer::singleShot(0, &dialog, [&] { dialog.hide(); });
    EXPECT_FALSE(Prompter::current().runDialog(nullptr, dialog));
}

// A window on a screen of the size the test chooses.
class ScreenForm : public TForm1 {
public:
    QRect availableArea() const override { return area; }
    QRect area{0, 0, 1920, 1040};
};

// Both pictures stay whole in sight when the history panel is shown.
TEST(PanelRoom, TheWindowGrowsForTheHistoryPanelWhereTheScreenHasRoom) {
    test::ScriptedPrompter prompter;
    ScreenForm form;
    form.HistoryItem->setChecked(false);
    form.move(100, 100);
    form.show();
    const int before = form.width();
    form.HistoryItem->setChecked(true);
    QCoreApplication::processEvents();
    EXPECT_GT(form.width(), before);
    EXPECT_TRUE(form.area.contains(form.frameGeometry()));
    const QRect right(form.Image2->mapTo(form.ScrollBox1->viewport(), QPoint(0, 0)),
                      form.Image2->size());
    EXPECT_TRUE(form.ScrollBox1->viewport()->rect().contains(right));
    form.HistoryItem->setChecked(false);
}

// Short of height, the views give it up before what stands below them
// leaves the window.
TEST(PanelRoom, TheViewsShrinkBeforeTheHistogramLeavesTheWindow) {
    test::ScriptedPrompter prompter;
    ScreenForm form;
    form.area = QRect(0, 0, 1200, 480);
    fitOnScreen(form, form.area);
    form.show();
    QCoreApplication::processEvents();
    const QWidget* port = form.ScrollBox1->viewport();
    for (const QWidget* below :
         {static_cast<QWidget*>(form.Panel1), static_cast<QWidget*>(form.Memo1)}) {
        const QRect shown(below->mapTo(port, QPoint(0, 0)), below->size());
        EXPECT_LE(shown.bottom(), port->height() - 1) << below->objectName().toStdString();
    }
    EXPECT_LT(form.Image2->height(), 361);
}

TEST_F(DesktopTest, AboutBoxNamesVersionsAndLicence) {
    form.AboutItem->trigger();
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].kind, MessageKind::About);
    EXPECT_EQ(prompter.messages[0].title, "バージョン情報");
    for (const char* part : {"Vistrel", "Qt ", "libjpeg", "MIT"})
        EXPECT_TRUE(prompter.messages[0].text.contains(part)) << part;
}

// The program's words as the command-line tool takes them: after "--"
// every word is a file, even one that starts with '-', and "--" is none.
TEST(ProgramArguments, AfterADoubleDashEveryWordIsAFile) {
    struct Case {
        QList<QByteArray> words;
        bool help, version;
        std::optional<QByteArray> file;
    };
    const Case cases[] = {
        {{}, false, false, std::nullopt},
        {{"a.jpg"}, false, false, "a.jpg"},
        {{"a.jpg", "b.jpg"}, false, false, "a.jpg"},
        {{"--", "-x.jpg"}, false, false, "-x.jpg"},
        {{"--"}, false, false, std::nullopt},
        {{"--", "--"}, false, false, "--"},
        {{"--", "--help"}, false, false, "--help"},
        {{"--", "--version"}, false, false, "--version"},
        {{"a.jpg", "--help"}, true, false, "a.jpg"},
        {{"-h"}, true, false, std::nullopt},
        {{"--version", "--", "-h"}, false, true, "-h"},
    };
    for (const Case& c : cases) {
        const ProgramRequest request = readProgramArguments(c.words);
        const QByteArray words = c.words.join(' ');
        EXPECT_EQ(request.help, c.help) << words.constData();
        EXPECT_EQ(request.version, c.version) << words.constData();
        EXPECT_EQ(request.file, c.file) << words.constData();
    }
}

} // namespace
} // namespace vistrel

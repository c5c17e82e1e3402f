#include "app/threshold_dialogs.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QEventLoop>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyle>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include "app/image_view.h"
#include "commands/language.h"

#include "ops/binarize.h"
#include "support/window_fixture.h"

namespace vistrel {
namespace {

// Ink on paper under light that brightens from left to right.
Bitmap unevenPage() {
    Bitmap b = test::solid(48, 32, 0, 0, 0);
    for (std::uint32_t y = 0; y < b.height(); ++y) {
        for (std::uint32_t x = 0; x < b.width(); ++x) {
            const int paper = 110 + 3 * static_cast<int>(x);
            const bool ink = (x / 3 + y / 4) % 5 == 0;
            const auto v = static_cast<std::uint8_t>(ink ? paper / 3 : paper);
            test::setPixel(b, x, y, v, v, v);
        }
    }
    return b;
}

// Runs the event loop, a signal at a time, until done says so.
template <typename Sender, typename Signal>
void waitFor(Sender* sender, Signal signal, const std::function<bool()>& done) {
    if (done())
        return;
    QEventLoop loop;
    QObject::connect(sender, signal, &loop, &QEventLoop::quit);
    while (!done())
        loop.exec();
}

void waitForResults(ThresholdGallery& gallery) {
    waitFor(&gallery, &ThresholdGallery::resultsReady, [&] { return gallery.ready(); });
}

// A window on a screen of the size the test chooses.
class ScreenForm : public TForm1 {
public:
    QRect availableArea() const override { return area; }
    QRect area{0, 0, 1920, 1040};
};

class ThresholdDialogTest : public test::WindowTest {
protected:
    void SetUp() override {
        open(bmpFile(QStringLiteral("page.bmp"), page));
        // Gray already, the page comes through gray conversion as it was,
        // and the working image is then the one on the right.
        form.RGB2->trigger();
        opened = form.workbench().rightPicture();
        ASSERT_TRUE(opened);
    }

    // The picture the right view shows is the opened one, pixel for pixel.
    bool rightIsOpened() const {
        const Picture right = form.workbench().rightPicture();
        return right && right->samePixels(page) && form.Image2->picture() &&
               form.Image2->picture()->samePixels(page);
    }

    // The texts of the dialog's labels that show.
    static QStringList shownLabels(const QDialog& dialog) {
        QStringList texts;
        for (const QLabel* label : dialog.findChildren<QLabel*>()) {
            if (label->isVisible())
                texts << label->text();
        }
        return texts;
    }

    const Bitmap page = unevenPage();
    Picture opened;
};

// The same page, gray on the right, in a window on a full HD screen.
class ThresholdDialogScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        const QString path = dir.file(QStringLiteral("page.bmp"));
        writeBmp(page, path);
        prompter.answer({path});
        form.N2->trigger();
        form.RGB2->trigger();
        ASSERT_TRUE(form.workbench().rightPicture());
    }

    const Bitmap page = unevenPage();
    test::ScriptedPrompter prompter;
    test::TempDir dir;
    ScreenForm form;
};

TEST_F(ThresholdDialogTest, GalleryPreviewsTheChosenMethodAndOkAppliesItAsOneStep) {
    Cimg expected;
    test::fill(expected, page);
    const std::int32_t t = *autoThreshold(ThresholdMethod::Li, blueLevelCounts(expected));
    binarize(expected, t);

    prompter.onDialog = [&](QDialog& dialog) {
        auto& gallery = static_cast<ThresholdGallery&>(dialog);
        waitForResults(gallery);
        EXPECT_EQ(gallery.thresholdOf(ThresholdMethod::Li), t);
        gallery.choose(ThresholdMethod::Li);
        EXPECT_EQ(form.Image2->thresholdPreview(), t);
        return true;
    };
    form.AutoThresholdItem->trigger();

    EXPECT_TRUE(form.workbench().rightPicture()->samePixels(*expected.bitmap()));
    EXPECT_EQ(form.Image2->thresholdPreview(), std::nullopt);
    EXPECT_EQ(form.ThresholdStatus->text(), QStringLiteral("しきい値 %1").arg(t));
    EXPECT_EQ(test::spoken(form.UndoItem->text()),
              QStringLiteral("元に戻す: 自動しきい値 Li（しきい値 %1）").arg(t));
}

TEST_F(ThresholdDialogTest, GalleryCancelLeavesEverythingAsItWas) {
    const QString status = form.ThresholdStatus->text();
    prompter.onDialog = [&](QDialog& dialog) {
        auto& gallery = static_cast<ThresholdGallery&>(dialog);
        waitForResults(gallery);
        gallery.choose(ThresholdMethod::Triangle);
        return false;
    };
    form.AutoThresholdItem->trigger();

    EXPECT_TRUE(rightIsOpened());
    EXPECT_EQ(form.Image2->thresholdPreview(), std::nullopt);
    EXPECT_EQ(form.ThresholdStatus->text(), status);
    EXPECT_EQ(test::spoken(form.UndoItem->text()), QStringLiteral("元に戻す: RGB重み付け"));
}

TEST_F(ThresholdDialogTest, LocalThresholdPreviewsLiveAndOkAppliesIt) {
    const LocalThreshold params{LocalMethod::Niblack, 7, 0.3};
    Cimg expected;
    test::fill(expected, page);
    localThreshold(expected, params);

    prompter.onDialog = [&](QDialog& dialog) {
        auto& local = static_cast<LocalThresholdDialog&>(dialog);
        local.setParams(params);
        waitFor(&local, &LocalThresholdDialog::previewed, [&] {
            const Picture shown = form.Image2->picture();
            return local.idle() && shown && shown->samePixels(*expected.bitmap());
        });
        // The session has not changed yet.
        EXPECT_TRUE(form.workbench().rightPicture()->samePixels(page));
        return true;
    };
    form.LocalThresholdItem->trigger();

    EXPECT_TRUE(form.workbench().rightPicture()->samePixels(*expected.bitmap()));
    EXPECT_EQ(test::spoken(form.UndoItem->text()),
              QStringLiteral("元に戻す: 局所しきい値 Niblack（窓 7、k 0.3）"));
}

TEST_F(ThresholdDialogTest, LocalThresholdCancelPutsTheWorkingImageBack) {
    prompter.onDialog = [&](QDialog& dialog) {
        auto& local = static_cast<LocalThresholdDialog&>(dialog);
        waitFor(&local, &LocalThresholdDialog::previewed,
                [&] { return local.idle() && form.Image2->picture() != opened; });
        return false;
    };
    form.LocalThresholdItem->trigger();

    EXPECT_TRUE(rightIsOpened());
    EXPECT_EQ(test::spoken(form.UndoItem->text()), QStringLiteral("元に戻す: RGB重み付け"));
}

// A double-click on a picture chooses its method and applies it at once.
TEST_F(ThresholdDialogTest, DoubleClickOnAPictureAppliesItsMethod) {
    Cimg expected;
    test::fill(expected, page);
    binarize(expected, *autoThreshold(ThresholdMethod::Yen, blueLevelCounts(expected)));

    prompter.onDialog = [&](QDialog& dialog) {
        auto& gallery = static_cast<ThresholdGallery&>(dialog);
        waitForResults(gallery);
        QTest::mouseDClick(gallery.choiceOf(ThresholdMethod::Yen), Qt::LeftButton);
        EXPECT_EQ(gallery.chosen(), ThresholdMethod::Yen);
        return gallery.result() == QDialog::Accepted;
    };
    form.AutoThresholdItem->trigger();

    EXPECT_TRUE(form.workbench().rightPicture()->samePixels(*expected.bitmap()));
}

// On a laptop's 1366 x 768 at 150 %, the gallery drawn for a large screen
// ran off it, OK and Cancel with it; it fits now, and the pictures scroll.
TEST(ThresholdGallery, FitsASmallScreenAndCanBeMadeSmaller) {
    const QRect available(0, 0, 910, 480);
    ThresholdGallery gallery(nullptr, nullptr, available);
    const int titleBar = gallery.style()->pixelMetric(QStyle::PM_TitleBarHeight);
    EXPECT_LE(gallery.width(), available.width());
    EXPECT_LE(gallery.height(), available.height() - titleBar);
    EXPECT_LT(gallery.columns(), 5);
    const QSize least = gallery.minimumSizeHint().expandedTo(gallery.minimumSize());
    EXPECT_LT(least.width(), gallery.width());
    EXPECT_LT(least.height(), gallery.height());
    // Narrower room takes fewer columns, never none.
    gallery.fitAcross(400);
    EXPECT_EQ(gallery.columns(), 1);
    EXPECT_LE(gallery.width(), available.width());
}

// The pictures are as large as the screen allows, within limits.
TEST(ThresholdGallery, PicturesGrowWithTheScreen) {
    const struct {
        QSize available;
        QSize picture;
    } cases[] = {
        {{800, 600}, {160, 120}},   // never smaller than on a small screen
        {{910, 480}, {160, 120}},   // 1366 x 768 at 150 %
        {{1366, 728}, {170, 127}},  // 1366 x 768 at 100 %
        {{1920, 1040}, {240, 180}}, // full HD
        {{3840, 2100}, {240, 180}}, // no larger than that
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ThresholdGallery::previewSize(c.available), c.picture) << c.available.width();
        ThresholdGallery gallery(nullptr, nullptr, QRect(QPoint(0, 0), c.available));
        EXPECT_EQ(gallery.choiceOf(ThresholdMethod::Li)->iconSize(), c.picture);
    }
}

// The gallery stands beside the right view, where it previews, and leaves
// the views live: they zoom while it is open, and the commands wait.
TEST_F(ThresholdDialogScreenTest, GalleryStandsBesideTheRightViewWhichStillZooms) {
    form.move(0, 100);
    form.show();
    QRect right;
    bool placed = false;
    QRect shown;
    double zoomBefore = 0;
    double zoomAfter = 0;
    prompter.onDialog = [&](QDialog& dialog) {
        auto& gallery = static_cast<ThresholdGallery&>(dialog);
        EXPECT_EQ(gallery.previewSize(), QSize(240, 180));
        right = QRect(form.Image2->mapToGlobal(QPoint(0, 0)), form.Image2->size());
        shown = dialog.frameGeometry();
        placed =
            !dialog.frameGeometry().intersects(right) && form.area.contains(dialog.frameGeometry());
        zoomBefore = form.Image2->zoom();
        const QPoint at = form.Image2->rect().center();
        QWheelEvent wheel(at, form.Image2->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(form.Image2, &wheel);
        zoomAfter = form.Image2->zoom();
        EXPECT_FALSE(form.N5->menuAction()->isEnabled());
        EXPECT_FALSE(form.HistScrollBar->isEnabled());
        EXPECT_TRUE(form.ViewMenu->menuAction()->isEnabled());
        // A command from its shortcut is refused.
        form.N8->trigger();
        EXPECT_TRUE(form.workbench().rightPicture()->samePixels(page));
        return false;
    };
    form.AutoThresholdItem->trigger();

    EXPECT_TRUE(placed) << right.x() << " " << right.width() << " " << shown.x() << " " << shown.y()
                        << " " << shown.width() << "x" << shown.height();
    EXPECT_GT(zoomAfter, zoomBefore);
    EXPECT_TRUE(form.N5->menuAction()->isEnabled());
    EXPECT_TRUE(form.HistScrollBar->isEnabled());
    EXPECT_EQ(test::spoken(form.UndoItem->text()), QStringLiteral("元に戻す: RGB重み付け"));
}

// The gallery reads the blue bytes of any picture, and says so where a
// colour picture would be read otherwise by the eye.
TEST_F(ThresholdDialogTest, GalleryNotesThatAColourPictureIsReadByItsBlue) {
    const QString note = QStringLiteral("カラーの画像です。どの方法も青の値で二値化します。"
                                        "明るさで分けるには、先に明度画像作成をしてください。");
    Bitmap colour = page;
    test::setPixel(colour, 5, 7, 40, 41, 40);
    const struct {
        const char* name;
        const Bitmap* picture;
        bool noted;
    } cases[] = {{"gray", &page, false}, {"colour", &colour, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        open(bmpFile(QStringLiteral("%1.bmp").arg(c.name), *c.picture));
        bool noted = !c.noted;
        prompter.onDialog = [&](QDialog& dialog) {
            auto& gallery = static_cast<ThresholdGallery&>(dialog);
            waitFor(&gallery, &ThresholdGallery::resultsReady, [&] { return gallery.ready(); });
            noted = shownLabels(gallery).contains(note);
            return false;
        };
        form.AutoThresholdItem->trigger();
        EXPECT_EQ(noted, c.noted);
    }
}

// A typed value the command line would refuse is not taken: no even
// window made odd, and a note says why while OK waits.
TEST_F(ThresholdDialogTest, LocalThresholdTakesOnlyWhatTheCommandLineTakes) {
    const QString windowNote = QStringLiteral("窓は 3 から 255 の奇数です");
    const QString kNote = QStringLiteral("k は -10 から 10 の数です");
    prompter.onDialog = [&](QDialog& dialog) {
        auto& local = static_cast<LocalThresholdDialog&>(dialog);
        auto* window = local.findChild<QSpinBox*>();
        auto* k = local.findChild<QDoubleSpinBox*>();
        const QPushButton* ok = local.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
        const auto type = [](QAbstractSpinBox* box, const char* text) {
            box->selectAll();
            QTest::keyClicks(box, QString::fromLatin1(text));
        };

        type(window, "50");
        EXPECT_EQ(window->text(), "50");
        EXPECT_NE(local.params().window, 51);
        EXPECT_NE(local.params().window, 50);
        EXPECT_FALSE(ok->isEnabled());
        EXPECT_TRUE(shownLabels(local).contains(windowNote));
        // Enter leaves it there to be mended.
        QTest::keyClick(window, Qt::Key_Return);
        EXPECT_EQ(window->text(), "50");
        EXPECT_TRUE(local.isVisible());
        EXPECT_FALSE(ok->isEnabled());

        type(window, "51");
        EXPECT_EQ(local.params().window, 51);
        EXPECT_TRUE(ok->isEnabled());
        EXPECT_FALSE(shownLabels(local).contains(windowNote));

        type(k, "-");
        EXPECT_FALSE(ok->isEnabled());
        EXPECT_TRUE(shownLabels(local).contains(kNote));
        type(k, "5");
        EXPECT_EQ(local.params().k, 5);
        EXPECT_TRUE(ok->isEnabled());
        EXPECT_FALSE(shownLabels(local).contains(kNote));
        waitFor(&local, &LocalThresholdDialog::previewed, [&] { return local.idle(); });
        return true;
    };
    form.LocalThresholdItem->trigger();

    EXPECT_EQ(test::spoken(form.UndoItem->text()),
              QStringLiteral("元に戻す: 局所しきい値 Sauvola（窓 51、k 5）"));
}

// Chosen before the window is made, as the desktop's language is.
struct Speaking {
    explicit Speaking(Language language) { useLanguage(language); }
    ~Speaking() { useLanguage(Language::Japanese); }
};

struct OtsuNames {
    Language language;
    const char* drawn; // 判別分析法, Otsu's method on the drawn bars
    const char* full;  // the gallery's, on the counts of all 256 levels
};

class OtsuNamesTest : public testing::WithParamInterface<OtsuNames>,
                      private Speaking,
                      public ThresholdDialogTest {
protected:
    OtsuNamesTest() : Speaking(GetParam().language) {}
};

// Both are Otsu's method on different counts, and may find different
// thresholds: the menu, the gallery and the history name each by what it
// reads, and each one's tip names the other.
TEST_P(OtsuNamesTest, TheMenuTheGalleryAndTheHistoryTellTheTwoOtsusApart) {
    const QString drawn = QString::fromUtf8(GetParam().drawn);
    const QString full = QString::fromUtf8(GetParam().full);
    EXPECT_EQ(test::spoken(form.N8->text()), drawn);
    EXPECT_TRUE(form.N8->toolTip().contains(full)) << form.N8->toolTip().toStdString();
    EXPECT_EQ(form.N8->statusTip(), form.N8->toolTip());

    form.N8->trigger();
    EXPECT_TRUE(test::spoken(form.UndoItem->text()).contains(drawn))
        << form.UndoItem->text().toStdString();

    prompter.onDialog = [&](QDialog& dialog) {
        auto& gallery = static_cast<ThresholdGallery&>(dialog);
        waitFor(&gallery, &ThresholdGallery::resultsReady, [&] { return gallery.ready(); });
        const QToolButton* choice = nullptr;
        for (const QToolButton* each : gallery.findChildren<QToolButton*>()) {
            if (each->text().startsWith(full + u'\n'))
                choice = each;
        }
        EXPECT_TRUE(choice) << "no choice named " << full.toStdString();
        if (choice) {
            EXPECT_TRUE(choice->toolTip().contains(drawn)) << choice->toolTip().toStdString();
        }
        gallery.choose(ThresholdMethod::OtsuFull);
        return true;
    };
    form.AutoThresholdItem->trigger();
    EXPECT_TRUE(test::spoken(form.UndoItem->text()).contains(full))
        << form.UndoItem->text().toStdString();
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, OtsuNamesTest,
                         testing::Values(OtsuNames{Language::Japanese, "判別分析法",
                                                   "大津（全ヒストグラム）"},
                                         OtsuNames{Language::English, "Otsu (drawn histogram)",
                                                   "Otsu (full histogram)"}),
                         [](const testing::TestParamInfo<OtsuNames>& info) {
                             return info.param.language == Language::English ? "English"
                                                                             : "Japanese";
                         });

} // namespace
} // namespace vistrel

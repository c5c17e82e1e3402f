#include "app/threshold_dialogs.h"

#include <QAbstractButton>
#include <QEventLoop>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <QWheelEvent>

#include "app/image_view.h"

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

} // namespace
} // namespace vistrel

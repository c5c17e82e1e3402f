#include "app/threshold_dialogs.h"

#include <QEventLoop>
#include <QLabel>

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

    // Runs the event loop, a signal at a time, until done says so.
    template <typename Sender, typename Signal>
    static void waitFor(Sender* sender, Signal signal, const std::function<bool()>& done) {
        if (done())
            return;
        QEventLoop loop;
        QObject::connect(sender, signal, &loop, &QEventLoop::quit);
        while (!done())
            loop.exec();
    }

    const Bitmap page = unevenPage();
    Picture opened;
};

TEST_F(ThresholdDialogTest, GalleryPreviewsTheChosenMethodAndOkAppliesItAsOneStep) {
    Cimg expected;
    test::fill(expected, page);
    const std::int32_t t = *autoThreshold(ThresholdMethod::Li, blueLevelCounts(expected));
    binarize(expected, t);

    prompter.onDialog = [&](QDialog& dialog) {
        auto& gallery = static_cast<ThresholdGallery&>(dialog);
        waitFor(&gallery, &ThresholdGallery::resultsReady, [&] { return gallery.ready(); });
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
        waitFor(&gallery, &ThresholdGallery::resultsReady, [&] { return gallery.ready(); });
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

} // namespace
} // namespace vistrel

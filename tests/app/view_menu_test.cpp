// Looking closely: the linked views, the pixel readout and the threshold
// preview.
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QScrollBar>
#include <QWheelEvent>

#include "app/image_view.h"
#include "support/image_files.h"
#include "support/window_fixture.h"

namespace vistrel {
namespace {

using test::WindowTest;

// Reads pixel (x, y) from rows of three bytes per pixel, with blue first and red third, and packs
// it as a QRgb, so the bytes 30, 20, 10 give qRgb(10, 20, 30).
QRgb rgbOf(const Bitmap& bitmap, int x, int y) {
    const std::uint8_t* p = bitmap.row(static_cast<std::uint32_t>(y)) + 3 * x;
    return qRgb(p[2], p[1], p[0]);
}

// The tint the preview is expected to paint: red moves halfway to 255 while green and blue are
// halved, so (10, 20, 30) becomes (133, 10, 15), because (10 + 256) / 2 is 133 under integer
// division and red 255 stays 255.
QRgb tinted(QRgb p) {
    return qRgb((qRed(p) + 256) / 2, qGreen(p) / 2, qBlue(p) / 2);
}

// Renders the widget off screen and converts it to RGB32, so that pixel comparisons do not depend
// on the format that grab returns.
QImage grabbed(QWidget& widget) {
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// A synchronous mouse move with no button held, which drives the hover readout without a real
// pointer.
void hover(QWidget& widget, QPoint at) {
    QMouseEvent event(QEvent::MouseMove, at, widget.mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

TEST_F(WindowTest, LinkedViewsFollowEachOtherOnlyForPicturesOfOneSize) {
    open(bmpFile("a.bmp", test::randomPicture(1200, 900, 1)));
    form.RGB2Click();
    // With the views linked, zooming the left view copies its whole view state to the right one,
    // and panning the right one copies it back.
    form.Image1->zoomTo(4, {100, 50});
    EXPECT_EQ(form.Image1->zoom(), 4);
    EXPECT_EQ(form.Image2->viewState(), form.Image1->viewState());
    form.Image2->panBy({30, -20});
    EXPECT_EQ(form.Image1->viewState(), form.Image2->viewState());
    // A result keeps the region in sight.
    form.N15Click();
    EXPECT_EQ(form.Image2->viewState(), form.Image1->viewState());
    EXPECT_EQ(form.Image2->zoom(), 4);

    // Unlinked, the left view zooms alone and the right view stays at 4.
    form.LinkViewsItem->setChecked(false);
    form.Image1->zoomIn({0, 0});
    EXPECT_EQ(form.Image2->zoom(), 4);
    form.LinkViewsItem->setChecked(true); // the other catches up
    EXPECT_EQ(form.Image2->viewState(), form.Image1->viewState());

    // A new file is shown whole; the old result beside it has another size.
    open(bmpFile("b.bmp", test::randomPicture(1201, 900, 2)));
    // The 1201-wide picture is shown fitted, and its width differs from the 1200-wide result on
    // the right. Even with the link on, zooms then spread in neither direction, which the saved
    // right state and the unchanged left zoom prove.
    EXPECT_TRUE(form.Image1->fitted());
    const ViewState right = form.Image2->viewState();
    form.Image1->zoomTo(2, {0, 0});
    EXPECT_EQ(form.Image2->viewState(), right);
    form.Image2->zoomTo(8, {0, 0});
    EXPECT_EQ(form.Image1->zoom(), 2);
}

TEST_F(WindowTest, TheStatusBarReadsThePixelUnderTheMouse) {
    // The picture is one flat colour with two marked pixels: one with three distinct channels and
    // one whose channels are all 60.
    Bitmap image = test::solid(300, 200, 10, 20, 30);
    test::setPixel(image, 7, 5, 200, 100, 50);
    test::setPixel(image, 8, 5, 60, 60, 60);
    open(bmpFile("a.bmp", image));
    form.Image1->zoomTo(8, {0, 0});
    // At 800 % with the picture's corner at the view's corner, widget point (60, 44) falls in
    // pixel (7, 5), since 60 / 8 = 7 and 44 / 8 = 5.
    hover(*form.Image1, {60, 44});
    EXPECT_EQ(form.PixelStatus->text(), "X 7  Y 5    R 200  G 100  B 50");
    EXPECT_EQ(form.ZoomStatus->text(), "800%");
    hover(*form.Image1, {64, 44});
    // Point (64, 44) crosses into pixel 8. Equal channels are reported as a single value.
    EXPECT_EQ(form.PixelStatus->text(), "X 8  Y 5    60");

    // The right view at its own zoom, once unlinked.
    form.LinkViewsItem->setChecked(false);
    // After RGB1Click the right view shows a one-value picture at 100 %, reading 20 at its corner,
    // and the zoom label follows the hovered view.
    form.RGB1Click();
    hover(*form.Image2, {0, 0});
    EXPECT_EQ(form.PixelStatus->text(), "X 0  Y 0    20");
    EXPECT_EQ(form.ZoomStatus->text(), "100%");
    // Leaving the view clears the readout.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(form.Image2, &leave);
    EXPECT_TRUE(form.PixelStatus->text().isEmpty());
}

// The pointer holds still while the picture moves under it.
TEST_F(WindowTest, TheReadoutFollowsAZoomByKeysOrWheel) {
    Bitmap image = test::solid(300, 200, 10, 20, 30);
    test::setPixel(image, 7, 5, 200, 100, 50);
    open(bmpFile("a.bmp", image));
    form.Image1->zoomTo(8, {0, 0});
    hover(*form.Image1, {60, 44});
    ASSERT_EQ(form.PixelStatus->text(), "X 7  Y 5    R 200  G 100  B 50");

    // The picture moves under a pointer that has not moved, so the readout has to be recomputed
    // without a new mouse event.
    form.ZoomOutItem->trigger(); // around the view's middle
    EXPECT_NE(form.PixelStatus->text(), "X 7  Y 5    R 200  G 100  B 50");
    // pixelReadout formats the hovered pixel the same way as the status bar, so the check holds
    // wherever the zoom left that pixel.
    EXPECT_EQ(form.PixelStatus->text(), pixelReadout(image, *form.Image1->hoveredPixel()));

    form.Image1->zoomTo(8, {0, 0});
    EXPECT_EQ(form.PixelStatus->text(), "X 7  Y 5    R 200  G 100  B 50");
    // An angle delta of (0, 120) is one wheel notch upward, at widget point (200, 150). The test
    // asks only that the zoom grow past 8.
    QWheelEvent wheel({200, 150}, form.Image1->mapToGlobal(QPoint(200, 150)), QPoint(),
                      QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(form.Image1, &wheel);
    ASSERT_GT(form.Image1->zoom(), 8);
    EXPECT_NE(form.PixelStatus->text(), "X 7  Y 5    R 200  G 100  B 50");
    EXPECT_EQ(form.PixelStatus->text(), pixelReadout(image, *form.Image1->hoveredPixel()));
}

TEST_F(WindowTest, TheAppliedThresholdShowsUntilTheNextPicture) {
    open(bmpFile("a.bmp", test::randomPicture(30, 20, 3)));
    form.RGB2Click();
    EXPECT_TRUE(form.ThresholdStatus->text().isEmpty());
    // The level shown after N9Click is the scroll bar's value at that moment.
    form.HistScrollBar->setValue(77);
    form.N9Click();
    EXPECT_EQ(form.ThresholdStatus->text(), "しきい値 77");
    form.N10Click();
    EXPECT_TRUE(form.ThresholdStatus->text().isEmpty());
    form.RGB2Click();
    // After N8Click a level is shown, but its value is not fixed here.
    form.N8Click();
    EXPECT_TRUE(form.ThresholdStatus->text().startsWith("しきい値 "));
    form.N13Click();
    EXPECT_TRUE(form.ThresholdStatus->text().isEmpty());
}

// The overlay tints exactly the pixels whose blue is not above the level,
// at the view's own size and at 400 %, and changes nothing else.
TEST_F(WindowTest, ThePreviewMarksWhatTheThresholdWouldBlackenAndCommitsNothing) {
    const Bitmap photo = test::randomPicture(40, 30, 4);
    open(bmpFile("a.bmp", photo));
    form.HistScrollBar->setValue(100);
    form.N9Click();  // a marker on the histogram, which must stay
    form.N13Click(); // the photo again, as the right picture
    // These are snapshots of the histogram data, its image and the untinted view, used to prove
    // that the preview changes none of them.
    const HistogramHeights heights = form.HistHeight;
    const QImage histogram = form.HistImage->image();
    const QImage plain = grabbed(*form.Image2);

    // Moving the scroll bar alone starts a preview at 120, on the right view only.
    form.HistScrollBar->setValue(120);
    EXPECT_EQ(form.Image2->thresholdPreview(), 120);
    EXPECT_FALSE(form.Image1->thresholdPreview());
    for (const int zoom : {1, 4}) {
        form.Image2->zoomTo(zoom, {0, 0});
        const QImage shown = grabbed(*form.Image2);
        // Each shown pixel maps to photo pixel (x / zoom, y / zoom); at 400 % widget point (13, 9)
        // reads photo pixel (3, 2). The bounds stop at both the picture's and the widget's edge,
        // and the mask ignores alpha.
        for (int y = 0; y < 30 * zoom && y < shown.height(); ++y) {
            for (int x = 0; x < 40 * zoom && x < shown.width(); ++x) {
                const QRgb p = rgbOf(photo, x / zoom, y / zoom);
                const QRgb expected = qBlue(p) <= 120 ? tinted(p) : p;
                ASSERT_EQ(shown.pixel(x, y) & 0xffffff, expected & 0xffffff)
                    << x << "," << y << " at " << zoom;
            }
        }
    }
    // The histogram's probe at column 240, row 0 reads yellow during the preview and black after
    // it.
    EXPECT_EQ(grabbed(*form.HistImage).pixel(240, 0) & 0xffffff, 0xffff00u);
    EXPECT_TRUE(form.Img.bitmap()->samePixels(photo));
    EXPECT_TRUE(form.Image2->picture()->samePixels(photo));
    EXPECT_TRUE(form.Image1->picture()->samePixels(photo));
    EXPECT_EQ(form.HistHeight, heights);
    EXPECT_EQ(form.HistImage->image(), histogram);
    // The queued answer names saved.bmp as the file that N11 writes. Its bytes must equal the
    // untinted photo's encoding.
    prompter.answer({dir.file("saved.bmp")});
    form.N11->trigger();
    EXPECT_EQ(test::readFile(dir.file("saved.bmp")), encodeBmp(photo));

    // Saving was a command: the preview is gone.
    EXPECT_FALSE(form.Image2->thresholdPreview());
    // Back at the fitted view, the grab must match the one taken before the preview began.
    form.Image2->fitToView();
    EXPECT_EQ(grabbed(*form.Image2), plain);
    EXPECT_EQ(grabbed(*form.HistImage).pixel(240, 0) & 0xffffff, 0u);
}

TEST_F(WindowTest, ThePreviewIsOnTheViewThatShowsTheStore) {
    open(bmpFile("a.bmp", test::randomPicture(40, 30, 5)));
    form.HistScrollBar->setValue(90);
    // Before any command the preview is on the left view. After N9Click it moves to the right one,
    // which then shows the store.
    EXPECT_EQ(form.Image1->thresholdPreview(), 90); // nothing done yet
    form.N9Click();
    EXPECT_FALSE(form.Image1->thresholdPreview());
    form.HistScrollBar->setValue(91);
    EXPECT_EQ(form.Image2->thresholdPreview(), 91);
    EXPECT_FALSE(form.Image1->thresholdPreview());

    // With the preview item unchecked the overlay is removed, and later scroll bar moves do not
    // bring it back.
    form.PreviewItem->setChecked(false);
    EXPECT_FALSE(form.Image2->thresholdPreview());
    form.HistScrollBar->setValue(92);
    EXPECT_FALSE(form.Image2->thresholdPreview());
}

} // namespace
} // namespace vistrel

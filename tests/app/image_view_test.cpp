/*
 * Checks ImageView's zoom, pan, mapping between widget and picture points, overlay drawing,
 * drawing at and below full size, and framing when a new picture is set. The ZoomTest fixture puts
 * a 400 x 200 random picture into a 100 x 80 proportional view, fitted at 25 %, and its send and
 * wheel helpers deliver made-up mouse and wheel events straight to the view through
 * QApplication::sendEvent. Drawing is checked by grabbing the widget and comparing its pixels with
 * the bitmap, with displayCopy of the whole picture, or with known colours of overlay marks.
 * Worked offsets and pixel numbers in the tables follow from pixel = (widget + offset + 0.5) /
 * zoom.
 */
#include "app/image_view.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>

#include <QApplication>
#include <QMouseEvent>
#include <QPixmap>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include "display/display_copy.h"
#include "support/pictures.h"

namespace vistrel {
namespace {

using test::largestDifference;

// Rows hold 3 bytes per pixel, blue first, so p[2] is red; e.g. x=2 starts at byte 6 of the row.
QRgb rgbOf(const Bitmap& bitmap, int x, int y) {
    const std::uint8_t* p = bitmap.row(static_cast<std::uint32_t>(y)) + 3 * x;
    return qRgb(p[2], p[1], p[0]);
}

// A picture of 400 x 200 in a view of 100 x 80: fitted at 25 %.
class ZoomTest : public testing::Test {
protected:
    // Proportional is set before the resize and the picture, so the first framing is the fitted 25
    // %.
    ZoomTest() : bitmap(std::make_shared<Bitmap>(test::randomPicture(400, 200, 11))) {
        view.setProportional(true);
        view.resize(100, 80);
        view.setPicture(bitmap);
    }

    void send(QEvent::Type type, QPoint at, Qt::MouseButton button = Qt::LeftButton) {
        // A release carries no held buttons; a press or move carries the button as held.
        QMouseEvent event(type, at, view.mapToGlobal(at), button,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : button,
                          Qt::NoModifier);
        QApplication::sendEvent(&view, &event);
    }

    void wheel(QPoint at, int angle) {
        // One wheel notch is an angle of 120.
        QWheelEvent event(at, view.mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&view, &event);
    }

    Picture bitmap;
    ImageView view;
};

// At 400 % the part's pixels 2..6 and 3..6 cover widget pixels 8..27 and 12..27, i.e. 4*2 to
// 4*(2+5)-1 and 4*3 to 4*(3+4)-1; fitted, 400*0.25 and 200*0.25 give 0..99 and 0..49.
TEST_F(ZoomTest, OverlayBoxesLieOnTheWidgetPixelsOfTheirPicturesEdgesAtEveryZoom) {
    const QRgb blue = qRgb(0, 160, 255);
    const struct {
        const char* what;
        double zoom;
        QRect part;
        QRect edges; // in widget pixels
    } cases[] = {
        {"400 %", 4, QRect(2, 3, 5, 4), QRect(QPoint(8, 12), QPoint(27, 27))},
        {"fitted, 25 %", 0, QRect(0, 0, 400, 200), QRect(QPoint(0, 0), QPoint(99, 49))},
    };
    for (const auto& c : cases) {
        if (c.zoom == 0)
            view.fitToView();
        else
            view.zoomTo(c.zoom, {0, 0});
        // One box over the part, with an empty label; the overlay's other members stay empty.
        view.setOverlay({{{c.part, QString()}}, {}, std::nullopt, {}});
        const QImage seen = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QPoint middle = c.edges.center();
        for (const QPoint at :
             {QPoint(c.edges.left(), middle.y()), QPoint(c.edges.right(), middle.y()),
              QPoint(middle.x(), c.edges.top()), QPoint(middle.x(), c.edges.bottom())})
            EXPECT_EQ(seen.pixel(at), blue) << c.what << " at " << at.x() << "," << at.y();
        // The box is only its outline: the pixel just inside the left edge and the one below the
        // bottom edge keep the picture.
        EXPECT_NE(seen.pixel(c.edges.left() + 1, middle.y()), blue) << c.what;
        EXPECT_NE(seen.pixel(c.edges.left(), c.edges.bottom() + 1), blue) << c.what;
    }
}

// A loop has no end on screen: drawn from any of its pixels round to it,
// it looks the same, through each pixel's centre.
TEST_F(ZoomTest, AStressedLoopLooksTheSameFromEachOfItsPixels) {
    const QRgb orange = qRgb(255, 140, 0);
    // Ten pixels, each touching the next, the last touching the first.
    const std::vector<QPoint> ring = {{3, 1}, {4, 1}, {5, 1}, {6, 2}, {6, 3},
                                      {5, 4}, {4, 4}, {3, 4}, {2, 3}, {2, 2}};
    for (const double zoom : {1.0, 3.0, 8.0}) {
        view.zoomTo(zoom, {0, 0});
        QImage first;
        for (std::size_t from = 0; from < ring.size(); ++from) {
            Overlay overlay;
            // Running k up to the size repeats the starting pixel at the end, so each path is
            // closed with 11 points.
            for (std::size_t k = 0; k <= ring.size(); ++k)
                overlay.stressedPath.push_back(ring[(from + k) % ring.size()]);
            view.setOverlay(overlay);
            const QImage seen = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
            if (from == 0)
                first = seen;
            else
                EXPECT_EQ(seen, first) << zoom * 100 << " %, from pixel " << from;
        }
        for (const QPoint& p : ring) {
            // Each pixel's centre in widget coordinates; the coordinates are not negative, so the
            // cast floors.
            const QPointF centre = view.toWidget(QPointF(p) + QPointF(0.5, 0.5));
            EXPECT_EQ(first.pixel(static_cast<int>(centre.x()), static_cast<int>(centre.y())),
                      orange)
                << zoom * 100 << " %, " << p.x() << "," << p.y();
        }
    }
}

TEST_F(ZoomTest, BringingAPartIntoSightCentresItOnlyWhenSomeOfItIsOutOfSight) {
    int moves = 0;
    QObject::connect(&view, &ImageView::viewChanged, [&] { ++moves; });
    // Fitted at 25 % the whole picture is in sight, so nothing moves and the view stays fitted.
    view.bringIntoSight(QRect(300, 150, 10, 10)); // fitted: all in sight
    EXPECT_TRUE(view.fitted());

    view.zoomTo(2, {0, 0}); // shows x 0 .. 49, y 0 .. 39
    moves = 0;
    view.bringIntoSight(QRect(10, 10, 5, 5));
    EXPECT_EQ(moves, 0);
    EXPECT_EQ(view.viewState().offset, QPoint(0, 0));

    view.bringIntoSight(QRect(300, 150, 10, 10));
    EXPECT_EQ(moves, 1);
    // Centred: the part's centre (305, 155) at 200 % is (610, 310), less half the view (50, 40).
    EXPECT_EQ(view.viewState().offset, QPoint(2 * 305 - 50, 2 * 155 - 40));
    // Near the picture's corner the view stops at its edge.
    view.bringIntoSight(QRect(395, 195, 5, 5));
    // The offset stops at 800-100 and 400-80, so the picture's corner lies on the view's corner.
    EXPECT_EQ(view.viewState().offset, QPoint(2 * 400 - 100, 2 * 200 - 80));
    const QPointF corner = view.toWidget(QPointF(400, 200));
    EXPECT_EQ(corner, QPointF(100, 80));
}

TEST_F(ZoomTest, WidgetAndPicturePointsMapBothWays) {
    using P = std::optional<QPoint>;
    // 100/400 and 80/200 are both 0.25, so fitting gives 25 %.
    EXPECT_TRUE(view.fitted());
    EXPECT_DOUBLE_EQ(view.zoom(), 0.25);
    const struct {
        const char* what;
        std::function<void()> change;
        QPoint offset;
        std::vector<std::pair<QPoint, P>> pixels;
    } steps[] = {
        {"fitted",
         [] {},
         {0, 0},
         {{{0, 0}, QPoint(2, 2)},
          {{99, 49}, QPoint(398, 198)},
          {{50, 50}, std::nullopt},
          {{100, 10}, std::nullopt}}},
        {"200 %",
         [&] {
             // E.g. widget (99, 79) gives (99.5/2, 79.5/2), in pixel (49, 39).
             view.zoomTo(2, {0, 0});
         },
         {0, 0},
         {{{0, 0}, QPoint(0, 0)}, {{99, 79}, QPoint(49, 39)}}},
        {"panned",
         [&] {
             // Widget 0 gives (100.5/2, 30.5/2) = (50.25, 15.25) and widget 2 gives 51.25, in
             // pixel 51.
             view.panBy({100, 30});
         },
         {100, 30},
         {{{0, 0}, QPoint(50, 15)}, {{1, 1}, QPoint(50, 15)}, {{2, 1}, QPoint(51, 15)}}},
        {"at the far corner",
         [&] {
             // The pan stops at 700, 320; widget (99, 79) gives (799.5/2, 399.5/2), in pixel (399,
             // 199).
             view.panBy({10000, 10000});
         },
         {700, 320},
         {{{99, 79}, QPoint(399, 199)}, {{0, 0}, QPoint(350, 160)}}},
        {"3200 % around a point",
         [&] {
             // The point under widget (50, 40) was (750/2, 360/2) = (375, 180); kept there, the
             // offset is 375*32-50 and 180*32-40, and widget 81 gives 12031.5/32 in pixel 375
             // while 82 gives 12032.5/32 in pixel 376.
             view.zoomTo(32, {50, 40});
         },
         {11950, 5720},
         {{{50, 40}, QPoint(375, 180)},
          {{81, 40}, QPoint(375, 180)},
          {{82, 40}, QPoint(376, 180)}}},
        {"50 %, as far right and down as it goes",
         [&] {
             // The point under (0, 0), (373.4375, 178.75), would need offset (186.7, 89.4) at 50
             // %, which stops at 200-100 and 100-80.
             view.zoomTo(0.5, {0, 0});
         },
         {100, 20},
         {{{10, 10}, QPoint(221, 61)}, {{99, 79}, QPoint(399, 199)}}},
        {"back at the left edge",
         [&] {
             // Stops at 0, 0; widget 0 gives 0.5/0.5, pixel 1.
             view.panBy({-150, -50});
         },
         {0, 0},
         {{{0, 0}, QPoint(1, 1)}}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        EXPECT_EQ(view.viewState().offset, step.offset);
        for (const auto& [widget, pixel] : step.pixels) {
            EXPECT_EQ(view.pixelAt(widget), pixel) << widget.x() << "," << widget.y();
            if (pixel) {
                // A pixel's centre mapped to the widget and back must land in the same pixel.
                const QPointF back = view.toWidget(QPointF(*pixel) + QPointF(0.5, 0.5));
                EXPECT_EQ(view.pixelAt(QPoint(static_cast<int>(std::floor(back.x())),
                                              static_cast<int>(std::floor(back.y())))),
                          pixel);
            }
        }
    }
}

TEST_F(ZoomTest, ZoomStepsStopAtTheFittedViewAnd3200Percent) {
    // The fitted zoom is the lowest, so zooming out keeps it; the step after it is 1/3.
    view.zoomOut({0, 0});
    EXPECT_TRUE(view.fitted());
    view.zoomIn({0, 0});
    EXPECT_DOUBLE_EQ(view.zoom(), 1.0 / 3);
    for (int i = 0; i < 40; ++i)
        view.zoomIn({0, 0});
    EXPECT_EQ(view.zoom(), 32);
    // Zooms below the fitted one are raised to it.
    view.zoomTo(0.2, {0, 0}); // below the fitted zoom
    EXPECT_TRUE(view.fitted());
    for (std::size_t i = 1; i < zoomSteps().size(); ++i) {
        // Each step is 1.19 to 1.34 times the one before.
        const double ratio = zoomSteps()[i] / zoomSteps()[i - 1];
        EXPECT_GE(ratio, 1.19);
        EXPECT_LE(ratio, 1.34);
    }
}

TEST_F(ZoomTest, TheWheelZoomsAroundTheCursorAndADragPans) {
    const QPoint cursor(30, 20);
    const QPointF under = view.toPicture(cursor);
    // One notch from 25 % gives 1/3; three more give 0.625 and two back give 0.4, the step after
    // 1/3.
    wheel(cursor, 120);
    EXPECT_DOUBLE_EQ(view.zoom(), 1.0 / 3);
    // Within 3 picture pixels of the point the cursor was over.
    EXPECT_NEAR(view.toPicture(cursor).x(), under.x(), 3);
    wheel(cursor, 360);
    EXPECT_DOUBLE_EQ(view.zoom(), 0.625);
    wheel(cursor, -240);
    EXPECT_DOUBLE_EQ(view.zoom(), 0.4);

    view.fitToView();
    view.zoomTo(2, {0, 0});
    // The drag moves by (-20, -10), so the offset grows by (20, 10): the picture follows the
    // cursor.
    send(QEvent::MouseButtonPress, {50, 50});
    send(QEvent::MouseMove, {40, 45});
    send(QEvent::MouseMove, {30, 40});
    send(QEvent::MouseButtonRelease, {30, 40});
    EXPECT_EQ(view.viewState().offset, QPoint(20, 10));

    // Zoomed in, a double click fits; fitted, it goes to 100 % around the point clicked.
    send(QEvent::MouseButtonDblClick, {10, 10});
    EXPECT_TRUE(view.fitted());
    send(QEvent::MouseButtonDblClick, {10, 10});
    EXPECT_EQ(view.zoom(), 1);
    // Widget (10, 10) fitted at 25 % showed picture point 40, 40, and at 100 % it still does.
    EXPECT_EQ(view.toPicture({10, 10}), QPointF(40, 40)); // as it was, fitted
}

// While a command's worker may be rewriting the picture, the view reads
// none of it: no zoom, pan or readout until it is let go.
TEST_F(ZoomTest, AViewHoldingStillTakesNoZoomPanOrReadout) {
    // A move over the picture first gives a hovered pixel to lose.
    send(QEvent::MouseMove, {30, 20});
    ASSERT_TRUE(view.hoveredPixel().has_value());
    view.setHoldingStill(true);
    EXPECT_FALSE(view.hoveredPixel().has_value());
    wheel({30, 20}, 120);
    // Neither the wheel nor the double click changes the view while holding still.
    send(QEvent::MouseButtonDblClick, {10, 10});
    EXPECT_TRUE(view.fitted());
    view.setHoldingStill(false);
    EXPECT_TRUE(view.hoveredPixel().has_value());
    wheel({30, 20}, 120);
    EXPECT_FALSE(view.fitted());
}

// At 400 % every picture pixel is a 4 x 4 square of its own colour, also
// after a pan by less than a square.
TEST(ImageViewTest, At400PercentPixelsAreExactSquares) {
    // At 400 % the 9 x 7 picture is 36 x 28 widget pixels, more than the 30 x 20 view.
    const auto bitmap = std::make_shared<Bitmap>(test::randomPicture(9, 7, 5));
    ImageView view;
    view.setProportional(true);
    view.resize(30, 20);
    view.setPicture(bitmap);
    view.zoomTo(4, {0, 0});
    for (const QPoint offset : {QPoint(0, 0), QPoint(6, 3)}) {
        // The pan adds to the offset; (6, 3) is within the limit of 36-30 and 28-20, so it stays
        // unclamped, as the formula below needs.
        view.panBy(offset);
        const QImage grabbed = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(grabbed.size(), QSize(30, 20));
        for (int y = 0; y < 20; ++y) {
            for (int x = 0; x < 30; ++x) {
                // Only red, green and blue are compared; the mask drops alpha.
                ASSERT_EQ(grabbed.pixel(x, y) & 0xffffff,
                          rgbOf(*bitmap, (x + offset.x()) / 4, (y + offset.y()) / 4) & 0xffffff)
                    << x << "," << y << " offset " << offset.x();
            }
        }
    }
}

// Zoomed out, the view keeps the look of area averaging.
TEST(ImageViewTest, BelowFullSizeTheVisiblePartIsAreaAveraged) {
    // Smooth, so that the parts' placement, rounded to whole pixels, shows
    // no more than the rounding of the means.
    const auto bitmap = std::make_shared<Bitmap>(640, 480);
    for (std::uint32_t y = 0; y < 480; ++y) {
        for (std::uint32_t x = 0; x < 640; ++x)
            test::setPixel(*bitmap, x, y, static_cast<std::uint8_t>(x * 255 / 640),
                           static_cast<std::uint8_t>(y * 255 / 480),
                           static_cast<std::uint8_t>((x + y) / 5));
    }
    ImageView view;
    view.setProportional(true);
    view.resize(100, 80);
    view.setPicture(bitmap);
    for (const double zoom : {0.625, 0.4, 0.2}) {
        view.zoomTo(zoom, {0, 0});
        view.panBy({17, 9});
        const QImage grabbed = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QPoint o = view.viewState().offset;
        // The whole picture at this zoom: 400 x 300, 256 x 192 or 128 x 96.
        const int w = static_cast<int>(640 * zoom);
        const int h = static_cast<int>(480 * zoom);
        const QImage whole = displayCopy(*bitmap, QSize(w, h));
        // Inside, away from the edges where the parts are cut.
        const QImage expected = whole.copy(o.x() + 2, o.y() + 2, 96, 76);
        // No channel of the inner 96 x 76 differs by more than 60, and the mean green difference
        // below stays under 6.
        EXPECT_LE(largestDifference(grabbed.copy(2, 2, 96, 76), expected), 60) << zoom;
        long total = 0;
        for (int y = 0; y < 76; ++y) {
            for (int x = 0; x < 96; ++x)
                total +=
                    std::abs(qGreen(grabbed.pixel(x + 2, y + 2)) - qGreen(expected.pixel(x, y)));
        }
        EXPECT_LT(total / (96 * 76), 6) << zoom;
        // Fitted again, so the next zoomTo around (0, 0) starts from offset (0, 0) before its pan.
        view.fitToView();
    }
}

TEST(ImageViewTest, AResultOfTheSameSizeKeepsTheZoomAndPlace) {
    ImageView view;
    view.setProportional(true);
    view.resize(50, 40);
    const auto first = std::make_shared<Bitmap>(test::randomPicture(90, 60, 1));
    const auto same = std::make_shared<Bitmap>(test::randomPicture(90, 60, 2));
    const auto other = std::make_shared<Bitmap>(test::randomPicture(91, 60, 3));
    view.setPicture(first);
    view.zoomTo(4, {10, 10});
    const ViewState zoomed = view.viewState();
    // Same size with KeepIfSameSize keeps zoom and offset; the 91-wide picture refits.
    view.setPicture(same, ImageView::Framing::KeepIfSameSize);
    EXPECT_EQ(view.viewState(), zoomed);
    view.setPicture(other, ImageView::Framing::KeepIfSameSize);
    EXPECT_TRUE(view.fitted());
    view.zoomTo(4, {10, 10});
    // Without KeepIfSameSize even a picture of the same size refits.
    view.setPicture(other);
    EXPECT_TRUE(view.fitted());
}

} // namespace
} // namespace vistrel

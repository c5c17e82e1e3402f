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

#include "support/pictures.h"

namespace vistrel {
namespace {

QImage qtShrunk(const Bitmap& bitmap, QSize size) {
    const QImage view(bitmap.bits(), static_cast<int>(bitmap.width()),
                      static_cast<int>(bitmap.height()),
                      static_cast<qsizetype>(bitmap.bytesPerLine()), QImage::Format_BGR888);
    return view.convertToFormat(QImage::Format_RGB32)
        .scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

int largestDifference(const QImage& a, const QImage& b) {
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)),
                                std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
        }
    }
    return largest;
}

QRgb rgbOf(const Bitmap& bitmap, int x, int y) {
    const std::uint8_t* p = bitmap.row(static_cast<std::uint32_t>(y)) + 3 * x;
    return qRgb(p[2], p[1], p[0]);
}

// Qt's own area-averaging shrink is the look the display copy keeps.
TEST(DisplayCopyTest, LooksLikeQtsSmoothShrink) {
    const struct {
        std::uint32_t width, height;
        QSize size;
    } cases[] = {
        {600, 400, {517, 344}},
        {1000, 30, {517, 15}},
        {97, 500, {72, 361}},
        {40, 30, {40, 30}},
    };
    for (const auto& c : cases) {
        const Bitmap bitmap = test::randomPicture(c.width, c.height, c.width);
        const QImage copy = displayCopy(bitmap, c.size);
        ASSERT_EQ(copy.size(), c.size);
        EXPECT_LE(largestDifference(copy, qtShrunk(bitmap, c.size)), 2) << c.width;
    }
}

TEST(DisplayCopyTest, AOnePixelLineStaysVisible) {
    Bitmap bitmap = test::solid(6000, 40, 255, 255, 255);
    for (std::uint32_t y = 0; y < 40; ++y)
        test::setPixel(bitmap, 3001, y, 0, 0, 0);
    const QImage copy = displayCopy(bitmap, QSize(517, 3));
    int darkest = 255;
    for (int x = 0; x < copy.width(); ++x)
        darkest = std::min(darkest, qRed(copy.pixel(x, 1)));
    EXPECT_LT(darkest, 255);
    EXPECT_GT(darkest, 200);
    EXPECT_EQ(qRed(copy.pixel(0, 1)), 255);
}

// A large picture is copied on two threads at once; with one core, in one
// go. Both give the same copy.
TEST(DisplayCopyTest, HalvesGiveWhatOneGoGives) {
    const Bitmap bitmap = test::randomPicture(2600, 1700, 6);
    for (const QSize size : {QSize(517, 338), QSize(301, 197)}) {
        const QImage halves = displayCopy(bitmap, size);
        EXPECT_EQ(halves, displayCopy(bitmap, size, Cores::One)) << size.width();
    }
}

TEST(DisplayCopyTest, OwnSizeIsAnExactCopy) {
    const Bitmap bitmap = test::randomPicture(7, 5, 3);
    const QImage copy = displayCopy(bitmap, QSize(7, 5));
    for (std::uint32_t y = 0; y < 5; ++y) {
        for (std::uint32_t x = 0; x < 7; ++x) {
            const std::uint8_t* p = bitmap.row(y) + x * 3;
            EXPECT_EQ(copy.pixel(static_cast<int>(x), static_cast<int>(y)), qRgb(p[2], p[1], p[0]));
        }
    }
}

// A picture of 400 x 200 in a view of 100 x 80: fitted at 25 %.
class ZoomTest : public testing::Test {
protected:
    ZoomTest() : bitmap(std::make_shared<Bitmap>(test::randomPicture(400, 200, 11))) {
        view.setProportional(true);
        view.resize(100, 80);
        view.setPicture(bitmap);
    }

    void send(QEvent::Type type, QPoint at, Qt::MouseButton button = Qt::LeftButton) {
        QMouseEvent event(type, at, view.mapToGlobal(at), button,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : button,
                          Qt::NoModifier);
        QApplication::sendEvent(&view, &event);
    }

    void wheel(QPoint at, int angle) {
        QWheelEvent event(at, view.mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&view, &event);
    }

    Picture bitmap;
    ImageView view;
};

TEST_F(ZoomTest, WidgetAndPicturePointsMapBothWays) {
    using P = std::optional<QPoint>;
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
             view.zoomTo(2, {0, 0});
         },
         {0, 0},
         {{{0, 0}, QPoint(0, 0)}, {{99, 79}, QPoint(49, 39)}}},
        {"panned",
         [&] {
             view.panBy({100, 30});
         },
         {100, 30},
         {{{0, 0}, QPoint(50, 15)}, {{1, 1}, QPoint(50, 15)}, {{2, 1}, QPoint(51, 15)}}},
        {"at the far corner",
         [&] {
             view.panBy({10000, 10000});
         },
         {700, 320},
         {{{99, 79}, QPoint(399, 199)}, {{0, 0}, QPoint(350, 160)}}},
        {"3200 % around a point",
         [&] {
             view.zoomTo(32, {50, 40});
         },
         {11950, 5720},
         {{{50, 40}, QPoint(375, 180)},
          {{81, 40}, QPoint(375, 180)},
          {{82, 40}, QPoint(376, 180)}}},
        {"50 %, as far right and down as it goes",
         [&] {
             view.zoomTo(0.5, {0, 0});
         },
         {100, 20},
         {{{10, 10}, QPoint(221, 61)}, {{99, 79}, QPoint(399, 199)}}},
        {"back at the left edge",
         [&] {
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
                const QPointF back = view.toWidget(QPointF(*pixel) + QPointF(0.5, 0.5));
                EXPECT_EQ(view.pixelAt(QPoint(static_cast<int>(std::floor(back.x())),
                                              static_cast<int>(std::floor(back.y())))),
                          pixel);
            }
        }
    }
}

TEST_F(ZoomTest, ZoomStepsStopAtTheFittedViewAnd3200Percent) {
    view.zoomOut({0, 0});
    EXPECT_TRUE(view.fitted());
    view.zoomIn({0, 0});
    EXPECT_DOUBLE_EQ(view.zoom(), 1.0 / 3);
    for (int i = 0; i < 40; ++i)
        view.zoomIn({0, 0});
    EXPECT_EQ(view.zoom(), 32);
    view.zoomTo(0.2, {0, 0}); // below the fitted zoom
    EXPECT_TRUE(view.fitted());
    for (std::size_t i = 1; i < zoomSteps().size(); ++i) {
        const double ratio = zoomSteps()[i] / zoomSteps()[i - 1];
        EXPECT_GE(ratio, 1.19);
        EXPECT_LE(ratio, 1.34);
    }
}

TEST_F(ZoomTest, TheWheelZoomsAroundTheCursorAndADragPans) {
    const QPoint cursor(30, 20);
    const QPointF under = view.toPicture(cursor);
    wheel(cursor, 120);
    EXPECT_DOUBLE_EQ(view.zoom(), 1.0 / 3);
    EXPECT_NEAR(view.toPicture(cursor).x(), under.x(), 3);
    wheel(cursor, 360);
    EXPECT_DOUBLE_EQ(view.zoom(), 0.625);
    wheel(cursor, -240);
    EXPECT_DOUBLE_EQ(view.zoom(), 0.4);

    view.fitToView();
    view.zoomTo(2, {0, 0});
    send(QEvent::MouseButtonPress, {50, 50});
    send(QEvent::MouseMove, {40, 45});
    send(QEvent::MouseMove, {30, 40});
    send(QEvent::MouseButtonRelease, {30, 40});
    EXPECT_EQ(view.viewState().offset, QPoint(20, 10));

    send(QEvent::MouseButtonDblClick, {10, 10});
    EXPECT_TRUE(view.fitted());
    send(QEvent::MouseButtonDblClick, {10, 10});
    EXPECT_EQ(view.zoom(), 1);
    EXPECT_EQ(view.toPicture({10, 10}), QPointF(40, 40)); // as it was, fitted
}

// While a command's worker may be rewriting the picture, the view reads
// none of it: no zoom, pan or readout until it is let go.
TEST_F(ZoomTest, AViewHoldingStillTakesNoZoomPanOrReadout) {
    send(QEvent::MouseMove, {30, 20});
    ASSERT_TRUE(view.hoveredPixel().has_value());
    view.setHoldingStill(true);
    EXPECT_FALSE(view.hoveredPixel().has_value());
    wheel({30, 20}, 120);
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
    const auto bitmap = std::make_shared<Bitmap>(test::randomPicture(9, 7, 5));
    ImageView view;
    view.setProportional(true);
    view.resize(30, 20);
    view.setPicture(bitmap);
    view.zoomTo(4, {0, 0});
    for (const QPoint offset : {QPoint(0, 0), QPoint(6, 3)}) {
        view.panBy(offset);
        const QImage grabbed = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(grabbed.size(), QSize(30, 20));
        for (int y = 0; y < 20; ++y) {
            for (int x = 0; x < 30; ++x) {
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
        const int w = static_cast<int>(640 * zoom);
        const int h = static_cast<int>(480 * zoom);
        const QImage whole = displayCopy(*bitmap, QSize(w, h));
        // Inside, away from the edges where the parts are cut.
        const QImage expected = whole.copy(o.x() + 2, o.y() + 2, 96, 76);
        EXPECT_LE(largestDifference(grabbed.copy(2, 2, 96, 76), expected), 60) << zoom;
        long total = 0;
        for (int y = 0; y < 76; ++y) {
            for (int x = 0; x < 96; ++x)
                total +=
                    std::abs(qGreen(grabbed.pixel(x + 2, y + 2)) - qGreen(expected.pixel(x, y)));
        }
        EXPECT_LT(total / (96 * 76), 6) << zoom;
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
    view.setPicture(same, ImageView::Framing::KeepIfSameSize);
    EXPECT_EQ(view.viewState(), zoomed);
    view.setPicture(other, ImageView::Framing::KeepIfSameSize);
    EXPECT_TRUE(view.fitted());
    view.zoomTo(4, {10, 10});
    view.setPicture(other);
    EXPECT_TRUE(view.fitted());
}

TEST(PixelReadoutTest, NamesTheChannelsOrTheOneGrayValue) {
    Bitmap bitmap = test::solid(3, 2, 10, 20, 30);
    test::setPixel(bitmap, 2, 1, 77, 77, 77);
    EXPECT_EQ(pixelReadout(bitmap, {1, 0}), "X 1  Y 0    R 10  G 20  B 30");
    EXPECT_EQ(pixelReadout(bitmap, {2, 1}), "X 2  Y 1    77");
    EXPECT_EQ(zoomReadout(0.0862), "8.6%");
    EXPECT_EQ(zoomReadout(32), "3200%");
}

// Each pixel the rounded mean of the pixels it covers, counted one by one.
QImage plainHalved(const Bitmap& bitmap) {
    const auto width = static_cast<int>(bitmap.width());
    const auto height = static_cast<int>(bitmap.height());
    QImage out((width + 1) / 2, (height + 1) / 2, QImage::Format_RGB32);
    for (int y = 0; y < out.height(); ++y) {
        for (int x = 0; x < out.width(); ++x) {
            int r = 0, g = 0, b = 0, n = 0;
            for (int sy = 2 * y; sy < std::min(2 * y + 2, height); ++sy) {
                for (int sx = 2 * x; sx < std::min(2 * x + 2, width); ++sx) {
                    const QRgb p = rgbOf(bitmap, sx, sy);
                    r += qRed(p);
                    g += qGreen(p);
                    b += qBlue(p);
                    ++n;
                }
            }
            out.setPixel(x, y, qRgb((r + n / 2) / n, (g + n / 2) / n, (b + n / 2) / n));
        }
    }
    return out;
}

Bitmap bitmapOf(const QImage& image) {
    Bitmap bitmap(static_cast<std::uint32_t>(image.width()),
                  static_cast<std::uint32_t>(image.height()));
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            test::setPixel(bitmap, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
                           static_cast<std::uint8_t>(qRed(p)), static_cast<std::uint8_t>(qGreen(p)),
                           static_cast<std::uint8_t>(qBlue(p)));
        }
    }
    return bitmap;
}

TEST(PyramidTest, HalvingGivesThePlainMeanOnRandomPictures) {
    const QSize sizes[] = {{1, 1}, {2, 2}, {3, 1}, {7, 5}, {64, 33}, {101, 2}};
    std::uint32_t seed = 20;
    for (const QSize size : sizes) {
        const Bitmap bitmap =
            test::randomPicture(static_cast<std::uint32_t>(size.width()),
                                static_cast<std::uint32_t>(size.height()), ++seed);
        const QImage half = halved(bitmap);
        EXPECT_EQ(half, plainHalved(bitmap)) << size.width() << "x" << size.height();
        EXPECT_EQ(halved(half), plainHalved(bitmapOf(half)))
            << size.width() << "x" << size.height();
    }
}

// Halving several times over keeps only two rows of each level between.
TEST(PyramidTest, HalvingManyTimesGivesWhatHalvingInTurnGives) {
    const QSize sizes[] = {{1, 1}, {5, 3}, {64, 33}, {101, 70}, {3, 129}};
    std::uint32_t seed = 40;
    for (const QSize size : sizes) {
        const Bitmap bitmap =
            test::randomPicture(static_cast<std::uint32_t>(size.width()),
                                static_cast<std::uint32_t>(size.height()), ++seed);
        QImage inTurn = halved(bitmap);
        const QImage level1 = inTurn;
        for (int times = 2; times <= 5; ++times) {
            inTurn = halved(inTurn);
            EXPECT_EQ(halved(bitmap, times), inTurn) << size.width() << "x" << size.height();
            EXPECT_EQ(halved(level1, times - 1), inTurn) << size.width() << "x" << size.height();
        }
    }
}

TEST(PyramidTest, HalvingAveragesWhatEachPixelCovers) {
    Bitmap bitmap = test::solid(3, 3, 0, 0, 0);
    test::setPixel(bitmap, 0, 0, 4, 8, 255);
    test::setPixel(bitmap, 1, 1, 1, 0, 0);
    test::setPixel(bitmap, 2, 2, 100, 50, 7);
    const QImage half = halved(bitmap);
    ASSERT_EQ(half.size(), QSize(2, 2));
    EXPECT_EQ(half.pixel(0, 0) & 0xffffff, qRgb(1, 2, 64) & 0xffffff); // (4+1)/4 rounds to 1
    EXPECT_EQ(half.pixel(1, 1) & 0xffffff, qRgb(100, 50, 7) & 0xffffff);
    EXPECT_EQ(half.pixel(1, 0) & 0xffffff, 0u);
    EXPECT_EQ(halved(half).size(), QSize(1, 1));
    EXPECT_EQ(halved(half).pixel(0, 0) & 0xffffff, qRgb(25, 13, 18) & 0xffffff);
}

} // namespace
} // namespace vistrel

#pragma once

#include <optional>
#include <vector>

#include <QImage>
#include <QWidget>

#include "workbench.h"

namespace vistrel {

// How a view shows its picture: fitted, or at a zoom (widget pixels per
// picture pixel) with the widget's top-left corner at offset in the
// picture scaled by that zoom. Views with the same state and picture size
// show the same region.
struct ViewState {
    double zoom = 0; // 0: fitted
    QPoint offset;
    bool operator==(const ViewState&) const = default;
};

// The zooms the wheel and the zoom commands step through, about 1.25x
// apart; from 3x up they are whole numbers, so picture pixels are squares
// of one size. The smallest zoom is always the fitted view.
const std::vector<double>& zoomSteps();

// Shows a picture in its top-left corner. Fitted, with proportional
// display, a picture larger than the view is shrunk to fit, keeping its
// aspect ratio; a smaller one is shown at its own size. An empty view
// paints nothing, so whatever lies beneath shows through.
//
// Fitted, the view paints from a display copy at the size it shows, built
// once per picture. Zoomed, it scales only the visible part: at 100 % and
// above straight from the picture's pixels, each a block of widget pixels;
// below, by area averaging from the nearest level of a pyramid of halved
// copies, each level made when a zoom first needs it. The view
// holds the picture only weakly, to build those copies again when needed.
//
// The wheel zooms around the point under the cursor, a left-button drag
// pans, a double-click switches between fitted and 100 % at that point.
class ImageView : public QWidget {
    Q_OBJECT
public:
    explicit ImageView(QWidget* parent = nullptr);
    ~ImageView() override;

    void setProportional(bool on);
    bool proportional() const noexcept { return proportional_; }

    // A picture of the program's own bitmap type (the image views). Builds
    // the display copy anew even for the same picture, whose pixels may
    // have changed. A new picture is shown fitted, or, when asked, at the
    // zoom and place of the last one if it has the same size.
    enum class Framing { Fit, KeepIfSameSize };
    void setPicture(const Picture& picture, Framing framing = Framing::Fit);
    // The same with a display copy built beforehand, away from the
    // interface thread; one of another size than displaySize() is ignored.
    void setPicture(const Picture& picture, const QImage& prebuilt, Framing framing = Framing::Fit);
    // The size a picture of this size is shown at when fitted.
    QSize displaySize(QSize picture) const;
    // The picture another view shows, taking over its display copy and
    // pyramid when they have the size this view needs.
    void showPictureOf(const ImageView& other, Framing framing = Framing::Fit);
    Picture picture() const noexcept { return picture_.lock(); }
    std::uint32_t pictureWidth() const noexcept { return pictureSize_.width(); }
    std::uint32_t pictureHeight() const noexcept { return pictureSize_.height(); }

    // A surface the program draws on (the histogram view).
    void setImage(const QImage& image);

    // What the view paints: the surface, or the picture at the size shown;
    // null when empty.
    const QImage& image() const noexcept { return image_; }

    ViewState viewState() const noexcept { return state_; }
    // Clamped to the picture, as every change of the view is; tells no one.
    void setViewState(const ViewState& state);
    bool fitted() const noexcept { return state_.zoom == 0; }

    // While a command runs, its worker may be rewriting the pixels of the
    // picture shown. The view then paints only what it has drawn already,
    // reads out no pixel and takes no zoom or pan, until let go.
    void setHoldingStill(bool still);
    // Widget pixels per picture pixel across; fitted, the display copy's.
    double zoom() const;
    // The zooms below act around a point of the widget and emit viewChanged.
    void zoomIn(QPointF anchor);
    void zoomOut(QPointF anchor);
    void zoomTo(double zoom, QPointF anchor);
    void fitToView();
    void panBy(QPoint delta);

    // Widget and picture coordinates, continuous: picture pixel (x, y)
    // covers [x, x + 1) x [y, y + 1).
    QPointF toPicture(QPointF widgetPoint) const;
    QPointF toWidget(QPointF picturePoint) const;
    // The picture pixel that widget pixel shows, none outside the picture.
    std::optional<QPoint> pixelAt(QPoint widgetPixel) const;
    // The picture pixel under the mouse.
    std::optional<QPoint> hoveredPixel() const;

    // Tints in translucent red what binarising at this threshold would turn
    // black: each shown pixel whose blue is not above it. At 100 % and above
    // that is exact per picture pixel; below, per widget pixel, from the
    // area-averaged colour the view shows there.
    void setThresholdPreview(std::optional<std::int32_t> threshold);
    std::optional<std::int32_t> thresholdPreview() const noexcept { return preview_; }
    // A two-pixel-wide yellow line at this column over the surface.
    void setMarker(std::optional<int> column);

signals:
    // Zoomed or panned by the user or one of the zoom calls.
    void viewChanged();
    // The pixel under the mouse changed, or the mouse left.
    void hoverChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    struct Pyramid;

    QSize targetSize() const { return displaySize(pictureSize_); }
    double fitZoom() const;
    QSizeF scales() const;
    void buildDisplayCopy();
    void pictureChanged(Framing framing, QSize size);
    void changeView(const ViewState& state);
    ViewState clamped(ViewState state) const;
    const QImage& level(const Bitmap& picture, int k);
    void render();
    void renderMagnified(const Bitmap& picture);
    void renderReduced(const Bitmap& picture);
    void setHover(std::optional<QPoint> widgetPixel);

    std::weak_ptr<const Bitmap> picture_;
    QSize pictureSize_;
    QImage image_;
    bool proportional_ = false;
    bool still_ = false;

    ViewState state_;
    std::shared_ptr<Pyramid> pyramid_;
    std::uint64_t generation_ = 0;
    // The visible part as last scaled, and where it goes in the widget.
    QImage rendered_;
    QPoint renderedAt_;
    struct RenderKey {
        std::uint64_t generation = 0;
        ViewState state;
        QSize size;
        bool operator==(const RenderKey&) const = default;
    };
    std::optional<RenderKey> renderedFor_;
    QImage tinted_;
    std::optional<std::int32_t> preview_;
    std::optional<int> marker_;

    std::optional<QPoint> mouse_;
    std::optional<QPoint> dragFrom_;
    int wheelAngle_ = 0;
};

// What the status bar says of one picture pixel: its coordinates and its
// R, G, B, or the one value of a gray pixel.
QString pixelReadout(const Bitmap& picture, QPoint pixel);

// The zoom as a percentage, with a decimal below 10 %.
QString zoomReadout(double zoom);

// Half the size across and down (rounded up), each pixel the rounded mean
// of the up to four it covers; halved times over, as that many halvings in
// turn would give, without keeping the levels in between.
QImage halved(const Bitmap& bitmap, int times = 1);
QImage halved(const QImage& image, int times = 1);

// The bitmap shrunk (or copied) to the given size by area averaging: each
// pixel is the mean of the source area it covers, weighted by how much of
// each source pixel lies inside, rounded to nearest. One-pixel lines stay
// visible as faint strokes. cores as for onTwoThreads.
QImage displayCopy(const Bitmap& bitmap, QSize size, Cores cores = Cores::Two);

} // namespace vistrel

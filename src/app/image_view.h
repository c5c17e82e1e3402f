#pragma once

#include <optional>
#include <vector>

#include <QImage>
#include <QRect>
#include <QString>
#include <QWidget>

#include "commands/picture.h"
#include "display/readout.h"

class QPainter;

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

// Marks over a picture, in its own coordinates (pixel (x, y) covers
// [x, x + 1) x [y, y + 1)), drawn with lines one widget pixel wide at every
// zoom: the boxes of figures with their ids, the points of a skeleton's
// ends and junctions, and one item stressed, a box or a path through pixel
// centres (a loop when it ends on its first pixel).
struct Overlay {
    struct Box {
        QRect rect;
        QString label;
        bool operator==(const Box&) const = default;
    };
    enum class PointKind { End, Junction };
    struct Point {
        QPoint pixel;
        PointKind kind = PointKind::End;
        bool operator==(const Point&) const = default;
    };
    std::vector<Box> boxes;
    std::vector<Point> points;
    std::optional<QRect> stressedBox;
    std::vector<QPoint> stressedPath;

    bool isEmpty() const noexcept {
        return boxes.empty() && points.empty() && !stressedBox && stressedPath.empty();
    }
    bool operator==(const Overlay&) const = default;
};

// Shows a picture in its top-left corner. Fitted, with proportional
// display, a picture larger than the view is shrunk to fit, keeping its
// aspect ratio; a smaller one is shown at its own size. An empty view
// paints nothing, so whatever lies beneath shows through.
//
// Fitted, the view paints from a display copy at the size it shows, built
// once per picture. Zoomed, it scales only the visible part: at 100 % and
// above straight from the picture's pixels, each a block of widget pixels;
// below, by area averaging from the nearest level of a pyramid of halved
// copies, each level made when a zoom first needs it. The picture is held
// as commands/picture.h says: weakly, and not read while holding still.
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
    Picture picture() const noexcept { return shown_.picture(); }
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

    // Held still while a command runs (commands/picture.h).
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

    void setOverlay(Overlay overlay);
    const Overlay& overlay() const noexcept { return overlay_; }
    // Moves a zoomed view so that the centre of this part of the picture
    // comes to the middle, unless all of it is in sight already; a fitted
    // view shows everything and stays. Emits viewChanged when it moves.
    void bringIntoSight(const QRect& part);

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
    void paintOverlay(QPainter& painter) const;
    QRectF widgetRectOf(const QRect& part) const;

    ShownPicture shown_;
    QSize pictureSize_;
    QImage image_;
    bool proportional_ = false;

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
    Overlay overlay_;

    std::optional<QPoint> mouse_;
    std::optional<QPoint> dragFrom_;
    int wheelAngle_ = 0;
};

} // namespace vistrel

/*
 * Shows a picture either fitted, as a display copy made at targetSize, or at a zoom and pixel
 * offset held in a ViewState. setPicture, showPictureOf and setImage replace what is shown, and
 * pictureChanged decides whether the view is kept and bumps a generation, so the cached render is
 * redone. Zooming and panning go through changeView, setViewState and clamped, which keeps the
 * offset inside the picture and falls back to fitted at or below the fitted zoom. hoverChanged and
 * viewChanged report when the hovered pixel or the view moved. Below zoom 1 the render comes from
 * halved levels that are made only when asked for and shared between views.
 */
#include "image_view.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QPolygonF>
#include <QWheelEvent>

#include "display/display_copy.h"
#include "display/pyramid.h"
#include "display/readout.h"
#include "ops/binary.h"

namespace vistrel {

namespace {

// One picture pixel covers at most 32 by 32 widget pixels.
constexpr double kMaxZoom = 32;

} // namespace

// Levels 1, 2, ... of halved copies, each made when first asked for (null
// until then); level k is about 2^-k of the picture.
struct ImageView::Pyramid {
    // Index k - 1 holds level k; resize adds null images.
    std::vector<QImage> levels;
};

ImageView::ImageView(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
}

ImageView::~ImageView() = default;

void ImageView::setProportional(bool on) {
    if (proportional_ != on) {
        proportional_ = on;
        // The flag changes the fitted copy's target size, so the copy is made again.
        buildDisplayCopy();
    }
}

void ImageView::pictureChanged(Framing framing, QSize size) {
    // Fitting, or a picture of another size, drops zoom and offset; a same-size picture keeps the
    // view.
    if (framing == Framing::Fit || size != pictureSize_)
        state_ = ViewState();
    pictureSize_ = size;
    // A new generation and a cleared key make render() redo rendered_ even though the state and
    // widget size are unchanged.
    ++generation_;
    renderedFor_.reset();
    // Clamped again, as a kept zoom may now be at or below the fitted zoom.
    state_ = clamped(state_);
}

void ImageView::setPicture(const Picture& picture, Framing framing) {
    setPicture(picture, QImage(), framing);
}

void ImageView::setPicture(const Picture& picture, const QImage& prebuilt, Framing framing) {
    shown_.show(picture);
    pictureChanged(framing, picture ? QSize(static_cast<int>(picture->width()),
                                            static_cast<int>(picture->height()))
                                    : QSize());
    pyramid_.reset();
    // A prebuilt copy is taken only at the exact target size; otherwise it is made here.
    if (picture && !prebuilt.isNull() && prebuilt.size() == targetSize()) {
        image_ = prebuilt;
        update();
    } else {
        buildDisplayCopy();
    }
    // The pixel under the pointer now holds another value.
    emit hoverChanged();
}

void ImageView::showPictureOf(const ImageView& other, Framing framing) {
    shown_.show(other.shown_.picture());
    pictureChanged(framing, other.pictureSize_);
    // The shared pointer is copied, so levels either view makes later serve both.
    pyramid_ = other.pyramid_;
    if (other.image_.isNull() || other.image_.size() != targetSize()) {
        buildDisplayCopy();
    } else {
        image_ = other.image_;
        update();
    }
    emit hoverChanged();
}

void ImageView::setImage(const QImage& image) {
    // An image with the same cache key is ignored; a null one always goes on and clears the view.
    if (image.cacheKey() == image_.cacheKey() && !image.isNull())
        return;
    shown_.clear();
    // A bare image has no picture size, so zooming, panning and hovering do nothing on it.
    pictureChanged(Framing::Fit, QSize());
    pyramid_.reset();
    image_ = image;
    update();
}

QSize ImageView::displaySize(QSize own) const {
    return fittedSize(own, size(), proportional_);
}

double ImageView::fitZoom() const {
    // Taken from widths: a 4000-wide picture shown 1000 wide gives 0.25; with no picture it is 1.
    return pictureSize_.isEmpty() ? 1 : double(targetSize().width()) / pictureSize_.width();
}

double ImageView::zoom() const {
    return fitted() ? fitZoom() : state_.zoom;
}

QSizeF ImageView::scales() const {
    if (!fitted())
        return QSizeF(state_.zoom, state_.zoom);
    if (pictureSize_.isEmpty())
        return QSizeF(1, 1);
    // The axes may differ: 4000 by 3000 fitted non-proportionally into 1000 by 500 gives 0.25 and
    // about 0.167.
    const QSize shown = targetSize();
    return QSizeF(double(shown.width()) / pictureSize_.width(),
                  double(shown.height()) / pictureSize_.height());
}

void ImageView::buildDisplayCopy() {
    const Picture picture = shown_.picture();
    if (picture || pictureSize_.isEmpty())
        image_ = picture ? displayCopy(*picture, targetSize()) : QImage();
    update();
}

ViewState ImageView::clamped(ViewState state) const {
    // Any zoom up to the fitted one, with a tolerance for rounding, becomes the default state,
    // which fits.
    if (pictureSize_.isEmpty() || state.zoom <= fitZoom() * (1 + 1e-9))
        return ViewState();
    state.zoom = std::min(state.zoom, kMaxZoom);
    // A picture narrower than the view stays at its left edge, as fitted.
    const auto axis = [&state](int picture, int view, int offset) {
        // Example: 1000 pixels wide at zoom 2 gives an extent of 2000, so in an 800-wide view the
        // offset stays within 0 to 1200.
        const int extent = static_cast<int>(std::ceil(picture * state.zoom));
        return std::clamp(offset, 0, std::max(0, extent - view));
    };
    state.offset = QPoint(axis(pictureSize_.width(), width(), state.offset.x()),
                          axis(pictureSize_.height(), height(), state.offset.y()));
    return state;
}

void ImageView::setViewState(const ViewState& state) {
    const ViewState next = clamped(state);
    // An unchanged state costs no repaint and sends no signal.
    if (next == state_)
        return;
    // The pointer stays where it is while the picture moves under it, by
    // wheel or keys: another pixel is hovered now.
    const std::optional<QPoint> before = hoveredPixel();
    state_ = next;
    update();
    if (hoveredPixel() != before)
        emit hoverChanged();
}

void ImageView::changeView(const ViewState& state) {
    const ViewState before = state_;
    setViewState(state);
    // Only a real move is reported: a pan while fitted, or one clamped back to the same place, is
    // not.
    if (state_ != before)
        emit viewChanged();
}

void ImageView::zoomTo(double zoom, QPointF anchor) {
    if (pictureSize_.isEmpty())
        return;
    const QPointF at = toPicture(anchor);
    // Keeps the picture point under anchor in place: point (100, 50), zoom 4 and anchor (200, 100)
    // give offset (200, 100).
    const QPoint offset(static_cast<int>(std::lround(at.x() * zoom - anchor.x())),
                        static_cast<int>(std::lround(at.y() * zoom - anchor.y())));
    changeView({zoom, offset});
}

void ImageView::zoomIn(QPointF anchor) {
    const double now = zoom();
    for (double step : zoomSteps()) {
        // The 1.001 margin makes a zoom equal to a step, up to rounding, go on to the next step.
        if (step > now * 1.001) {
            zoomTo(step, anchor);
            return;
        }
    }
}

void ImageView::zoomOut(QPointF anchor) {
    const double now = zoom();
    const std::vector<double>& steps = zoomSteps();
    for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
        if (*it < now / 1.001) {
            zoomTo(*it, anchor); // at or below the fitted zoom this fits
            return;
        }
    }
    // Below every step, the view fits.
    fitToView();
}

void ImageView::fitToView() {
    changeView(ViewState());
}

void ImageView::panBy(QPoint delta) {
    if (!fitted())
        changeView({state_.zoom, state_.offset + delta});
}

QPointF ImageView::toPicture(QPointF widgetPoint) const {
    const QSizeF s = scales();
    return QPointF((widgetPoint.x() + state_.offset.x()) / s.width(),
                   (widgetPoint.y() + state_.offset.y()) / s.height());
}

QPointF ImageView::toWidget(QPointF picturePoint) const {
    const QSizeF s = scales();
    return QPointF(picturePoint.x() * s.width() - state_.offset.x(),
                   picturePoint.y() * s.height() - state_.offset.y());
}

std::optional<QPoint> ImageView::pixelAt(QPoint widgetPixel) const {
    if (pictureSize_.isEmpty() || !rect().contains(widgetPixel))
        return std::nullopt;
    // Maps the widget pixel's centre: with zoom 4 and offset 0, pixel (10, 10) maps to (2.625,
    // 2.625) and hovers picture pixel (2, 2).
    const QPointF at = toPicture(QPointF(widgetPixel) + QPointF(0.5, 0.5));
    const QPoint pixel(static_cast<int>(std::floor(at.x())), static_cast<int>(std::floor(at.y())));
    // A point in the widget but beyond a picture narrower than the view hovers nothing.
    if (pixel.x() < 0 || pixel.y() < 0 || pixel.x() >= pictureSize_.width() ||
        pixel.y() >= pictureSize_.height())
        return std::nullopt;
    return pixel;
}

std::optional<QPoint> ImageView::hoveredPixel() const {
    return mouse_ && !shown_.holdingStill() ? pixelAt(*mouse_) : std::nullopt;
}

void ImageView::setHoldingStill(bool still) {
    if (shown_.holdingStill() == still)
        return;
    shown_.holdStill(still);
    // Holding still ends any drag.
    dragFrom_.reset();
    if (!shown_.holdingStill())
        update();
    emit hoverChanged();
}

void ImageView::setHover(std::optional<QPoint> widgetPixel) {
    const std::optional<QPoint> before = hoveredPixel();
    mouse_ = widgetPixel;
    if (hoveredPixel() != before)
        emit hoverChanged();
}

void ImageView::setThresholdPreview(std::optional<std::int32_t> threshold) {
    if (preview_ != threshold) {
        preview_ = threshold;
        update();
    }
}

void ImageView::setMarker(std::optional<int> column) {
    if (marker_ != column) {
        marker_ = column;
        update();
    }
}

// Made when a zoom first asks for it, from the nearest level above that is
// kept (or the picture), and kept alone: a picture never zoomed out of its
// fitted size, and the levels no zoom asked for, take no memory. The first
// such zoom on a 24-megapixel picture waits about one frame for its level.
const QImage& ImageView::level(const Bitmap& picture, int k) {
    if (!pyramid_)
        pyramid_ = std::make_shared<Pyramid>();
    std::vector<QImage>& levels = pyramid_->levels;
    if (static_cast<int>(levels.size()) < k)
        levels.resize(static_cast<std::size_t>(k));
    QImage& wanted = levels[static_cast<std::size_t>(k - 1)];
    if (wanted.isNull()) {
        // Walks up to the nearest level that is kept. With only level 1 kept, level 3 is made from
        // level 1 halved twice.
        int above = k - 1;
        while (above > 0 && levels[static_cast<std::size_t>(above - 1)].isNull())
            --above;
        wanted = above == 0 ? halved(picture, k)
                            : halved(levels[static_cast<std::size_t>(above - 1)], k - above);
    }
    return wanted;
}

void ImageView::render() {
    // The render is redone only when the generation, the view state or the widget size changes.
    const RenderKey key{generation_, state_, size()};
    if (renderedFor_ == key)
        return;
    const Picture picture = shown_.picture();
    if (!picture)
        return;
    if (state_.zoom >= 1)
        renderMagnified(*picture);
    else
        renderReduced(*picture);
    renderedFor_ = key;
}

// Each widget pixel shows the picture pixel under its centre.
void ImageView::renderMagnified(const Bitmap& picture) {
    const double z = state_.zoom;
    const auto index = [z](int widget, int offset) {
        // The widget pixel's centre, divided by the zoom: zoom 4, offset 6 and widget x 0 give
        // floor(6.5 / 4) = 1.
        return static_cast<int>(std::floor((widget + offset + 0.5) / z));
    };
    int w = 0;
    // Stops where the picture ends, so a picture narrower than the widget leaves the rest
    // unpainted.
    while (w < width() && index(w, state_.offset.x()) < pictureSize_.width())
        ++w;
    int h = 0;
    while (h < height() && index(h, state_.offset.y()) < pictureSize_.height())
        ++h;
    if (rendered_.size() != QSize(w, h))
        rendered_ = QImage(w, h, QImage::Format_RGB32);
    renderedAt_ = QPoint(0, 0);
    std::vector<int> columns(static_cast<std::size_t>(w));
    for (int x = 0; x < w; ++x)
        columns[static_cast<std::size_t>(x)] = 3 * index(x, state_.offset.x());
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* in =
            picture.row(static_cast<std::uint32_t>(index(y, state_.offset.y())));
        auto* out = reinterpret_cast<QRgb*>(rendered_.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const std::uint8_t* p = in + columns[static_cast<std::size_t>(x)];
            // The bytes run blue, green, red, the order Format_BGR888 reads below.
            out[x] = qRgb(p[2], p[1], p[0]);
        }
    }
}

// From the smallest level still at least as large as the zoom, so Qt's
// smooth scaling averages at most two by two of its pixels into one.
void ImageView::renderReduced(const Bitmap& picture) {
    const double z = state_.zoom;
    int k = 0;
    // The deepest level still at least the zoom: at zoom 0.3, level 1 (0.5) is used, not level 2
    // (0.25).
    while (std::ldexp(1.0, -(k + 1)) >= z)
        ++k;
    QImage source;
    // Level 0 wraps the picture's own bytes without copying; copy() below makes the part
    // independent of them.
    if (k == 0)
        source = QImage(picture.bits(), static_cast<int>(picture.width()),
                        static_cast<int>(picture.height()),
                        static_cast<qsizetype>(picture.bytesPerLine()), QImage::Format_BGR888);
    const QImage& from = k == 0 ? source : level(picture, k);
    // The number of source pixels per zoomed pixel: level 1 of a 4000-wide picture is 2000 wide,
    // so at zoom 0.3 this is about 1.667.
    const double ax = double(from.width()) / pictureSize_.width() / z;
    const double ay = double(from.height()) / pictureSize_.height() / z;
    const QPoint o = state_.offset;
    const int x0 = static_cast<int>(std::floor(o.x() * ax));
    const int y0 = static_cast<int>(std::floor(o.y() * ay));
    const int x1 = std::min(from.width(), static_cast<int>(std::ceil((o.x() + width()) * ax)));
    const int y1 = std::min(from.height(), static_cast<int>(std::ceil((o.y() + height()) * ay)));
    // Rounded back to zoomed coordinates, so the part lands where its first source pixel belongs.
    const QPoint at(static_cast<int>(std::lround(x0 / ax)), static_cast<int>(std::lround(y0 / ay)));
    const QSize size(static_cast<int>(std::lround(x1 / ax)) - at.x(),
                     static_cast<int>(std::lround(y1 / ay)) - at.y());
    // An offset past the picture leaves nothing to draw.
    if (x1 <= x0 || y1 <= y0 || size.isEmpty()) {
        rendered_ = QImage();
        return;
    }
    QImage part = from.copy(x0, y0, x1 - x0, y1 - y0);
    if (part.format() != QImage::Format_RGB32)
        part = std::move(part).convertToFormat(QImage::Format_RGB32);
    rendered_ = part.size() == size
                    ? std::move(part)
                    : part.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    renderedAt_ = at - o;
}

void ImageView::paintEvent(QPaintEvent*) {
    // A fitted copy of the wrong size, after a resize, is made again before painting, except while
    // holding still.
    if (!shown_.holdingStill() && !pictureSize_.isEmpty() && fitted() &&
        image_.size() != targetSize())
        buildDisplayCopy();
    const QImage* shown = &image_;
    QPoint at(0, 0);
    // Holding still paints the last render as it is, whatever the state has become.
    if (!fitted() && shown_.holdingStill()) {
        shown = &rendered_;
        at = renderedAt_;
    } else if (!fitted()) {
        render();
        shown = &rendered_;
        at = renderedAt_;
    }
    QPainter painter(this);
    if (!shown->isNull()) {
        if (preview_) {
            if (tinted_.size() != shown->size())
                tinted_ = QImage(shown->size(), QImage::Format_RGB32);
            const auto t = static_cast<int>(*preview_);
            for (int y = 0; y < shown->height(); ++y) {
                const auto* in = reinterpret_cast<const QRgb*>(shown->constScanLine(y));
                auto* out = reinterpret_cast<QRgb*>(tinted_.scanLine(y));
                for (int x = 0; x < shown->width(); ++x) {
                    const QRgb p = in[x];
                    // A pixel that binary::turnsWhite rejects, judged by its blue, is halved
                    // towards red: (100, 100, 100) becomes (178, 50, 50).
                    out[x] = binary::turnsWhite(qBlue(p), t)
                                 ? p
                                 : qRgb((qRed(p) + 255 + 1) / 2, qGreen(p) / 2, qBlue(p) / 2);
                }
            }
            painter.drawImage(at, tinted_);
        } else {
            painter.drawImage(at, *shown);
        }
    }
    if (marker_)
        painter.fillRect(*marker_, 0, 2, height(), QColor(255, 255, 0));
    if (!overlay_.isEmpty() && !pictureSize_.isEmpty())
        paintOverlay(painter);
}

void ImageView::setOverlay(Overlay overlay) {
    if (overlay_ != overlay) {
        overlay_ = std::move(overlay);
        update();
    }
}

QRectF ImageView::widgetRectOf(const QRect& part) const {
    // The far corner is the one after the last pixel, so the rectangle covers whole pixels.
    return QRectF(toWidget(QPointF(part.topLeft())),
                  toWidget(QPointF(part.x() + part.width(), part.y() + part.height())));
}

void ImageView::bringIntoSight(const QRect& part) {
    if (fitted() || pictureSize_.isEmpty() || part.isEmpty())
        return;
    // A part already wholly in view leaves the view where it is.
    if (QRectF(rect()).contains(widgetRectOf(part)))
        return;
    const QSizeF s = scales();
    const QPointF centre = QRectF(part).center();
    // Centres the part in the view; changeView clamps the offset.
    changeView({state_.zoom,
                QPoint(static_cast<int>(std::lround(centre.x() * s.width() - width() / 2.0)),
                       static_cast<int>(std::lround(centre.y() * s.height() - height() / 2.0)))});
}

// Lines on whole widget pixels, so that they stay one pixel wide and sharp
// whatever the zoom; what lies wholly outside the widget is not drawn, as a
// page of text holds thousands of figures.
void ImageView::paintOverlay(QPainter& painter) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    // Grown by a pixel, so lines just on the border still count as visible.
    const QRectF visible = QRectF(rect()).adjusted(-1, -1, 1, 1);
    const auto edges = [&](const QRect& part) {
        const QRectF r = widgetRectOf(part);
        // Rounded outward to whole widget pixels, right and bottom inclusive.
        return QRect(
            QPoint(static_cast<int>(std::floor(r.left())), static_cast<int>(std::floor(r.top()))),
            QPoint(static_cast<int>(std::ceil(r.right())) - 1,
                   static_cast<int>(std::ceil(r.bottom())) - 1));
    };
    const QFontMetrics metrics = painter.fontMetrics();
    painter.setPen(QPen(QColor(0, 160, 255), 0));
    painter.setBrush(Qt::NoBrush);
    for (const Overlay::Box& box : overlay_.boxes) {
        const QRect r = edges(box.rect);
        // r is inclusive, so it is grown by one to test the area it covers.
        if (!visible.intersects(QRectF(r).adjusted(0, 0, 1, 1)))
            continue;
        // A stroked QRect covers one pixel more than the rectangle across
        // and down.
        painter.drawRect(r.adjusted(0, 0, -1, -1));
        // An id only where it fits above its box, so that small figures
        // far out are boxes alone rather than a smear of digits.
        if (!box.label.isEmpty() && metrics.horizontalAdvance(box.label) <= std::max(r.width(), 24))
            painter.drawText(r.left(), r.top() - metrics.descent() - 1, box.label);
    }
    for (const Overlay::Point& point : overlay_.points) {
        // Points are drawn at their pixel's centre: ends as green 6-pixel squares, the others as
        // magenta circles of radius 4.
        const QPointF c = toWidget(QPointF(point.pixel) + QPointF(0.5, 0.5));
        if (!visible.contains(c))
            continue;
        const QPoint at = c.toPoint();
        if (point.kind == Overlay::PointKind::End) {
            painter.setPen(QPen(QColor(0, 200, 0), 0));
            painter.drawRect(at.x() - 3, at.y() - 3, 6, 6);
        } else {
            painter.setPen(QPen(QColor(255, 0, 200), 0));
            painter.drawEllipse(at, 4, 4);
        }
    }
    // Two pixels wide, with the box drawn one pixel outside the figure.
    painter.setPen(QPen(QColor(255, 140, 0), 2));
    if (overlay_.stressedBox)
        painter.drawRect(edges(*overlay_.stressedBox).adjusted(-1, -1, 1, 1));
    if (!overlay_.stressedPath.empty()) {
        QPolygonF path;
        for (const QPoint& p : overlay_.stressedPath)
            path << toWidget(QPointF(p) + QPointF(0.5, 0.5));
        // A path back to its first pixel is a loop, drawn as one, so that
        // no pen cap sticks out where it happens to start.
        if (path.size() > 2 && path.front() == path.back()) {
            path.removeLast();
            painter.drawPolygon(path);
        } else {
            painter.drawPolyline(path);
        }
        // A path of one pixel also gets a circle, so that it shows.
        if (path.size() == 1)
            painter.drawEllipse(path.front(), 3, 3);
    }
    painter.restore();
}

void ImageView::resizeEvent(QResizeEvent*) {
    // A new size changes the fitted zoom and the offset limits; the fitted copy is made again in
    // paintEvent.
    state_ = clamped(state_);
}

void ImageView::wheelEvent(QWheelEvent* event) {
    // Ignored, so that the event passes on to the parent.
    if (pictureSize_.isEmpty() || shown_.holdingStill()) {
        event->ignore();
        return;
    }
    // Adds up in units of 120, one notch, so the small deltas of fine wheels zoom once they make
    // up a notch.
    wheelAngle_ += event->angleDelta().y();
    const QPointF at = event->position();
    for (; wheelAngle_ >= 120; wheelAngle_ -= 120)
        zoomIn(at);
    for (; wheelAngle_ <= -120; wheelAngle_ += 120)
        zoomOut(at);
    event->accept();
}

void ImageView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && !pictureSize_.isEmpty() && !shown_.holdingStill()) {
        // A drag starts even while fitted, but panBy then does nothing.
        dragFrom_ = event->position().toPoint();
        setCursor(Qt::ClosedHandCursor);
    }
}

void ImageView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (dragFrom_) {
        // The offset moves against the pointer: dragging 10 pixels right lowers it by 10, so the
        // picture follows.
        panBy(*dragFrom_ - at);
        dragFrom_ = at;
    }
    setHover(at);
}

void ImageView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && dragFrom_) {
        dragFrom_.reset();
        unsetCursor();
    }
}

void ImageView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || pictureSize_.isEmpty() || shown_.holdingStill())
        return;
    // Fitted goes to zoom 1 around the pointer; any other zoom goes back to fitted.
    if (fitted())
        zoomTo(1, event->position());
    else
        fitToView();
}

void ImageView::leaveEvent(QEvent*) {
    // A pointer outside hovers no pixel.
    setHover(std::nullopt);
}

} // namespace vistrel

#include "image_view.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <vector>

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include "image/two_threads.h"

namespace vistrel {

namespace {

// How the source pixels [first, last) of one axis fall into one target
// pixel: the inner ones whole, the two at the ends possibly in part. With
// both axes scaled by the other's length the shares are integers, and the
// shares of one target pixel add up to the source length.
struct Span {
    std::uint32_t first;
    std::uint32_t last;
    std::uint64_t firstShare;
    std::uint64_t lastShare; // of pixel last - 1, when last - 1 > first
};

std::vector<Span> spans(std::uint32_t source, std::uint32_t target) {
    std::vector<Span> result(target);
    for (std::uint32_t t = 0; t < target; ++t) {
        const std::uint64_t begin = std::uint64_t{t} * source;
        const std::uint64_t end = begin + source;
        Span& s = result[t];
        s.first = static_cast<std::uint32_t>(begin / target);
        s.last = static_cast<std::uint32_t>((end + target - 1) / target);
        const std::uint64_t firstEnd = std::min<std::uint64_t>((s.first + 1ull) * target, end);
        s.firstShare = firstEnd - begin;
        s.lastShare = s.last - 1 > s.first ? end - std::uint64_t{s.last - 1} * target : 0;
    }
    return result;
}

// Runs rows(base, bytesPerLine, first, last) over the rows of image, on two
// threads at once when made from a large picture and cores allows: a new
// picture waits for it. The rows' start is taken once, since scanLine()
// would check for sharing on every row, from both threads.
template <typename Rows>
void rowsOnTwoThreads(QImage& image, std::size_t fromPixels, Cores cores, Rows&& rows) {
    uchar* const base = image.bits();
    const qsizetype bytesPerLine = image.bytesPerLine();
    onTwoThreads(
        static_cast<std::size_t>(image.height()), fromPixels >= kTwoThreadsFrom, cores,
        [&](std::size_t first, std::size_t last) { rows(base, bytesPerLine, first, last); });
}

} // namespace

QImage displayCopy(const Bitmap& bitmap, QSize size, Cores cores) {
    const std::uint32_t sw = bitmap.width();
    const std::uint32_t sh = bitmap.height();
    const auto tw = static_cast<std::uint32_t>(size.width());
    const auto th = static_cast<std::uint32_t>(size.height());
    if (bitmap.isEmpty() || tw == 0 || th == 0)
        return QImage();
    QImage image(size, QImage::Format_RGB32);
    if (tw == sw && th == sh) {
        for (std::uint32_t y = 0; y < sh; ++y) {
            const std::uint8_t* in = bitmap.row(y);
            auto* out = reinterpret_cast<QRgb*>(image.scanLine(static_cast<int>(y)));
            for (std::uint32_t x = 0; x < sw; ++x, in += 3)
                out[x] = qRgb(in[2], in[1], in[0]);
        }
        return image;
    }

    const std::vector<Span> columns = spans(sw, tw);
    const std::vector<Span> rows = spans(sh, th);
    // First down: each byte column of a target row's source rows, weighted
    // by their shares (at most 255 * sh). Then across, in 64 bits (at most
    // 255 * sw * sh), and divided by the whole area.
    const std::uint64_t whole = std::uint64_t{sw} * sh;
    const auto level = [whole](std::uint64_t sum) {
        return static_cast<int>((sum + whole / 2) / whole);
    };
    const auto copyRows = [&](uchar* base, qsizetype bytesPerLine, std::size_t firstRow,
                              std::size_t lastRow) {
        std::vector<std::uint32_t> down(std::size_t{sw} * 3);
        for (auto ty = static_cast<std::uint32_t>(firstRow); ty < lastRow; ++ty) {
            std::fill(down.begin(), down.end(), 0);
            const Span& r = rows[ty];
            // The whole rows inside are summed plainly, the shares applied after.
            const std::size_t n = down.size();
            std::uint32_t* d = down.data();
            const std::uint32_t innerEnd = r.lastShare ? r.last - 1 : r.last;
            for (std::uint32_t sy = r.first + 1; sy < innerEnd; ++sy) {
                const std::uint8_t* line = bitmap.row(sy);
                for (std::size_t i = 0; i < n; ++i)
                    d[i] += line[i];
            }
            const std::uint8_t* first = bitmap.row(r.first);
            const auto firstShare = static_cast<std::uint32_t>(r.firstShare);
            for (std::size_t i = 0; i < n; ++i)
                d[i] = d[i] * th + firstShare * first[i];
            if (r.lastShare) {
                const std::uint8_t* last = bitmap.row(r.last - 1);
                const auto lastShare = static_cast<std::uint32_t>(r.lastShare);
                for (std::size_t i = 0; i < n; ++i)
                    d[i] += lastShare * last[i];
            }
            auto* out = reinterpret_cast<QRgb*>(base + ty * bytesPerLine);
            for (std::uint32_t tx = 0; tx < tw; ++tx) {
                const Span& c = columns[tx];
                const std::uint32_t* p = &down[std::size_t{c.first} * 3];
                std::uint64_t sum[3] = {c.firstShare * p[0], c.firstShare * p[1],
                                        c.firstShare * p[2]};
                const std::uint32_t innerEnd = c.lastShare ? c.last - 1 : c.last;
                std::uint64_t inner[3] = {0, 0, 0};
                for (std::uint32_t sx = c.first + 1; sx < innerEnd; ++sx) {
                    p += 3;
                    inner[0] += p[0];
                    inner[1] += p[1];
                    inner[2] += p[2];
                }
                for (int k = 0; k < 3; ++k)
                    sum[k] += inner[k] * tw;
                if (c.lastShare) {
                    const std::uint32_t* q = &down[std::size_t{c.last - 1} * 3];
                    for (int k = 0; k < 3; ++k)
                        sum[k] += c.lastShare * q[k];
                }
                out[tx] = qRgb(level(sum[2]), level(sum[1]), level(sum[0]));
            }
        }
    };
    rowsOnTwoThreads(image, whole, cores, copyRows);
    return image;
}

const std::vector<double>& zoomSteps() {
    static const std::vector<double> steps = [] {
        const double larger[] = {1.25, 1.6, 2, 2.5, 3, 4, 5, 6, 8, 10, 12, 16, 20, 24, 32};
        const double smaller[] = {1.25, 1.6, 2,  2.5, 3,  4,  5,  6,  8,   10, 12,
                                  16,   20,  24, 32,  40, 50, 64, 80, 100, 128};
        std::vector<double> result;
        for (auto it = std::rbegin(smaller); it != std::rend(smaller); ++it)
            result.push_back(1 / *it);
        result.push_back(1);
        result.insert(result.end(), std::begin(larger), std::end(larger));
        return result;
    }();
    return steps;
}

namespace {

constexpr double kMaxZoom = 32;

// One row of a halved level from two rows of the level above, of width
// source pixels. A last odd column or row is read twice, which gives the
// same rounded mean as reading it once.
void halveRows(const std::uint8_t* a, const std::uint8_t* b, int width, QRgb* out) {
    for (int x = 0; x < (width + 1) / 2; ++x) {
        const int i = 6 * x;
        const int j = 3 * std::min(2 * x + 1, width - 1);
        out[x] = qRgb((a[i + 2] + a[j + 2] + b[i + 2] + b[j + 2] + 2) >> 2,
                      (a[i + 1] + a[j + 1] + b[i + 1] + b[j + 1] + 2) >> 2,
                      (a[i] + a[j] + b[i] + b[j] + 2) >> 2);
    }
}

// Red and blue are summed side by side in one word, green in another.
void halveRows(const QRgb* a, const QRgb* b, int width, QRgb* out) {
    for (int x = 0; x < (width + 1) / 2; ++x) {
        const int i = 2 * x;
        const int j = std::min(i + 1, width - 1);
        const QRgb rb =
            (a[i] & 0xff00ff) + (a[j] & 0xff00ff) + (b[i] & 0xff00ff) + (b[j] & 0xff00ff) + 0x20002;
        const QRgb g =
            (a[i] & 0xff00) + (a[j] & 0xff00) + (b[i] & 0xff00) + (b[j] & 0xff00) + 0x200;
        out[x] = 0xff000000 | ((rb >> 2) & 0xff00ff) | ((g >> 2) & 0xff00);
    }
}

// The levels between a source and the one wanted are made a row at a time
// into two scratch rows each, as the level below asks for them: only the
// wanted level is ever whole in memory.
template <typename Source> class Halvings {
public:
    Halvings(const Source& source, int times) : source_(source), sizes_{sizeOf(source)} {
        for (int i = 1; i <= times; ++i)
            sizes_.push_back({(sizes_.back().width() + 1) / 2, (sizes_.back().height() + 1) / 2});
        for (int i = 1; i < times; ++i) {
            const auto width =
                static_cast<std::size_t>(sizes_[static_cast<std::size_t>(i)].width());
            scratch_.emplace_back(2 * width);
        }
    }

    QSize size() const { return sizes_.back(); }

    // Rows [first, last) of the wanted level, row y at base + y * bytesPerLine.
    void make(uchar* base, qsizetype bytesPerLine, std::size_t first, std::size_t last) {
        const int wanted = static_cast<int>(sizes_.size()) - 1;
        for (auto y = static_cast<int>(first); y < static_cast<int>(last); ++y)
            row(wanted, y, reinterpret_cast<QRgb*>(base + y * bytesPerLine));
    }

private:
    static QSize sizeOf(const Bitmap& bitmap) {
        return {static_cast<int>(bitmap.width()), static_cast<int>(bitmap.height())};
    }
    static QSize sizeOf(const QImage& image) { return image.size(); }
    const auto* sourceRow(int y) const {
        if constexpr (std::is_same_v<Source, Bitmap>)
            return source_.row(static_cast<std::uint32_t>(y));
        else
            return reinterpret_cast<const QRgb*>(source_.constScanLine(y));
    }

    // Row y of the level `level` halvings below the source, into out.
    void row(int level, int y, QRgb* out) {
        const QSize above = sizes_[static_cast<std::size_t>(level - 1)];
        const int first = 2 * y;
        const int second = std::min(first + 1, above.height() - 1);
        if (level == 1)
            return halveRows(sourceRow(first), sourceRow(second), above.width(), out);
        std::vector<QRgb>& scratch = scratch_[static_cast<std::size_t>(level - 2)];
        QRgb* a = scratch.data();
        QRgb* b = a + scratch.size() / 2;
        row(level - 1, first, a);
        if (second != first)
            row(level - 1, second, b);
        halveRows(a, second != first ? b : a, above.width(), out);
    }

    const Source& source_;
    std::vector<QSize> sizes_;               // of the source and each level below it
    std::vector<std::vector<QRgb>> scratch_; // two rows of each level in between
};

// Each half of a large picture's rows with scratch rows of its own.
template <typename Source> QImage halvedTimes(const Source& source, int times, std::size_t pixels) {
    QImage out(Halvings<Source>(source, times).size(), QImage::Format_RGB32);
    rowsOnTwoThreads(out, pixels, Cores::Two,
                     [&](uchar* base, qsizetype bytesPerLine, std::size_t first, std::size_t last) {
                         Halvings<Source>(source, times).make(base, bytesPerLine, first, last);
                     });
    return out;
}

} // namespace

QImage halved(const Bitmap& bitmap, int times) {
    return halvedTimes(bitmap, times, std::size_t{bitmap.width()} * bitmap.height());
}

QImage halved(const QImage& image, int times) {
    return halvedTimes(image, times, static_cast<std::size_t>(image.width()) * image.height());
}

QString pixelReadout(const Bitmap& picture, QPoint pixel) {
    const std::uint8_t* p =
        picture.row(static_cast<std::uint32_t>(pixel.y())) + 3 * std::size_t(pixel.x());
    const QString at = QStringLiteral("X %1  Y %2    ").arg(pixel.x()).arg(pixel.y());
    if (p[0] == p[1] && p[1] == p[2])
        return at + QString::number(p[0]);
    return at + QStringLiteral("R %1  G %2  B %3").arg(p[2]).arg(p[1]).arg(p[0]);
}

QString zoomReadout(double zoom) {
    const double percent = zoom * 100;
    return QString::number(percent, 'f', percent < 10 ? 1 : 0) + u'%';
}

// Levels 1, 2, ... of halved copies, each made when first asked for (null
// until then); level k is about 2^-k of the picture.
struct ImageView::Pyramid {
    std::vector<QImage> levels;
};

ImageView::ImageView(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
}

ImageView::~ImageView() = default;

void ImageView::setProportional(bool on) {
    if (proportional_ != on) {
        proportional_ = on;
        buildDisplayCopy();
    }
}

void ImageView::pictureChanged(Framing framing, QSize size) {
    if (framing == Framing::Fit || size != pictureSize_)
        state_ = ViewState();
    pictureSize_ = size;
    ++generation_;
    renderedFor_.reset();
    state_ = clamped(state_);
}

void ImageView::setPicture(const Picture& picture, Framing framing) {
    setPicture(picture, QImage(), framing);
}

void ImageView::setPicture(const Picture& picture, const QImage& prebuilt, Framing framing) {
    picture_ = picture;
    pictureChanged(framing, picture ? QSize(static_cast<int>(picture->width()),
                                            static_cast<int>(picture->height()))
                                    : QSize());
    pyramid_.reset();
    if (picture && !prebuilt.isNull() && prebuilt.size() == targetSize()) {
        image_ = prebuilt;
        update();
    } else {
        buildDisplayCopy();
    }
    emit hoverChanged();
}

void ImageView::showPictureOf(const ImageView& other, Framing framing) {
    picture_ = other.picture_;
    pictureChanged(framing, other.pictureSize_);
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
    if (image.cacheKey() == image_.cacheKey() && !image.isNull())
        return;
    picture_.reset();
    pictureChanged(Framing::Fit, QSize());
    pyramid_.reset();
    image_ = image;
    update();
}

QSize ImageView::displaySize(QSize own) const {
    if (!proportional_ || (own.width() <= width() && own.height() <= height()))
        return own;
    return own.scaled(size(), Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

double ImageView::fitZoom() const {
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
    const QSize shown = targetSize();
    return QSizeF(double(shown.width()) / pictureSize_.width(),
                  double(shown.height()) / pictureSize_.height());
}

void ImageView::buildDisplayCopy() {
    const Picture picture = picture_.lock();
    if (picture || pictureSize_.isEmpty())
        image_ = picture ? displayCopy(*picture, targetSize()) : QImage();
    update();
}

ViewState ImageView::clamped(ViewState state) const {
    if (pictureSize_.isEmpty() || state.zoom <= fitZoom() * (1 + 1e-9))
        return ViewState();
    state.zoom = std::min(state.zoom, kMaxZoom);
    // A picture narrower than the view stays at its left edge, as fitted.
    const auto axis = [&state](int picture, int view, int offset) {
        const int extent = static_cast<int>(std::ceil(picture * state.zoom));
        return std::clamp(offset, 0, std::max(0, extent - view));
    };
    state.offset = QPoint(axis(pictureSize_.width(), width(), state.offset.x()),
                          axis(pictureSize_.height(), height(), state.offset.y()));
    return state;
}

void ImageView::setViewState(const ViewState& state) {
    const ViewState next = clamped(state);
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
    if (state_ != before)
        emit viewChanged();
}

void ImageView::zoomTo(double zoom, QPointF anchor) {
    if (pictureSize_.isEmpty())
        return;
    const QPointF at = toPicture(anchor);
    const QPoint offset(static_cast<int>(std::lround(at.x() * zoom - anchor.x())),
                        static_cast<int>(std::lround(at.y() * zoom - anchor.y())));
    changeView({zoom, offset});
}

void ImageView::zoomIn(QPointF anchor) {
    const double now = zoom();
    for (double step : zoomSteps()) {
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
    const QPointF at = toPicture(QPointF(widgetPixel) + QPointF(0.5, 0.5));
    const QPoint pixel(static_cast<int>(std::floor(at.x())), static_cast<int>(std::floor(at.y())));
    if (pixel.x() < 0 || pixel.y() < 0 || pixel.x() >= pictureSize_.width() ||
        pixel.y() >= pictureSize_.height())
        return std::nullopt;
    return pixel;
}

std::optional<QPoint> ImageView::hoveredPixel() const {
    return mouse_ && !still_ ? pixelAt(*mouse_) : std::nullopt;
}

void ImageView::setHoldingStill(bool still) {
    if (still_ == still)
        return;
    still_ = still;
    dragFrom_.reset();
    if (!still_)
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
        int above = k - 1;
        while (above > 0 && levels[static_cast<std::size_t>(above - 1)].isNull())
            --above;
        wanted = above == 0 ? halved(picture, k)
                            : halved(levels[static_cast<std::size_t>(above - 1)], k - above);
    }
    return wanted;
}

void ImageView::render() {
    const RenderKey key{generation_, state_, size()};
    if (renderedFor_ == key)
        return;
    const Picture picture = picture_.lock();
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
        return static_cast<int>(std::floor((widget + offset + 0.5) / z));
    };
    int w = 0;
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
            out[x] = qRgb(p[2], p[1], p[0]);
        }
    }
}

// From the smallest level still at least as large as the zoom, so Qt's
// smooth scaling averages at most two by two of its pixels into one.
void ImageView::renderReduced(const Bitmap& picture) {
    const double z = state_.zoom;
    int k = 0;
    while (std::ldexp(1.0, -(k + 1)) >= z)
        ++k;
    QImage source;
    if (k == 0)
        source = QImage(picture.bits(), static_cast<int>(picture.width()),
                        static_cast<int>(picture.height()),
                        static_cast<qsizetype>(picture.bytesPerLine()), QImage::Format_BGR888);
    const QImage& from = k == 0 ? source : level(picture, k);
    const double ax = double(from.width()) / pictureSize_.width() / z;
    const double ay = double(from.height()) / pictureSize_.height() / z;
    const QPoint o = state_.offset;
    const int x0 = static_cast<int>(std::floor(o.x() * ax));
    const int y0 = static_cast<int>(std::floor(o.y() * ay));
    const int x1 = std::min(from.width(), static_cast<int>(std::ceil((o.x() + width()) * ax)));
    const int y1 = std::min(from.height(), static_cast<int>(std::ceil((o.y() + height()) * ay)));
    const QPoint at(static_cast<int>(std::lround(x0 / ax)), static_cast<int>(std::lround(y0 / ay)));
    const QSize size(static_cast<int>(std::lround(x1 / ax)) - at.x(),
                     static_cast<int>(std::lround(y1 / ay)) - at.y());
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
    if (!still_ && !pictureSize_.isEmpty() && fitted() && image_.size() != targetSize())
        buildDisplayCopy();
    const QImage* shown = &image_;
    QPoint at(0, 0);
    if (!fitted() && still_) {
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
                    out[x] = qBlue(p) > t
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
}

void ImageView::resizeEvent(QResizeEvent*) {
    state_ = clamped(state_);
}

void ImageView::wheelEvent(QWheelEvent* event) {
    if (pictureSize_.isEmpty() || still_) {
        event->ignore();
        return;
    }
    wheelAngle_ += event->angleDelta().y();
    const QPointF at = event->position();
    for (; wheelAngle_ >= 120; wheelAngle_ -= 120)
        zoomIn(at);
    for (; wheelAngle_ <= -120; wheelAngle_ += 120)
        zoomOut(at);
    event->accept();
}

void ImageView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && !pictureSize_.isEmpty() && !still_) {
        dragFrom_ = event->position().toPoint();
        setCursor(Qt::ClosedHandCursor);
    }
}

void ImageView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (dragFrom_) {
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
    if (event->button() != Qt::LeftButton || pictureSize_.isEmpty() || still_)
        return;
    if (fitted())
        zoomTo(1, event->position());
    else
        fitToView();
}

void ImageView::leaveEvent(QEvent*) {
    setHover(std::nullopt);
}

} // namespace vistrel

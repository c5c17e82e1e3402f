#include "qt_image.h"

#include <atomic>
#include <mutex>

#include <QBuffer>
#include <QImageReader>

namespace vistrel {

namespace {

// Qt refuses images whose decoded size passes a process-wide limit far
// below kMaxPixels; it is raised for one read and then put back. The limit
// is shared by every thread, so reads through Qt take turns.
class AllocationLimitRaised {
public:
    AllocationLimitRaised() : lock_(mutex()), previous_(QImageReader::allocationLimit()) {
        constexpr int needed = static_cast<int>(kMaxPixels * 8 / (1024 * 1024)) + 1;
        if (previous_ != 0 && previous_ < needed)
            QImageReader::setAllocationLimit(needed);
    }
    ~AllocationLimitRaised() { QImageReader::setAllocationLimit(previous_); }
    AllocationLimitRaised(const AllocationLimitRaised&) = delete;
    AllocationLimitRaised& operator=(const AllocationLimitRaised&) = delete;

private:
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    std::lock_guard<std::mutex> lock_;
    int previous_;
};

// The bytes of a decoded image of that size and format, rows padded as
// QImage pads them; 0 when the format is not known.
std::uint64_t decodedBytes(QSize size, QImage::Format format) noexcept {
    const std::uint64_t bits = QImage::toPixelFormat(format).bitsPerPixel();
    const std::uint64_t bytesPerLine = (std::uint64_t(size.width()) * bits + 31) / 32 * 4;
    return bytesPerLine * std::uint64_t(size.height());
}

thread_local QtMessageCapture* currentCapture = nullptr;
std::atomic<QtMessageHandler> previousHandler{nullptr};

} // namespace

// One handler for the process, installed on the first capture and never
// removed, so that a handler installed after it (which sends it on) is not
// cut out of the chain by a capture ending.
struct QtMessageRouting {
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        // Of every kind but fatal: Qt passes libpng's warnings on as information.
        if (QtMessageCapture* capture = currentCapture; capture && type != QtFatalMsg) {
            try {
                capture->messages_.append(text);
            } catch (...) { // out of memory: the message is lost, not the program
            }
            return;
        }
        if (const QtMessageHandler previous = previousHandler.load())
            previous(type, context, text);
    }
    static void install() {
        static const bool installed = [] {
            previousHandler.store(qInstallMessageHandler(&handle));
            return true;
        }();
        (void)installed;
    }
};

QtMessageCapture::QtMessageCapture() : outer_(currentCapture) {
    QtMessageRouting::install();
    currentCapture = this;
}

QtMessageCapture::~QtMessageCapture() {
    currentCapture = outer_;
}

QtDecoded decodeWithQt(const QByteArray& bytes, const char* format, bool upright) noexcept {
    try {
        AllocationLimitRaised limit;
        const QtMessageCapture dropped;
        QByteArray data = QByteArray::fromRawData(bytes.constData(), bytes.size());
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, format);
        reader.setAutoTransform(upright);
        const QSize size = reader.size();
        if (size.isValid() &&
            std::uint64_t(size.width()) * std::uint64_t(size.height()) > kMaxPixels)
            return {QImage(), LoadFailure::TooLarge};
        if (size.isValid() && decodedBytes(size, reader.imageFormat()) > kMaxQtDecodeBytes)
            return {QImage(), LoadFailure::TooLargeToDecode};
        QImage image = reader.read();
        if (image.isNull())
            return {QImage(), LoadFailure::Damaged};
        if (std::uint64_t(image.width()) * std::uint64_t(image.height()) > kMaxPixels)
            return {QImage(), LoadFailure::TooLarge};
        return {std::move(image), LoadFailure::None};
    } catch (const std::bad_alloc&) {
        return {QImage(), LoadFailure::TooLarge};
    } catch (...) {
        return {QImage(), LoadFailure::Damaged};
    }
}

PixelFormat pixelFormatOf(const QImage& image) noexcept {
    switch (image.format()) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
        return PixelFormat::Bits1;
    case QImage::Format_Indexed8:
    case QImage::Format_Grayscale8:
    case QImage::Format_Alpha8:
        return PixelFormat::Bits8;
    case QImage::Format_RGB16:
    case QImage::Format_RGB555:
    case QImage::Format_RGB444:
    case QImage::Format_Grayscale16:
        return PixelFormat::Bits16;
    case QImage::Format_RGB32:
    case QImage::Format_RGB888:
    case QImage::Format_BGR888:
    case QImage::Format_RGBX8888:
        return PixelFormat::Bits24;
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_RGBA8888:
    case QImage::Format_RGBA8888_Premultiplied:
        return PixelFormat::Bits32;
    default:
        return PixelFormat::Unknown;
    }
}

Bitmap toBitmap(const QImage& image, PixelFormat fileFormat, Cores cores) {
    const QImage rgb =
        image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32
            ? image
            : image.convertToFormat(QImage::Format_ARGB32);
    if (rgb.isNull())
        throw std::bad_alloc();
    Bitmap bitmap =
        Bitmap::forOverwrite(static_cast<std::uint32_t>(rgb.width()),
                             static_cast<std::uint32_t>(rgb.height()), fileFormat, cores);
    for (std::uint32_t y = 0; y < bitmap.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(rgb.constScanLine(static_cast<int>(y)));
        std::uint8_t* out = bitmap.row(y);
        for (std::uint32_t x = 0; x < bitmap.width(); ++x, out += 3) {
            out[0] = static_cast<std::uint8_t>(qBlue(in[x]));
            out[1] = static_cast<std::uint8_t>(qGreen(in[x]));
            out[2] = static_cast<std::uint8_t>(qRed(in[x]));
        }
    }
    return bitmap;
}

QImage viewOf(const Bitmap& bitmap) {
    return QImage(bitmap.bits(), static_cast<int>(bitmap.width()),
                  static_cast<int>(bitmap.height()), static_cast<qsizetype>(bitmap.bytesPerLine()),
                  QImage::Format_BGR888);
}

} // namespace vistrel

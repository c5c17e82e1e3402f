#include "cimg.h"

#include <new>
#include <utility>

#include "bmp.h"
#include "gray_plane.h"
#include "jpeg.h"

namespace vistrel {

namespace {

// The text from the last '.' to the end, when that '.' comes after every
// folder separator ('/', '\\') and drive colon; otherwise nothing.
QString extensionOf(const QString& name) {
    for (qsizetype i = name.size() - 1; i >= 0; --i) {
        const QChar c = name.at(i);
        if (c == u'.')
            return name.mid(i);
        if (c == u'/' || c == u'\\' || c == u':')
            break;
    }
    return {};
}

} // namespace

Cimg::~Cimg() {
    gray_.reset();
    bitmap_.reset();
}

bool Cimg::Load(QString name) {
    const QString ext = extensionOf(name);
    Decoded decoded;
    if (ext.compare(u".jpg", Qt::CaseInsensitive) == 0)
        decoded = readJpeg(name);
    else if (ext.compare(u".bmp", Qt::CaseInsensitive) == 0)
        decoded = readBmp(name);
    else
        decoded = Decoded::failed(LoadFailure::UnsupportedName);

    if (!decoded.ok()) {
        lastFailure_ = decoded.failure;
        return false;
    }
    if (!Adopt(std::move(decoded.bitmap))) {
        lastFailure_ = LoadFailure::TooLarge;
        return false;
    }
    return true;
}

bool Cimg::Adopt(Bitmap bitmap) {
    if (bitmap.isEmpty())
        return false;
    // Everything is built aside first, so a failure leaves the store as it was.
    std::unique_ptr<std::uint8_t[]> gray;
    std::unique_ptr<Bitmap> kept;
    try {
        gray.reset(new std::uint8_t[std::size_t{bitmap.width()} * bitmap.height()]);
        kept = std::make_unique<Bitmap>(std::move(bitmap));
    } catch (const std::bad_alloc&) {
        return false;
    }
    std::array<std::uint32_t, 256> hist;
    MakeGray(gray.get(), *kept);
    MakeHist(hist, gray.get(), kept->width(), kept->height());

    width_ = kept->width();
    height_ = kept->height();
    gray_ = std::move(gray);
    hist_ = hist;
    bitmap_ = std::move(kept);
    lastFailure_ = LoadFailure::None;
    return true;
}

std::uint32_t Cimg::GetHistMax() const noexcept {
    std::uint32_t max = 0;
    for (std::uint32_t count : hist_) {
        if (count > max)
            max = count;
    }
    return max;
}

void Cimg::MakeGray(std::uint8_t* buffer, const Bitmap& bitmap) {
    fillGrayPlane(bitmap, buffer);
}

void Cimg::MakeHist(std::array<std::uint32_t, 256>& hist, const std::uint8_t* buffer,
                    std::uint32_t width, std::uint32_t height) {
    hist.fill(0);
    countLevels(hist, buffer, std::size_t{width} * height);
}

QString describe(LoadFailure failure) {
    switch (failure) {
    case LoadFailure::None:
        return {};
    case LoadFailure::UnsupportedName:
        return QStringLiteral("拡張子が .bmp でも .jpg でもありません");
    case LoadFailure::CannotOpen:
        return QStringLiteral("ファイルを開けません");
    case LoadFailure::Damaged:
        return QStringLiteral("画像データが壊れているか、画像ではありません");
    case LoadFailure::TooLarge:
        return QStringLiteral("画像が大きすぎます");
    case LoadFailure::Unsupported:
        return QStringLiteral("対応していない形式です");
    }
    return {};
}

} // namespace vistrel

#include "bitmap.h"

#include <cstring>
#include <utility>

namespace vistrel {

Bitmap::Bitmap(std::uint32_t width, std::uint32_t height, PixelFormat fileFormat)
    : format_(fileFormat) {
    if (width == 0 || height == 0)
        return;
    if (std::uint64_t{width} * height > kMaxPixels)
        throw Error(QStringLiteral("画像が大きすぎます（%1 × %2 画素）").arg(width).arg(height));
    stride_ = strideFor(width);
    data_ = std::make_unique<std::uint8_t[]>(stride_ * height);
    width_ = width;
    height_ = height;
}

Bitmap::Bitmap(const Bitmap& other)
    : width_(other.width_), height_(other.height_), format_(other.format_), stride_(other.stride_) {
    if (other.data_) {
        data_.reset(new std::uint8_t[other.sizeInBytes()]);
        std::memcpy(data_.get(), other.data_.get(), other.sizeInBytes());
    }
}

Bitmap& Bitmap::operator=(const Bitmap& other) {
    if (this != &other) {
        Bitmap copy(other);
        *this = std::move(copy);
    }
    return *this;
}

Bitmap::Bitmap(Bitmap&& other) noexcept
    : width_(std::exchange(other.width_, 0)), height_(std::exchange(other.height_, 0)),
      format_(std::exchange(other.format_, PixelFormat::Unknown)),
      stride_(std::exchange(other.stride_, 0)), data_(std::move(other.data_)) {}

Bitmap& Bitmap::operator=(Bitmap&& other) noexcept {
    width_ = std::exchange(other.width_, 0);
    height_ = std::exchange(other.height_, 0);
    format_ = std::exchange(other.format_, PixelFormat::Unknown);
    stride_ = std::exchange(other.stride_, 0);
    data_ = std::move(other.data_);
    return *this;
}

bool Bitmap::samePixels(const Bitmap& other) const noexcept {
    if (width_ != other.width_ || height_ != other.height_)
        return false;
    const std::size_t used = std::size_t{width_} * 3;
    for (std::uint32_t y = 0; y < height_; ++y) {
        if (std::memcmp(row(y), other.row(y), used) != 0)
            return false;
    }
    return true;
}

} // namespace vistrel

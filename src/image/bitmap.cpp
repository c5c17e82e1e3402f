/*
 * Builds, copies, moves and compares Bitmap objects, whose pixels live in memory from
 * allocatePixelMemory. The constructors check the pixel count against kMaxPixels before allocating
 * anything, and a zero side gives an empty bitmap with no memory. Copy assignment reuses the
 * target's memory when the sizes match. A move leaves its source empty, with format Unknown.
 */
#include "bitmap.h"

#include <QCoreApplication>

#include <cstring>
#include <utility>

namespace vistrel {

// Uses Contents::Zero, so the pixels and the row padding both start at zero, which is black.
Bitmap::Bitmap(std::uint32_t width, std::uint32_t height, PixelFormat fileFormat)
    : Bitmap(width, height, fileFormat, Contents::Zero, Cores::All) {}

Bitmap Bitmap::forOverwrite(std::uint32_t width, std::uint32_t height, PixelFormat fileFormat,
                            Cores cores) {
    return Bitmap(width, height, fileFormat, Contents::Unset, cores);
}

Bitmap::Bitmap(std::uint32_t width, std::uint32_t height, PixelFormat fileFormat, Contents contents,
               Cores cores)
    : format_(fileFormat) {
    // With a zero side, no memory is allocated and width, height and stride all stay 0; only the
    // file format is kept.
    if (width == 0 || height == 0)
        return;
    // The product is taken in 64 bits so it cannot wrap. With the default limit of 2^28, a 20000 ×
    // 20000 image (400 million pixels) throws.
    if (std::uint64_t{width} * height > kMaxPixels)
        throw Error(QCoreApplication::translate("Image", "画像が大きすぎます（%1 × %2 画素）")
                        .arg(width)
                        .arg(height));
    // For example, width 5 gives 15 used bytes and a stride of 16.
    stride_ = strideFor(width);
    data_ = allocatePixelMemory(stride_ * height, contents, cores);
    width_ = width;
    height_ = height;
    const std::size_t used = std::size_t{width} * 3;
    // Unset memory is not cleared, but the padding must still be zero. With width 5 that is one
    // byte per row; when the width is a multiple of four there is none.
    if (contents == Contents::Unset && used != stride_) {
        for (std::uint32_t y = 0; y < height; ++y)
            std::memset(row(y) + used, 0, stride_ - used);
    }
}

Bitmap::Bitmap(const Bitmap& other)
    : width_(other.width_), height_(other.height_), format_(other.format_), stride_(other.stride_) {
    if (other.data_) {
        // Unset is enough here because the memcpy below overwrites every byte, padding included.
        data_ = allocatePixelMemory(other.sizeInBytes(), Contents::Unset);
        std::memcpy(data_.get(), other.data_.get(), other.sizeInBytes());
    }
}

// Into the memory this bitmap has when the sizes match, since a copy into
// touched memory is many times cheaper than one into fresh pages; otherwise
// that memory goes first, so the two never coexist.
Bitmap& Bitmap::operator=(const Bitmap& other) {
    if (this == &other)
        return *this;
    // Equal width and height imply equal stride, so the existing buffer holds exactly
    // sizeInBytes().
    if (data_ && other.data_ && width_ == other.width_ && height_ == other.height_) {
        std::memcpy(data_.get(), other.data_.get(), other.sizeInBytes());
        format_ = other.format_;
        return *this;
    }
    *this = Bitmap();
    *this = Bitmap(other);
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
    // Only the used bytes of each row are compared, not the padding. Two empty bitmaps compare
    // equal.
    const std::size_t used = std::size_t{width_} * 3;
    for (std::uint32_t y = 0; y < height_; ++y) {
        if (std::memcmp(row(y), other.row(y), used) != 0)
            return false;
    }
    return true;
}

} // namespace vistrel

#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "error.h"
#include "pixel_memory.h"

namespace vistrel {

// The pixel format an image had in its file. Pixels are always held as
// 24-bit B,G,R whatever the file held, so every operation sees true colour
// bytes; the file's own format is kept so that callers can still tell a
// 24-bit file from one that was converted.
enum class PixelFormat : std::uint8_t { Unknown, Bits1, Bits4, Bits8, Bits16, Bits24, Bits32 };

// Largest image, in pixels, that is decoded at all. Far above any camera
// (24 MP) and above the 100 MP that must load, low enough that a damaged
// header cannot ask for more memory than a desktop has.
// The fuzzers build with a lower limit, so that a small valid file that
// describes a huge picture (which may load) is not taken for a hang.
#ifdef VISTREL_MAX_PIXELS
inline constexpr std::uint64_t kMaxPixels = VISTREL_MAX_PIXELS;
#else
inline constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 28;
#endif

// Most memory a picture read through Qt (PNG, TIFF) may take as Qt decodes
// it, before it becomes 24-bit: 4 bytes a pixel of any picture within
// kMaxPixels, so every one with 8-bit samples (which Qt decodes at 4 bytes
// a pixel) passes, and at least 1 GiB, which one with 16-bit or
// floating-point samples (8 or 16 bytes a pixel) may use: a 24 MP 16-bit
// RGBA photo takes 192 MB. A small file that claims a huge 16-bit picture
// cannot ask for gigabytes.
inline constexpr std::uint64_t kMaxQtDecodeBytes = std::max(std::uint64_t{1} << 30, kMaxPixels * 4);

// A 24-bit image: top-down rows of B,G,R bytes, each row padded with zero
// bytes to a multiple of four (the BMP row layout, which QImage also
// accepts as it stands). Copies are deep; assigning one reuses the
// bitmap's memory when the sizes match.
class Bitmap {
public:
    Bitmap() noexcept = default;
    // Throws Error when the size exceeds kMaxPixels, std::bad_alloc when
    // memory runs out. Pixels start black.
    Bitmap(std::uint32_t width, std::uint32_t height, PixelFormat fileFormat = PixelFormat::Bits24);
    // The same for a caller that writes every pixel itself: the pixels
    // start unset, only the row padding is zero. cores as for
    // allocatePixelMemory.
    static Bitmap forOverwrite(std::uint32_t width, std::uint32_t height,
                               PixelFormat fileFormat = PixelFormat::Bits24,
                               Cores cores = Cores::All);
    Bitmap(const Bitmap& other);
    Bitmap& operator=(const Bitmap& other);
    Bitmap(Bitmap&& other) noexcept;
    Bitmap& operator=(Bitmap&& other) noexcept;
    ~Bitmap() = default;

    std::uint32_t width() const noexcept { return width_; }
    std::uint32_t height() const noexcept { return height_; }
    bool isEmpty() const noexcept { return width_ == 0 || height_ == 0; }
    PixelFormat pixelFormat() const noexcept { return format_; }
    void setPixelFormat(PixelFormat format) noexcept { format_ = format; }
    std::size_t bytesPerLine() const noexcept { return stride_; }

    // Row access that refuses rows outside the bitmap, as callers that
    // trust another object's idea of the size rely on.
    std::uint8_t* scanLine(std::uint32_t y) {
        if (y >= height_)
            throw ScanLineError();
        return data_.get() + y * stride_;
    }
    const std::uint8_t* scanLine(std::uint32_t y) const {
        if (y >= height_)
            throw ScanLineError();
        return data_.get() + y * stride_;
    }

    // Unchecked row access for loops that have tested y themselves.
    std::uint8_t* row(std::uint32_t y) noexcept { return data_.get() + y * stride_; }
    const std::uint8_t* row(std::uint32_t y) const noexcept { return data_.get() + y * stride_; }

    std::uint8_t* bits() noexcept { return data_.get(); }
    const std::uint8_t* bits() const noexcept { return data_.get(); }
    std::size_t sizeInBytes() const noexcept { return stride_ * height_; }

    // Same size and same pixel bytes; the file format is not compared.
    bool samePixels(const Bitmap& other) const noexcept;

    static std::size_t strideFor(std::uint32_t width) noexcept {
        return (std::size_t{width} * 3 + 3) & ~std::size_t{3};
    }

private:
    Bitmap(std::uint32_t width, std::uint32_t height, PixelFormat fileFormat, Contents contents,
           Cores cores);

    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    PixelFormat format_ = PixelFormat::Unknown;
    std::size_t stride_ = 0;
    PixelMemory data_;
};

} // namespace vistrel

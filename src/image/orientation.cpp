/*
 * Reads the orientation that an EXIF APP1 payload records, and turns a bitmap upright to match it.
 * exifOrientation checks the "Exif\0\0" signature and the TIFF byte-order mark, then walks the
 * 12-byte entries of the first IFD through TiffReader, testing bounds with has() before each read;
 * any damage yields 1. upright fills each output pixel from the source pixel it maps back to,
 * swapping width and height for orientations 5 to 8.
 */
#include "orientation.h"

#include <cstring>

namespace vistrel {

namespace {

// Reads 16- and 32-bit values in the block's byte order; u16 and u32 check no bounds, so callers
// test has() first.
class TiffReader {
public:
    TiffReader(const std::uint8_t* data, std::size_t size, bool littleEndian)
        : data_(data), size_(size), little_(littleEndian) {}

    // Offsets come from 32-bit fields, so this 64-bit sum cannot wrap.
    bool has(std::uint64_t offset, std::uint64_t n) const { return offset + n <= size_; }
    std::uint16_t u16(std::uint64_t at) const {
        const std::uint8_t* p = data_ + at;
        return little_ ? static_cast<std::uint16_t>(p[0] | p[1] << 8)
                       : static_cast<std::uint16_t>(p[0] << 8 | p[1]);
    }
    std::uint32_t u32(std::uint64_t at) const {
        const std::uint32_t a = u16(at);
        const std::uint32_t b = u16(at + 2);
        // E.g. little-endian bytes 08 00 00 00 give a = 8, b = 0 and so 8.
        return little_ ? a | b << 16 : a << 16 | b;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    bool little_;
};

constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr std::uint16_t kShortType = 3;

} // namespace

int exifOrientation(const std::uint8_t* data, std::size_t size) noexcept {
    static constexpr std::uint8_t kSignature[6] = {'E', 'x', 'i', 'f', 0, 0};
    // Needs the 8-byte TIFF header past the signature (byte order, 42, first IFD offset), so the
    // reads at offsets 0 to 7 below stay in range.
    if (data == nullptr || size < sizeof kSignature + 8 ||
        std::memcmp(data, kSignature, sizeof kSignature) != 0)
        return 1;
    const std::uint8_t* tiff = data + sizeof kSignature;
    const std::size_t tiffSize = size - sizeof kSignature;
    bool little;
    if (tiff[0] == 'I' && tiff[1] == 'I')
        little = true;
    else if (tiff[0] == 'M' && tiff[1] == 'M')
        little = false;
    else
        return 1;
    const TiffReader r(tiff, tiffSize, little);
    if (r.u16(2) != 42)
        return 1;
    const std::uint64_t ifd = r.u32(4);
    if (!r.has(ifd, 2))
        return 1;
    const std::uint16_t entries = r.u16(ifd);
    for (std::uint16_t i = 0; i < entries; ++i) {
        // Entries follow the IFD's 2-byte count; each holds tag, type, count and value.
        const std::uint64_t entry = ifd + 2 + std::uint64_t{i} * 12;
        if (!r.has(entry, 12))
            return 1;
        if (r.u16(entry) != kOrientationTag)
            continue;
        // The tag must be a single SHORT, whose value sits in the first two bytes of the value
        // field.
        if (r.u16(entry + 2) != kShortType || r.u32(entry + 4) != 1)
            return 1;
        const int value = r.u16(entry + 8);
        return value >= 1 && value <= 8 ? value : 1;
    }
    return 1;
}

Bitmap upright(Bitmap bitmap, int orientation, Cores cores) {
    if (orientation < 2 || orientation > 8 || bitmap.isEmpty())
        return bitmap;
    const std::uint32_t w = bitmap.width();
    const std::uint32_t h = bitmap.height();
    // E.g. 4000×3000 with orientation 6 gives a bitmap 3000 wide and 4000 high.
    const bool turned = orientation >= 5;
    Bitmap out = Bitmap::forOverwrite(turned ? h : w, turned ? w : h, bitmap.pixelFormat(), cores);
    for (std::uint32_t y = 0; y < out.height(); ++y) {
        std::uint8_t* to = out.row(y);
        for (std::uint32_t x = 0; x < out.width(); ++x, to += 3) {
            std::uint32_t sx = x;
            std::uint32_t sy = y;
            switch (orientation) {
            case 2:
                sx = w - 1 - x;
                break;
            case 3:
                sx = w - 1 - x;
                sy = h - 1 - y;
                break;
            case 4:
                sy = h - 1 - y;
                break;
            case 5:
                sx = y;
                sy = x;
                break;
            case 6:
                sx = y;
                // Output (0,0) takes source (0, h-1), so the bottom-left corner comes to the
                // top-left: a clockwise quarter turn.
                sy = h - 1 - x;
                break;
            case 7:
                sx = w - 1 - y;
                sy = h - 1 - x;
                break;
            case 8:
                sx = w - 1 - y;
                sy = x;
                break;
            }
            std::memcpy(to, bitmap.row(sy) + std::size_t{sx} * 3, 3);
        }
    }
    return out;
}

} // namespace vistrel

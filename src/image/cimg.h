#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include <QString>

#include "bitmap.h"
#include "decoded.h"
#include "weighted_gray.h"

namespace vistrel {

// The working image's rows as the operations write them: B,G,R bytes, row y
// at base + y * stride, and always exactly the store's width and height
// (0 x 0, base null, before the first load).
struct PixelRows {
    std::uint8_t* base = nullptr;
    std::size_t stride = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    std::uint8_t* row(std::uint32_t y) const noexcept { return base + y * stride; }
};

// The rows a change reads and the rows it writes, which are the same when
// the store changes its pixels in place. Otherwise `from` are pixels someone
// else holds, kept alive here, and `to` are the store's new pixels, unset:
// the change writes every byte of every row of them (but the padding, zero).
struct PixelsChange {
    PixelRows to;
    const std::uint8_t* fromBase = nullptr;
    std::shared_ptr<const Bitmap> source;

    const std::uint8_t* from(std::uint32_t y) const noexcept { return fromBase + y * to.stride; }
    bool inPlace() const noexcept { return fromBase == to.base; }
};

// The image store: the working bitmap, a weighted gray copy of it and the
// histogram of that copy, both as of the last load. Every pixel access is
// bounds-tested against the stored width and height, row first; the
// coordinates are unsigned, so a negative one is outside. Outside pixels
// read as 0 and ignore writes.
class Cimg {
public:
    Cimg() = default;
    ~Cimg();
    Cimg(const Cimg&) = delete;
    Cimg& operator=(const Cimg&) = delete;

    // Exchanges everything, pixels included, without copying any.
    void swap(Cimg& other) noexcept;

    // Reads a .bmp, .jpg, .jpeg, .png, .tif or .tiff file (extension in any
    // letter case) and makes it the working image. Returns whether the file was read; when it was
    // not, the store is exactly as before and lastFailure() says why. With
    // Cores::All a large picture takes a second core to its fresh memory,
    // gray copy and histogram; with One everything stays on this thread.
    bool Load(QString name, Cores cores = Cores::All);

    // Makes an already decoded bitmap the working image, as a successful
    // Load would, cores as there. Returns false, changing nothing, when the
    // bitmap is empty or the gray copy cannot be allocated.
    bool Adopt(Bitmap bitmap, Cores cores = Cores::All);

    // Whether the image's file held 24 bits per pixel.
    bool Is24Bit() const noexcept {
        return bitmap_ && bitmap_->pixelFormat() == PixelFormat::Bits24;
    }

    std::uint32_t GetWidth() const noexcept { return width_; }
    std::uint32_t GetHeight() const noexcept { return height_; }

    std::uint8_t GetR(std::uint32_t x, std::uint32_t y) const { return get(x, y, 2); }
    std::uint8_t GetG(std::uint32_t x, std::uint32_t y) const { return get(x, y, 1); }
    std::uint8_t GetB(std::uint32_t x, std::uint32_t y) const { return get(x, y, 0); }
    void SetR(std::uint32_t x, std::uint32_t y, std::uint8_t v) { set(x, y, 2, v); }
    void SetG(std::uint32_t x, std::uint32_t y, std::uint8_t v) { set(x, y, 1, v); }
    void SetB(std::uint32_t x, std::uint32_t y, std::uint8_t v) { set(x, y, 0, v); }
    void SetGray(std::uint32_t x, std::uint32_t y, std::uint8_t v) {
        if (inside(x, y)) {
            std::uint8_t* p = ownBitmap().scanLine(y) + std::size_t{x} * 3;
            p[2] = v;
            p[1] = v;
            p[0] = v;
        }
    }

    std::uint32_t GetHist(std::uint8_t level) const noexcept { return hist_[level]; }
    std::uint32_t GetHistMax() const noexcept;
    // The counts the last load made, all 256, and putting back those of a
    // load before, with the pixels it left (the gray copy stays as it is).
    using LevelCounts = std::array<std::uint32_t, 256>;
    const LevelCounts& loadedCounts() const noexcept { return hist_; }
    void setLoadedCounts(const LevelCounts& counts) noexcept { hist_ = counts; }

    // The working bitmap, to read; null before the first successful load.
    const Bitmap* bitmap() const noexcept { return bitmap_.get(); }
    // The same bitmap for others to hold, such as a view showing it. The
    // store never changes pixels someone else holds: its next change goes
    // to a copy of its own.
    std::shared_ptr<const Bitmap> sharedBitmap() const noexcept { return bitmap_; }
    // Its pixels, to change in place; copied first when someone else holds
    // them (std::bad_alloc, the store unchanged, when that copy cannot be
    // made).
    PixelRows rows() {
        if (!bitmap_)
            return {};
        Bitmap& own = ownBitmap();
        return {own.bits(), own.bytesPerLine(), width_, height_};
    }
    // Its pixels to replace, for a change that reads each pixel once and
    // writes every one: in place when the store holds them alone; else
    // into new memory, so the pixels someone else holds are read where
    // they are rather than copied first (std::bad_alloc, the store
    // unchanged, when the memory cannot be had).
    PixelsChange rowsToReplace();
    // Makes the pixels the store's own ahead of a change, as rows() does.
    // The copy goes into spare (or else the spare offered) when it is of
    // the same size and held by no one else: a picture no longer shown,
    // whose memory is already mapped.
    void Unshare(std::shared_ptr<const Bitmap> spare = nullptr);
    // A picture whose memory the next change of pixels someone else holds
    // may take, by rowsToReplace() or a copy. Returns the one offered
    // before, if no change took it: offering null takes it back.
    std::shared_ptr<const Bitmap> offerSpare(std::shared_ptr<const Bitmap> spare) noexcept {
        return std::exchange(spare_, std::move(spare));
    }

    // Makes these pixels the working image's, shared with whoever else
    // holds them until the next change copies them, and returns the pixels
    // they replace. The gray copy and histogram stay as of the last load:
    // this puts back pixels the store held before, as an undo does.
    std::shared_ptr<const Bitmap> setPixels(std::shared_ptr<const Bitmap> pixels) noexcept;

    bool inside(std::uint32_t x, std::uint32_t y) const noexcept {
        return y < height_ && x < width_;
    }

    // The weighted gray copy as of the last load, row by row without
    // padding; null before the first.
    const std::uint8_t* grayCopy() const noexcept { return gray_.get(); }

    // Why the last Load read nothing (None after a successful one).
    LoadFailure lastFailure() const noexcept { return lastFailure_; }

private:
    std::uint8_t get(std::uint32_t x, std::uint32_t y, int byte) const {
        return inside(x, y) ? bitmap_->scanLine(y)[std::size_t{x} * 3 + byte] : 0;
    }
    void set(std::uint32_t x, std::uint32_t y, int byte, std::uint8_t v) {
        if (inside(x, y))
            ownBitmap().scanLine(y)[std::size_t{x} * 3 + byte] = v;
    }
    Bitmap& ownBitmap() {
        if (bitmap_.use_count() > 1)
            Unshare();
        return *bitmap_;
    }

    // The spare given, or else the one offered, when it can take pixels of
    // the store's size; null otherwise.
    std::shared_ptr<Bitmap> takeSpare(std::shared_ptr<const Bitmap> given);
    static void MakeGray(std::uint8_t* buffer, const Bitmap& bitmap, Cores cores);
    static void MakeHist(std::array<std::uint32_t, 256>& hist, const std::uint8_t* buffer,
                         std::uint32_t width, std::uint32_t height, Cores cores);

    PixelMemory gray_;
    std::array<std::uint32_t, 256> hist_{};
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    std::shared_ptr<Bitmap> bitmap_;
    std::shared_ptr<const Bitmap> spare_;
    LoadFailure lastFailure_ = LoadFailure::None;
};

} // namespace vistrel

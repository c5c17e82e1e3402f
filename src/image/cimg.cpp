/*
 * Holds one picture as a shared bitmap, together with a gray plane of one byte per pixel and a
 * 256-level histogram of that plane, both built when a bitmap is loaded or adopted. Pixels are
 * held by shared_ptr, so before the store writes them it makes sure it is their only holder,
 * copying them when it is not, into a same-sized spare nobody else holds where one is at hand.
 * setPixels and rowsToReplace change the bitmap without rebuilding the gray plane or histogram.
 * Gray and histogram work on large pictures is split across two threads.
 */
#include "cimg.h"

#include <new>
#include <utility>

#include "gray_plane.h"
#include "image_file.h"
#include "two_threads.h"

namespace vistrel {

Cimg::~Cimg() {
    gray_.reset();
    bitmap_.reset();
}

void Cimg::swap(Cimg& other) noexcept {
    std::swap(spare_, other.spare_);
    std::swap(gray_, other.gray_);
    std::swap(hist_, other.hist_);
    std::swap(width_, other.width_);
    std::swap(height_, other.height_);
    std::swap(bitmap_, other.bitmap_);
    std::swap(lastFailure_, other.lastFailure_);
}

bool Cimg::Load(QString name, Cores cores) {
    Decoded decoded = readImage(name, cores);
    if (!decoded.ok()) {
        lastFailure_ = decoded.failure;
        return false;
    }
    // Adopt fails only on an empty bitmap or when memory runs out, and both are reported as
    // TooLarge.
    if (!Adopt(std::move(decoded.bitmap), cores)) {
        lastFailure_ = LoadFailure::TooLarge;
        return false;
    }
    return true;
}

bool Cimg::Adopt(Bitmap bitmap, Cores cores) {
    if (bitmap.isEmpty())
        return false;
    // Everything is built aside first, so a failure leaves the store as it was.
    PixelMemory gray;
    std::shared_ptr<Bitmap> kept;
    try {
        // One gray byte per pixel, with the product taken in size_t so that, say, 70000 by 70000
        // (4.9 billion) does not wrap in 32 bits.
        gray = allocatePixelMemory(std::size_t{bitmap.width()} * bitmap.height(), Contents::Unset,
                                   cores);
        kept = std::make_shared<Bitmap>(std::move(bitmap));
    } catch (const std::bad_alloc&) {
        return false;
    }
    std::array<std::uint32_t, 256> hist;
    MakeGray(gray.get(), *kept, cores);
    MakeHist(hist, gray.get(), kept->width(), kept->height(), cores);

    // Only from here on is the store itself changed, so an earlier failure leaves it as it was.
    width_ = kept->width();
    height_ = kept->height();
    gray_ = std::move(gray);
    hist_ = hist;
    bitmap_ = std::move(kept);
    lastFailure_ = LoadFailure::None;
    return true;
}

std::shared_ptr<Bitmap> Cimg::takeSpare(std::shared_ptr<const Bitmap> given) {
    // A given spare is preferred, and the stored one is dropped either way, so it is offered only
    // once.
    std::shared_ptr<const Bitmap> spare = given ? std::move(given) : std::move(spare_);
    spare_.reset();
    // Refused when it is the current bitmap, is held elsewhere too, or has another size, because a
    // copy into it must neither overwrite pixels in use nor change its size.
    if (!spare || spare == bitmap_ || spare.use_count() != 1 || spare->width() != width_ ||
        spare->height() != height_)
        return nullptr;
    // Every picture starts out as a store's own, changeable bitmap.
    return std::const_pointer_cast<Bitmap>(std::move(spare));
}

void Cimg::Unshare(std::shared_ptr<const Bitmap> spare) {
    // Nothing to copy when there is no bitmap or the store already holds it alone.
    if (!bitmap_ || bitmap_.use_count() == 1)
        return;
    std::shared_ptr<Bitmap> own = takeSpare(std::move(spare));
    if (own)
        *own = *bitmap_; // into its memory, the sizes being the same
    else
        own = std::make_shared<Bitmap>(*bitmap_);
    bitmap_ = std::move(own);
}

PixelsChange Cimg::rowsToReplace() {
    if (!bitmap_)
        return {};
    // As sole holder, the change reads and writes the same rows, and no old bitmap has to be kept
    // alive.
    if (bitmap_.use_count() == 1) {
        const PixelRows in = rows();
        return {in, in.base, nullptr};
    }
    std::shared_ptr<Bitmap> target = takeSpare(nullptr);
    if (!target)
        target =
            std::make_shared<Bitmap>(Bitmap::forOverwrite(width_, height_, bitmap_->pixelFormat()));
    // A reused spare may carry another format, so the source's format is set on every target.
    target->setPixelFormat(bitmap_->pixelFormat());
    std::shared_ptr<const Bitmap> source = std::exchange(bitmap_, std::move(target));
    // The old bitmap goes out with the change, so its pixels stay alive while they are read into
    // the new rows.
    return {rows(), source->bits(), std::move(source)};
}

std::shared_ptr<const Bitmap> Cimg::setPixels(std::shared_ptr<const Bitmap> pixels) noexcept {
    // Every picture starts out as a store's own, changeable bitmap, and
    // the store never writes pixels someone else holds.
    std::shared_ptr<const Bitmap> old = std::move(bitmap_);
    bitmap_ = std::const_pointer_cast<Bitmap>(std::move(pixels));
    // The size follows the new bitmap, or is 0 for none, while the gray plane and histogram stay
    // as they were.
    width_ = bitmap_ ? bitmap_->width() : 0;
    height_ = bitmap_ ? bitmap_->height() : 0;
    return old;
}

std::uint32_t Cimg::GetHistMax() const noexcept {
    std::uint32_t max = 0;
    for (std::uint32_t count : hist_) {
        if (count > max)
            max = count;
    }
    return max;
}

// An open waits for both steps, so a large picture takes two cores to them
// where it may.
void Cimg::MakeGray(std::uint8_t* buffer, const Bitmap& bitmap, Cores cores) {
    // The threshold is on the pixel count, though the work is split by rows.
    const bool large = std::size_t{bitmap.width()} * bitmap.height() >= kTwoThreadsFrom;
    onTwoThreads(bitmap.height(), large, cores, [&](std::size_t first, std::size_t last) {
        fillGrayPlane(bitmap, buffer, static_cast<std::uint32_t>(first),
                      static_cast<std::uint32_t>(last));
    });
}

void Cimg::MakeHist(std::array<std::uint32_t, 256>& hist, const std::uint8_t* buffer,
                    std::uint32_t width, std::uint32_t height, Cores cores) {
    const std::size_t n = std::size_t{width} * height;
    std::array<std::uint32_t, 256> firstHalf{};
    hist.fill(0);
    onTwoThreads(n, n >= kTwoThreadsFrom, cores, [&](std::size_t first, std::size_t last) {
        // The range starting at 0 counts into firstHalf and the other into hist, so two threads
        // never add to one array. When a single range covers everything, all counts land in
        // firstHalf and hist stays zero until the sum below.
        countLevels(first == 0 ? firstHalf : hist, buffer + first, last - first);
    });
    for (int level = 0; level < 256; ++level)
        hist[level] += firstHalf[level];
}

} // namespace vistrel

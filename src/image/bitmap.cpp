#include "bitmap.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include <sys/mman.h>

namespace vistrel {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Below this the heap serves; a picture of a few hundred kilobytes gains
// nothing from a mapping of its own.
constexpr std::size_t kMappedFrom = std::size_t{1} << 20;

constexpr std::size_t roundUp(std::size_t n, std::size_t to) {
    return (n + to - 1) / to * to;
}

} // namespace

void PixelMemoryRelease::operator()(std::uint8_t* p) const noexcept {
    if (mappedBytes != 0)
        ::munmap(p, mappedBytes);
    else
        delete[] p;
}

PixelMemory allocatePixelMemory(std::size_t size) {
    if (size < kMappedFrom)
        return PixelMemory(new std::uint8_t[size == 0 ? 1 : size](), PixelMemoryRelease{});
    if (size > std::numeric_limits<std::size_t>::max() / 2)
        throw std::bad_alloc();
    const std::size_t kept = roundUp(size, kHugePage);
    const std::size_t mapped = kept + kHugePage;
    void* raw = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        throw std::bad_alloc();
    // Keep the huge-page-aligned stretch and give back what lies around it.
    auto* start = static_cast<std::uint8_t*>(raw);
    const auto address = reinterpret_cast<std::uintptr_t>(start);
    const std::size_t head = roundUp(address, kHugePage) - address;
    if (head != 0)
        ::munmap(start, head);
    if (mapped - head - kept != 0)
        ::munmap(start + head + kept, mapped - head - kept);
    start += head;
    ::madvise(start, kept, MADV_HUGEPAGE); // only advice: fine if refused
    return PixelMemory(start, PixelMemoryRelease{kept});
}

Bitmap::Bitmap(std::uint32_t width, std::uint32_t height, PixelFormat fileFormat)
    : format_(fileFormat) {
    if (width == 0 || height == 0)
        return;
    if (std::uint64_t{width} * height > kMaxPixels)
        throw Error(QStringLiteral("画像が大きすぎます（%1 × %2 画素）").arg(width).arg(height));
    stride_ = strideFor(width);
    data_ = allocatePixelMemory(stride_ * height);
    width_ = width;
    height_ = height;
}

Bitmap::Bitmap(const Bitmap& other)
    : width_(other.width_), height_(other.height_), format_(other.format_), stride_(other.stride_) {
    if (other.data_) {
        data_ = allocatePixelMemory(other.sizeInBytes());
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

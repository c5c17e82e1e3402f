/*
 * Moves pictures between numpy arrays and the store's bitmaps. pixelsOf checks a Python object
 * while holding the interpreter lock and returns a Pixels view that borrows the array's bytes.
 * bitmapOf copies those bytes into a new 24-bit bitmap, swapping red and blue in each row.
 * arrayFor makes an empty array owned by pixel memory, and copyInto fills it from a bitmap. Both
 * copies go row by row through eachRow.
 */
#include "arrays.h"

#include <cstring>
#include <limits>
#include <memory>

#include <QCoreApplication>
#include <QString>

#include "image/pixel_memory.h"
#include "image/two_threads.h"
#include "swap_bytes.h"

namespace py = pybind11;

namespace vistrel::python {

namespace {

QString textOf(const py::handle& object) {
    return QString::fromStdString(py::str(object).cast<std::string>());
}

[[noreturn]] void refuse(const QString& why) {
    throw py::value_error(why.toStdString());
}

} // namespace

// The checks run in this order: not an array; wrong dtype or shape, including a height or width of
// 0; not contiguous; too large. Each refusal says what was passed instead.
Pixels pixelsOf(const py::handle& image) {
    if (!py::isinstance<py::array>(image))
        refuse(QCoreApplication::translate("Python", "画像は numpy の配列です（渡されたのは %1）")
                   .arg(textOf(py::type::of(image).attr("__name__"))));
    auto array = py::reinterpret_borrow<py::array>(image);
    const bool bytes = array.dtype().is(py::dtype::of<std::uint8_t>());
    if (!bytes || array.ndim() != 3 || array.shape(2) != 3 || array.shape(0) < 1 ||
        array.shape(1) < 1)
        refuse(QCoreApplication::translate("Python",
                                           "画像は dtype uint8、形 (高さ, 幅, 3)（高さと幅は 1 "
                                           "以上）の C 連続の配列です（渡されたのは dtype %1、形 "
                                           "%2）")
                   .arg(textOf(array.dtype()), textOf(array.attr("shape"))));
    // Slices, transposes and other strided views are refused rather than copied, because the bytes
    // are later read as packed rows of width * 3.
    if (!(array.flags() & py::array::c_style))
        refuse(QCoreApplication::translate(
            "Python", "画像は C 連続の配列です（numpy.ascontiguousarray で作れます）"));
    const auto height = static_cast<std::uint64_t>(array.shape(0));
    const auto width = static_cast<std::uint64_t>(array.shape(1));
    // Each side is first bounded by the uint32 range, which keeps width * height below 2^64, so
    // the product cannot wrap before it is compared with kMaxPixels.
    if (width > std::numeric_limits<std::uint32_t>::max() ||
        height > std::numeric_limits<std::uint32_t>::max() || width * height > kMaxPixels)
        refuse(QCoreApplication::translate("Python",
                                           "画像が大きすぎます（%1 x %2 画素、最大 %3 画素）")
                   .arg(width)
                   .arg(height)
                   .arg(kMaxPixels));
    Pixels pixels;
    pixels.data = static_cast<const std::uint8_t*>(array.data());
    pixels.width = static_cast<std::uint32_t>(width);
    pixels.height = static_cast<std::uint32_t>(height);
    // The array is moved in after its data pointer was taken. Holding it keeps that pointer valid
    // while bitmapOf reads without the lock.
    pixels.array = std::move(array);
    return pixels;
}

namespace {

// Rows from one layout to the other, a large picture in two halves at once
// when cores allows it.
template <typename Row>
void eachRow(std::uint32_t height, std::size_t pixels, Cores cores, Row&& row) {
    onTwoThreads(height, pixels >= kTwoThreadsFrom, cores,
                 [&](std::size_t first, std::size_t last) {
                     for (std::size_t y = first; y < last; ++y)
                         row(static_cast<std::uint32_t>(y));
                 });
}

} // namespace

Bitmap bitmapOf(const Pixels& pixels, Cores cores) {
    Bitmap bitmap = Bitmap::forOverwrite(pixels.width, pixels.height, PixelFormat::Bits24, cores);
    // This is the array's stride: a width of 5 gives 15 bytes a row. The bitmap's rows are padded,
    // so each side is addressed through its own row start.
    const std::size_t rowBytes = std::size_t{pixels.width} * 3;
    eachRow(pixels.height, std::size_t{pixels.width} * pixels.height, cores, [&](std::uint32_t y) {
        swapRedBlue(pixels.data + y * rowBytes, bitmap.row(y), pixels.width);
    });
    return bitmap;
}

py::array_t<std::uint8_t> arrayFor(const Bitmap& bitmap, Cores cores) {
    const auto height = static_cast<py::ssize_t>(bitmap.height());
    const auto width = static_cast<py::ssize_t>(bitmap.width());
    // Pixel memory, so that a large array let go is kept, mapped, for the
    // next picture of its size, as the store's own pictures are: writing
    // into fresh memory costs its page faults on every call.
    auto memory = std::make_unique<PixelMemory>(
        allocatePixelMemory(static_cast<std::size_t>(height * width * 3), Contents::Unset, cores));
    std::uint8_t* data = memory->get();
    // The capsule takes ownership before release(). If making the capsule throws, the unique_ptr
    // still frees the memory; after release, numpy's last reference deletes it.
    const py::capsule owner(memory.get(),
                            [](void* kept) { delete static_cast<PixelMemory*>(kept); });
    memory.release();
    // With an owner given, the array wraps data without copying, and its bytes stay unset until
    // copyInto fills them.
    return py::array_t<std::uint8_t>({height, width, py::ssize_t{3}}, data, owner);
}

void copyInto(const Bitmap& bitmap, std::uint8_t* rgb, Cores cores) {
    const std::size_t rowBytes = std::size_t{bitmap.width()} * 3;
    eachRow(
        bitmap.height(), std::size_t{bitmap.width()} * bitmap.height(), cores,
        [&](std::uint32_t y) { swapRedBlue(bitmap.row(y), rgb + y * rowBytes, bitmap.width()); });
}

} // namespace vistrel::python

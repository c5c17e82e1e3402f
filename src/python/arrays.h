#pragma once

#include <cstdint>

#include <pybind11/numpy.h>

#include "image/bitmap.h"

namespace vistrel::python {

// A picture as Python holds it: a C-contiguous uint8 array of shape
// (height, width, 3), R, G, B in each pixel, rows without padding. The
// store holds B, G, R with rows padded to four bytes, so a picture crosses
// over in one copy, which swaps the bytes on the way.
struct Pixels {
    // Keeps the caller's array alive while its bytes are read without the
    // interpreter lock.
    pybind11::array array;
    const std::uint8_t* data = nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The picture an argument holds; ValueError saying what is expected (dtype
// uint8, shape (H, W, 3), C order) for anything else, never a copy made to
// fit. Needs the interpreter lock.
Pixels pixelsOf(const pybind11::handle& image);

// The store's form of the pixels: one copy, on two threads for a large
// picture when cores allows it. Needs no lock.
Bitmap bitmapOf(const Pixels& pixels, Cores cores);

// A new array for a bitmap of this size (with the lock), and the copy of
// the bitmap's pixels into it (without it), cores as for bitmapOf.
pybind11::array_t<std::uint8_t> arrayFor(const Bitmap& bitmap, Cores cores);
void copyInto(const Bitmap& bitmap, std::uint8_t* rgb, Cores cores);

} // namespace vistrel::python

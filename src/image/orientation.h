#pragma once

#include <cstddef>
#include <cstdint>

#include "bitmap.h"

namespace vistrel {

// The EXIF orientation (1 .. 8) that an APP1 segment's payload records
// ("Exif\0\0" and a TIFF structure); 1 when it records none, or when the
// block is damaged in any way, so that a bad block never fails a load.
int exifOrientation(const std::uint8_t* data, std::size_t size) noexcept;

// The picture as a viewer shows a file with that EXIF orientation: 2 and 4
// mirror it, 3 turns it half round, 6 and 8 a quarter (clockwise,
// anticlockwise), 5 and 7 mirror it across a diagonal. Orientation 1 and
// unknown values leave it as it is. cores as for allocatePixelMemory.
// Throws std::bad_alloc.
Bitmap upright(Bitmap bitmap, int orientation, Cores cores = Cores::All);

} // namespace vistrel

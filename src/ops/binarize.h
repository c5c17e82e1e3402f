#pragma once

#include <cstdint>

#include "image/cimg.h"

namespace vistrel {

// Over the whole store: a pixel whose blue byte is above the threshold
// becomes white (255, 255, 255), every other pixel black (0, 0, 0). Only
// blue is read, so a colour image splits on its blue channel; a blue byte
// equal to the threshold gives black.
void binarize(Cimg& img, std::int32_t threshold);

} // namespace vistrel

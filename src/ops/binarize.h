#pragma once

#include <cstdint>

#include "image/cimg.h"
#include "image/two_threads.h"

namespace vistrel {

// Over the whole store: a pixel whose blue byte is above the threshold
// becomes white (255, 255, 255), every other pixel black (0, 0, 0). Only
// blue is read, so a colour image splits on its blue channel; a blue byte
// equal to the threshold gives black. A large picture goes in two halves at
// once when cores allows it.
void binarize(Cimg& img, std::int32_t threshold, Cores cores = Cores::One);

} // namespace vistrel

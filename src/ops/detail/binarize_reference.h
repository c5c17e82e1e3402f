#pragma once

#include <cstdint>

#include "ops/binarize.h"

namespace vistrel::detail {

// binarize pixel by pixel through the store's accessors; the oracle the
// fast version is tested against.
void binarizeReference(Cimg& img, std::int32_t threshold);

} // namespace vistrel::detail

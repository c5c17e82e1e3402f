#pragma once

#include <cstdint>

#include "ops/gray.h"

namespace vistrel::detail {

// convertToGray pixel by pixel through the store's accessors: slow, plain,
// and the oracle the fast version is tested against.
void convertToGrayReference(Cimg& img, std::uint32_t width, std::uint32_t height,
                            GrayMethod method);

} // namespace vistrel::detail

#pragma once

#include <cstddef>
#include <cstdint>

namespace vistrel::python {

// n pixels from in to out with their first and third bytes exchanged:
// R, G, B to B, G, R and back. in and out must not overlap.
void swapRedBlue(const std::uint8_t* in, std::uint8_t* out, std::size_t n);

} // namespace vistrel::python

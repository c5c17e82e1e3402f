#include "contour.h"
namespace vistrel {
void traceContours(Cimg&, std::uint32_t, std::uint32_t) {}
void traceContour(Cimg&, std::uint32_t, std::uint32_t, int, int, int) {}
} // namespace vistrel

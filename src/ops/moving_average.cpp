#include "moving_average.h"
namespace vistrel {
void movingAverage(Cimg&, std::uint32_t, std::uint32_t) {}
} // namespace vistrel

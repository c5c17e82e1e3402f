#include "discriminant.h"
namespace vistrel {
std::int32_t histSum(const HistogramHeights&, std::int32_t) { return 0; }
double meanBelow(const HistogramHeights&, std::int32_t) { return 0; }
double meanAbove(const HistogramHeights&, std::int32_t) { return 0; }
std::int32_t discriminantThreshold(const HistogramHeights&) { return kNoThreshold; }
} // namespace vistrel

#include "histogram.h"
namespace vistrel {
HistogramHeights histogramHeights(const Cimg&, std::int32_t) { return {}; }
} // namespace vistrel

#include "histogram.h"

namespace vistrel {} // namespace vistrel

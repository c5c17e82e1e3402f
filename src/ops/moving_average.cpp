#include "moving_average.h"

namespace vistrel {} // namespace vistrel

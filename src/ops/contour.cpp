#include "contour.h"

namespace vistrel {} // namespace vistrel

#include "thinning.h"

namespace vistrel {} // namespace vistrel

#include "discriminant.h"

namespace vistrel {} // namespace vistrel

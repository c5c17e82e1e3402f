#include "gray.h"

namespace vistrel {} // namespace vistrel

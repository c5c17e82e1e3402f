#include "binarize.h"

namespace vistrel {} // namespace vistrel

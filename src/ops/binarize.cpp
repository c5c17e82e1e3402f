#include "binarize.h"
namespace vistrel {
void binarize(Cimg&, std::int32_t) {}
} // namespace vistrel

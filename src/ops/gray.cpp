#include "gray.h"
namespace vistrel {
void convertToGray(Cimg&, std::uint32_t, std::uint32_t, GrayMethod) {}
} // namespace vistrel

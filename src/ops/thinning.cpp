#include "thinning.h"
namespace vistrel {
Thinning::Thinning(Cimg& img, std::uint32_t, std::uint32_t) : img_(img), width_(0), height_(0) {}
int Thinning::run() { return 1; }
bool Thinning::pass() { return false; }
bool Thinning::isBlack(int, int) const { return false; }
bool Thinning::isBorder(int, int) const { return false; }
bool Thinning::isNotEndPoint(int, int) const { return false; }
bool Thinning::hasUnmarkedNeighbour(int, int) const { return false; }
bool Thinning::keepsConnectivity(int, int) const { return false; }
bool Thinning::keepsWidthTwoLines(int, int) { return false; }
int Thinning::connectivityNumber(int, int) const { return 0; }
void Thinning::deleteMarked() {}
} // namespace vistrel

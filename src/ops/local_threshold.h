#pragma once

#include <cstdint>

#include "image/cimg.h"
#include "image/two_threads.h"

namespace vistrel {

// Thresholds of each pixel's own window, for pages under uneven light. The
// mean m and standard deviation s of the blue bytes in the window x window
// square centred on the pixel (the image mirrored at its edges, edge pixel
// not repeated: ... c b | a b c ... , as scikit-image pads) give
//   Sauvola: T = m (1 + k (s / 127.5 - 1))
//   Niblack: T = m - k s
// and the pixel becomes white (255, 255, 255) where its blue byte is above
// T, black (0, 0, 0) otherwise, over the whole store. m and s come from
// running sums, so the cost does not grow with the window: exact integer
// sums, then m = sum / n and s = sqrt(max(0, squares / n - m^2)) in double,
// as scikit-image's threshold_sauvola and threshold_niblack compute them.
enum class LocalMethod : std::uint8_t { Sauvola, Niblack };

inline constexpr int kMinLocalWindow = 3;
inline constexpr int kMaxLocalWindow = 255;
inline constexpr double kMinLocalK = -10;
inline constexpr double kMaxLocalK = 10;

struct LocalThreshold {
    LocalMethod method = LocalMethod::Sauvola;
    int window = 25; // odd, kMinLocalWindow to kMaxLocalWindow
    double k = 0.2;  // kMinLocalK to kMaxLocalK

    bool operator==(const LocalThreshold&) const = default;
};

// Binarises the store; the pixels someone else holds are read where they
// are. A large picture goes in two halves at once when cores allows it.
// Throws std::bad_alloc, the image unchanged, when its working rows (about
// window + 1 rows of bytes for each half) are not there.
void localThreshold(Cimg& img, const LocalThreshold& params, Cores cores = Cores::All);

} // namespace vistrel

#pragma once

#include "image/cimg.h"

namespace vistrel::detail {

// Whether every pixel the store calls inside has its bytes in the bitmap's
// rows, so that a loop may go through row pointers instead of the
// accessors. An empty store qualifies: nothing is inside it. When the test
// fails (a bitmap swapped behind the store's back) the operations fall
// back to their accessor loops, which fail as the accessors do.
inline bool rowsCoverStore(const Cimg& img) noexcept {
    if (img.GetWidth() == 0 || img.GetHeight() == 0)
        return true;
    const Bitmap* bitmap = img.bitmap();
    return bitmap && bitmap->width() >= img.GetWidth() && bitmap->height() >= img.GetHeight();
}

} // namespace vistrel::detail

#pragma once

#include <memory>

#include "image/bitmap.h"

namespace vistrel {

// The pictures the workbench shows, and the rule that lets it show its
// working image without copying it.
//
// A picture is a bitmap shared by whoever shows it; null is the empty
// picture. The right picture is usually the store's own bitmap, and the
// store changes pixels in place only where it holds them alone: a change
// to pixels anyone else holds goes to a copy first (copy on write, in
// Cimg). For the time of a change the workbench lets go of its own hold
// on the right picture, so the common case, a result replacing the result
// shown, costs no copy; and a picture no longer shown may give its memory
// to the next result.
//
// So whoever shows a picture holds it weakly (ShownPicture): holding it
// strongly would force every change into a copy. And while a command runs,
// its worker may be rewriting the pixels of the picture shown: a view then
// holds still, reading none of its pixels (no display copy, no readout, no
// zoom or pan), painting only what it has drawn already, until the command
// has ended and its result has been shown.
using Picture = std::shared_ptr<const Bitmap>;

// What a view keeps of the picture it shows, under the rule above.
class ShownPicture {
public:
    void show(const Picture& picture) noexcept { picture_ = picture; }
    void clear() noexcept { picture_.reset(); }
    // The picture shown, null once gone; its pixels may be changing while
    // the view holds still.
    Picture picture() const noexcept { return picture_.lock(); }

    void holdStill(bool still) noexcept { still_ = still; }
    bool holdingStill() const noexcept { return still_; }

private:
    std::weak_ptr<const Bitmap> picture_;
    bool still_ = false;
};

} // namespace vistrel

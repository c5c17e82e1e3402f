#include "binary.h"

#include <cstddef>

namespace vistrel::binary {

bool isBinary(const Bitmap& bitmap) noexcept {
    const std::size_t bytes = std::size_t{bitmap.width()} * 3;
    for (std::uint32_t y = 0; y < bitmap.height(); ++y) {
        const std::uint8_t* row = bitmap.row(y);
        // Branch-free over the row, so that the compiler can take it many
        // bytes at a time; a row decides once.
        unsigned bad = 0;
        for (std::size_t i = 0; i < bytes; i += 3) {
            const std::uint8_t b = row[i];
            bad |= static_cast<unsigned>(b != kBlack && b != kWhite) |
                   static_cast<unsigned>(row[i + 1] != b) | static_cast<unsigned>(row[i + 2] != b);
        }
        if (bad != 0)
            return false;
    }
    return true;
}

} // namespace vistrel::binary

#pragma once

#include <cstddef>

#include <QImage>

#include "image/two_threads.h"

namespace vistrel::detail {

// Runs rows(base, bytesPerLine, first, last) over the rows of image, on two
// threads at once when made from a large picture and cores allows: a new
// picture waits for it. The rows' start is taken once, since scanLine()
// would check for sharing on every row, from both threads.
template <typename Rows>
void rowsOnTwoThreads(QImage& image, std::size_t fromPixels, Cores cores, Rows&& rows) {
    uchar* const base = image.bits();
    const qsizetype bytesPerLine = image.bytesPerLine();
    onTwoThreads(
        static_cast<std::size_t>(image.height()), fromPixels >= kTwoThreadsFrom, cores,
        [&](std::size_t first, std::size_t last) { rows(base, bytesPerLine, first, last); });
}

} // namespace vistrel::detail

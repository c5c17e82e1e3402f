// Cimg::Load's promise on arbitrary files: a load that fails leaves the
// width, height, pixels, gray copy and histogram exactly as they were. The
// first byte of the input picks the extension, the rest is the file.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <QFile>
#include <QTemporaryDir>

#include "image/cimg.h"

namespace {

using vistrel::Bitmap;
using vistrel::Cimg;

// State holds everything a failed Load must leave alone: the dimensions, the 24-bit flag, each
// row's first width*3 bytes (copied row by row, so any bytes past them are not compared),
// width*height gray bytes and all 256 histogram counts; the defaulted == compares them member by
// member.
struct State {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool is24Bit = false;
    std::vector<std::uint8_t> pixels;
    std::vector<std::uint8_t> gray;
    std::vector<std::uint32_t> hist;

    explicit State(const Cimg& img) : width(img.GetWidth()), height(img.GetHeight()) {
        is24Bit = img.Is24Bit();
        const Bitmap& bitmap = *img.bitmap();
        for (std::uint32_t y = 0; y < height; ++y)
            pixels.insert(pixels.end(), bitmap.row(y), bitmap.row(y) + std::size_t{width} * 3);
        gray.assign(img.grayCopy(), img.grayCopy() + std::size_t{width} * height);
        for (int level = 0; level < 256; ++level)
            hist.push_back(img.GetHist(static_cast<std::uint8_t>(level)));
    }
    bool operator==(const State&) const = default;
};

// A 5 x 3 picture whose byte at column x of row y is 37x + 101y truncated to 8 bits, e.g. x = 2, y
// = 1 gives 175.
Bitmap knownPicture() {
    Bitmap bitmap(5, 3);
    for (std::uint32_t y = 0; y < bitmap.height(); ++y)
        for (std::uint32_t x = 0; x < bitmap.width() * 3; ++x)
            bitmap.row(y)[x] = static_cast<std::uint8_t>(37 * x + 101 * y);
    return bitmap;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    // The folder, image and snapshot outlive each input; after a successful load the known picture
    // is adopted again before the next input, so each failed load is compared against the same
    // before.
    static QTemporaryDir folder;
    static Cimg img;
    static bool holdsKnownPicture = false;
    if (!holdsKnownPicture && !img.Adopt(knownPicture()))
        __builtin_trap();
    holdsKnownPicture = true;
    static const State before(img);

    static const char* const names[] = {"in.bmp", "in.jpg", "IN.BMP", "in.JPG"};
    // data[0] % 4 picks .bmp or .jpg in lower or upper case, so both extensions reach Load in both
    // cases.
    const QString path = folder.filePath(QLatin1String(names[data[0] % 4]));
    QFile file(path);
    // A failed or short write skips the input rather than testing Load on part of it.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(reinterpret_cast<const char*>(data + 1), static_cast<qint64>(size - 1)) !=
            static_cast<qint64>(size - 1))
        return 0;
    file.close();

    // A load that succeeds must give a nonzero size and a gray copy; one that fails must leave
    // State exactly equal to before.
    if (img.Load(path)) {
        holdsKnownPicture = false;
        if (img.GetWidth() == 0 || img.GetHeight() == 0 || img.grayCopy() == nullptr)
            __builtin_trap();
    } else if (!(State(img) == before)) {
        __builtin_trap();
    }
    // The file is removed, so the folder holds only the current input.
    QFile::remove(path);
    return 0;
}

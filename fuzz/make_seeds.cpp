// Writes the seed corpus: one small file of each variant the readers know.
// Usage: make_seeds FOLDER (the fuzz folder); writes corpus/bmp,
// corpus/jpeg and corpus/load, the last with the extension byte in front.
#include <cstdio>
#include <vector>

#include <QDir>
#include <QFile>
#include <QString>

#include "image/bmp.h"
#include "support/image_files.h"
#include "support/pictures.h"

namespace {

using namespace vistrel;
using test::BmpLayout;

// A folder that cannot be made or a short write only prints a message; main still writes the rest
// and returns 0.
void save(const QString& folder, const QString& name, const QByteArray& bytes) {
    QDir().mkpath(folder);
    QFile file(QDir(folder).filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
}

// Each row has (width * bitCount + 7) / 8 bytes, e.g. 6 pixels at 4 bits give 3; byte i of row y
// is 0x5a xor (37i + 11y), truncated to char, and test::paddedRows builds the pixel data from the
// rows.
QByteArray indices(int bitCount, int width, int height) {
    std::vector<QByteArray> rows;
    const int bytesPerRow = (width * bitCount + 7) / 8;
    for (int y = 0; y < height; ++y) {
        QByteArray row;
        for (int i = 0; i < bytesPerRow; ++i)
            row.append(static_cast<char>(0x5a ^ (i * 37 + y * 11)));
        rows.push_back(row);
    }
    return test::paddedRows(rows);
}

// The palette has 2^bitCount entries capped at 16, so 1 bit gets 2 and 4 or 8 bits get 16; entry i
// is (16i, 255 - 16i, 5i), e.g. entry 3 is (48, 207, 15).
BmpLayout paletted(int bitCount, std::uint32_t compression, QByteArray pixels) {
    BmpLayout layout(6, 4, static_cast<std::uint16_t>(bitCount), std::move(pixels));
    layout.compression = compression;
    for (int i = 0; i < (1 << bitCount) && i < 16; ++i)
        layout.palette.push_back(qRgb(i * 16, 255 - i * 16, i * 5));
    return layout;
}

// Each value is truncated to one byte, for the hand-written RLE streams below.
QByteArray raw(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values)
        out.append(static_cast<char>(v));
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds FUZZ_FOLDER\n");
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    const Bitmap photo = test::randomPicture(6, 4, 1);

    std::vector<std::pair<QString, QByteArray>> bmps;
    bmps.emplace_back("rgb24.bmp", encodeBmp(photo));
    {
        // A negative height stores rows top-down; the same layout is then written bottom-up with
        // header sizes 12 and 124.
        BmpLayout layout(6, -4, 24, indices(24, 6, 4));
        bmps.emplace_back("rgb24-top-down.bmp", test::buildBmp(layout));
        layout.height = 4;
        layout.infoSize = 12;
        bmps.emplace_back("core24.bmp", test::buildBmp(layout));
        layout.infoSize = 124;
        bmps.emplace_back("v5-24.bmp", test::buildBmp(layout));
    }
    {
        BmpLayout layout(6, 4, 32, indices(32, 6, 4));
        bmps.emplace_back("rgb32.bmp", test::buildBmp(layout));
        // Compression 3 is bitfields with three masks; header size 56 then adds a fourth mask.
        layout.compression = 3;
        layout.masks = {0x00ff0000, 0x0000ff00, 0x000000ff};
        bmps.emplace_back("bitfields32.bmp", test::buildBmp(layout));
        layout.infoSize = 56;
        layout.masks.push_back(0xff000000);
        bmps.emplace_back("v3-bitfields32.bmp", test::buildBmp(layout));
    }
    {
        BmpLayout layout(6, 4, 16, indices(16, 6, 4));
        bmps.emplace_back("rgb16.bmp", test::buildBmp(layout));
        layout.compression = 3;
        // Masks of 5, 6 and 5 bits for red, green and blue.
        layout.masks = {0xf800, 0x07e0, 0x001f};
        bmps.emplace_back("bitfields16.bmp", test::buildBmp(layout));
    }
    for (int bits : {1, 4, 8})
        bmps.emplace_back(QStringLiteral("palette%1.bmp").arg(bits),
                          test::buildBmp(paletted(bits, 0, indices(bits, 6, 4))));
    {
        // An 8-bit palette behind the smaller 12 and 52 byte headers.
        BmpLayout layout = paletted(8, 0, indices(8, 6, 4));
        layout.infoSize = 12;
        bmps.emplace_back("core-palette8.bmp", test::buildBmp(layout));
        layout.infoSize = 52;
        bmps.emplace_back("v2-palette8.bmp", test::buildBmp(layout));
    }
    // RLE8: three pixels of 1, an absolute run of 4, 5, 6 with its pad byte, end of line, a delta
    // of one right and one down, two pixels of 7, end of line, end of bitmap.
    bmps.emplace_back("rle8.bmp",
                      test::buildBmp(paletted(8, 1, raw({3, 1, 0, 3, 4, 5, 6, 0, 0, 0, //
                                                         0, 2, 1, 1, 2, 7, 0, 0, 0, 1}))));
    // RLE4 with the same shape: four pixels alternating 1 and 2, an absolute run of three nibbles
    // 4, 5, 6 padded to a word, end of line, a delta, two pixels of 7, end of bitmap.
    bmps.emplace_back(
        "rle4.bmp", test::buildBmp(paletted(
                        4, 2, raw({4, 0x12, 0, 3, 0x45, 0x60, 0, 0, 0, 2, 2, 1, 2, 0x77, 0, 1}))));

    // One picture in five JPEG variants at quality 90: baseline colour, progressive, gray, CMYK
    // and YCCK.
    std::vector<std::pair<QString, QByteArray>> jpegs;
    jpegs.emplace_back("colour.jpg", test::jpegOf(photo, test::JpegModel::Colour, 90));
    jpegs.emplace_back("progressive.jpg",
                       test::jpegOf(photo, test::JpegModel::Colour, 90, /*progressive=*/true));
    jpegs.emplace_back("gray.jpg", test::jpegOf(photo, test::JpegModel::Gray, 90));
    jpegs.emplace_back("cmyk.jpg", test::jpegOf(photo, test::JpegModel::Cmyk, 90));
    jpegs.emplace_back("ycck.jpg", test::jpegOf(photo, test::JpegModel::Ycck, 90));

    // The load target's first byte picks the name: 0 ".bmp", 1 ".jpg".
    for (const auto& [name, bytes] : bmps) {
        save(root + "/corpus/bmp", name, bytes);
        // Each file goes to its decoder's corpus as it is, and to corpus/load behind its extension
        // byte.
        save(root + "/corpus/load", name, QByteArray(1, '\0') + bytes);
    }
    for (const auto& [name, bytes] : jpegs) {
        save(root + "/corpus/jpeg", name, bytes);
        save(root + "/corpus/load", name, QByteArray(1, '\1') + bytes);
    }
    return 0;
}

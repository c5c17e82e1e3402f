/*
 * Tests BMP encoding, decoding, reading and writing. encodeBmp is pinned to exact bytes and
 * round-tripped through files, with Qt's writer and reader used as a second opinion. A table of
 * hand-built variants (header sizes, bit depths, bit-field masks, palettes, run-length data) must
 * decode to a shared 3 x 2 sample picture and report its bit count. A second table of cut, damaged
 * or oversized files must fail with a given LoadFailure and an empty bitmap. The last tests cover
 * open errors, Qt's allocation limit, a 100-megapixel load and how writeBmp replaces or keeps the
 * target file.
 */
#include "image/bmp.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QtEndian>

#include <gtest/gtest.h>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif

#include "image/byte_source.h"
#include "support/image_files.h"
#include "support/pictures.h"
#include "support/temp_dir.h"

namespace vistrel {
namespace {

using test::BmpLayout;
using test::buildBmp;
using test::maxDifference;
using test::paddedRows;
using test::randomPicture;

// Each int is narrowed to one char, so byte tables can be written as plain numbers; values over
// 127 keep their bit pattern.
QByteArray bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values)
        out.append(static_cast<char>(v));
    return out;
}

// The 3 x 2 picture most variants below hold, and its colours as a palette:
// top row red, green, blue; bottom row white, black, gray.
const std::vector<QRgb> kPalette = {qRgb(255, 255, 255), qRgb(255, 0, 0), qRgb(0, 255, 0),
                                    qRgb(0, 0, 255),     qRgb(0, 0, 0),   qRgb(128, 128, 128)};
constexpr int kTopIndices[3] = {1, 2, 3};
constexpr int kBottomIndices[3] = {0, 4, 5};

// Width comes from the first row, so every row must hold at least that many colours; each pixel is
// set as red, green, blue.
Bitmap fromColours(const std::vector<std::vector<QRgb>>& rows) {
    Bitmap bitmap(static_cast<std::uint32_t>(rows[0].size()),
                  static_cast<std::uint32_t>(rows.size()));
    for (std::uint32_t y = 0; y < bitmap.height(); ++y)
        for (std::uint32_t x = 0; x < bitmap.width(); ++x)
            test::setPixel(bitmap, x, y, qRed(rows[y][x]), qGreen(rows[y][x]), qBlue(rows[y][x]));
    return bitmap;
}

// Built from the palette indices, so the true-colour and the paletted variants share one expected
// picture.
Bitmap sample() {
    std::vector<std::vector<QRgb>> rows(2);
    for (int x = 0; x < 3; ++x) {
        rows[0].push_back(kPalette[kTopIndices[x]]);
        rows[1].push_back(kPalette[kBottomIndices[x]]);
    }
    return fromColours(rows);
}

// One file row for three indices: at 8 bits the index itself, otherwise blue, green, red as BMP
// stores them, plus a fourth byte at 32 bits. Red (index 1) at 24 bits gives 0, 0, 255.
QByteArray sampleRow(const int (&indices)[3], int bitCount, int padding = 0) {
    QByteArray row;
    for (int i : indices) {
        const QRgb c = kPalette[i];
        if (bitCount == 8) {
            row.append(static_cast<char>(i));
            continue;
        }
        row.append(static_cast<char>(qBlue(c)));
        row.append(static_cast<char>(qGreen(c)));
        row.append(static_cast<char>(qRed(c)));
        if (bitCount == 32)
            row.append(static_cast<char>(padding));
    }
    return row;
}

// Keeps the top five bits of each channel: red in bits 10-14, green 5-9, blue 0-4. Gray 128 gives
// 16 in each, so 16384 + 512 + 16 = 0x4210.
std::uint16_t rgb555(QRgb c) {
    return static_cast<std::uint16_t>((qRed(c) >> 3) << 10 | (qGreen(c) >> 3) << 5 | qBlue(c) >> 3);
}

// Green keeps six bits here, so pure green 255 packs to 63 << 5 = 0x07e0, the green mask used for
// the 565 variant.
std::uint16_t rgb565(QRgb c) {
    return static_cast<std::uint16_t>((qRed(c) >> 3) << 11 | (qGreen(c) >> 2) << 5 | qBlue(c) >> 3);
}

// Each packed pixel is stored little-endian, two bytes a pixel.
QByteArray sampleRow16(const int (&indices)[3], std::uint16_t (*pack)(QRgb)) {
    QByteArray row;
    for (int i : indices) {
        char b[2];
        qToLittleEndian<quint16>(pack(kPalette[i]), b);
        row.append(b, 2);
    }
    return row;
}

// ---------------------------------------------------------------- encoding

TEST(EncodeBmp, WritesBottomUp24BitRowsPaddedWithZeros) {
    // Rows are 6 bytes padded to 8, so 16 bytes of pixels after a 54-byte header make 70; the info
    // header gives width 2, a positive height 2 (bottom-up), one plane, 24 bits, no compression
    // and an image size of 16.
    Bitmap bitmap(2, 2);
    test::setPixel(bitmap, 0, 0, 1, 2, 3);
    test::setPixel(bitmap, 1, 0, 4, 5, 6);
    test::setPixel(bitmap, 0, 1, 7, 8, 9);
    test::setPixel(bitmap, 1, 1, 10, 11, 12);
    // clang-format off
    const QByteArray expected = bytes({
        'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,             // file header
        40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0,           // info header
        0, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        9, 8, 7, 12, 11, 10, 0, 0,                                  // bottom row first
        3, 2, 1, 6, 5, 4, 0, 0,
    });
    // clang-format on
    EXPECT_EQ(encodeBmp(bitmap), expected);
}

// No header either: an empty bitmap encodes to nothing.
TEST(EncodeBmp, EmptyBitmapGivesNoBytes) {
    EXPECT_TRUE(encodeBmp(Bitmap()).isEmpty());
}

class BmpWidths : public ::testing::TestWithParam<std::uint32_t> {};

// The re-encoded bytes must match the first ones exactly, so the decoder has to keep 24 bits as
// the format and read the padding without error.
TEST_P(BmpWidths, FileWrittenReadAndWrittenAgainKeepsItsBytes) {
    test::TempDir dir;
    const Bitmap original = randomPicture(GetParam(), 3, GetParam());
    const QByteArray encoded = encodeBmp(original);
    test::writeFile(dir.file("round.bmp"), encoded);

    const Decoded decoded = readBmp(dir.file("round.bmp"));
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded.bitmap.pixelFormat(), PixelFormat::Bits24);
    EXPECT_TRUE(decoded.bitmap.samePixels(original));
    EXPECT_EQ(encodeBmp(decoded.bitmap), encoded);
}

TEST_P(BmpWidths, FileWrittenByQtGivesThePixelsQtWrote) {
    const int width = static_cast<int>(GetParam());
    // The alpha byte is forced to 0xff so that image.pixel compares equal to the opaque qRgb built
    // from the decoded bytes.
    QImage image(width, 3, QImage::Format_RGB32);
    std::mt19937 random(7 + GetParam());
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, static_cast<QRgb>(random()) | 0xff000000u);
    QByteArray file;
    QBuffer buffer(&file);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(QImageWriter(&buffer, "bmp").write(image));

    const Decoded decoded = decodeBmp(file);
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded.bitmap.pixelFormat(), PixelFormat::Bits24);
    ASSERT_EQ(decoded.bitmap.width(), GetParam());
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < width; ++x) {
            // Decoded rows hold blue, green, red at x * 3, hence the reversed order handed to
            // qRgb.
            const std::uint8_t* p = decoded.bitmap.row(y) + x * 3;
            EXPECT_EQ(qRgb(p[2], p[1], p[0]), image.pixel(x, y)) << "at " << x << ", " << y;
        }
}

// The own 24-bit path against Qt's reader as the oracle, both row orders.
TEST_P(BmpWidths, OwnPathAgreesWithQtsReader) {
    // The top-down copy sets the height at offset 22 to -4 and then rewrites the rows in bitmap
    // order, top first, at offset 54; this works because the file's row stride equals
    // bytesPerLine, as in the 2 x 2 example above.
    const Bitmap original = randomPicture(GetParam(), 4, 100 + GetParam());
    QByteArray topDown = encodeBmp(original);
    qToLittleEndian<qint32>(-4, topDown.data() + 22);
    const std::size_t stride = original.bytesPerLine();
    for (std::uint32_t y = 0; y < 4; ++y)
        std::memcpy(topDown.data() + 54 + y * stride, original.row(y), stride);

    // Both row orders are decoded and compared with Qt pixel by pixel; the first mismatch ends the
    // test.
    for (const QByteArray& file : {encodeBmp(original), topDown}) {
        const Decoded decoded = decodeBmp(file);
        ASSERT_TRUE(decoded.ok());
        QBuffer buffer;
        buffer.setData(file);
        const QImage oracle = QImageReader(&buffer, "bmp").read();
        ASSERT_FALSE(oracle.isNull());
        for (int y = 0; y < oracle.height(); ++y)
            for (int x = 0; x < oracle.width(); ++x) {
                const std::uint8_t* p = decoded.bitmap.row(y) + x * 3;
                ASSERT_EQ(qRgb(p[2], p[1], p[0]), oracle.pixel(x, y)) << x << ", " << y;
            }
    }
}

// Widths 1 to 5 give 3, 6, 9, 12 and 15 bytes of pixels a row, so each amount of padding from 0 to
// 3 occurs.
INSTANTIATE_TEST_SUITE_P(OddAndEven, BmpWidths, ::testing::Values(1u, 2u, 3u, 4u, 5u));

// ---------------------------------------------------------------- variants

struct Variant {
    // One row of the decoding table: the name becomes the test name, file builds the bytes, format
    // is the bit count the decoder must report, and expected builds the picture to compare
    // against.
    std::string name;
    std::function<QByteArray()> file;
    PixelFormat format;
    std::function<Bitmap()> expected;
    int tolerance = 0; // for 5- and 6-bit channels, which readers widen differently
};

// Lets gtest print the variant's name instead of its function objects.
void PrintTo(const Variant& v, std::ostream* os) {
    *os << v.name;
}

// A 3 x 2 layout with the six-colour palette, so the indices written by sampleRow(8) pick the
// sample's colours.
BmpLayout paletted(int bitCount, std::uint32_t compression, QByteArray pixels) {
    BmpLayout layout(3, 2, static_cast<std::uint16_t>(bitCount), std::move(pixels));
    layout.compression = compression;
    layout.palette = kPalette;
    return layout;
}

// Bottom-up files store the bottom row first; topDown puts the top row first for negative-height
// files.
QByteArray sampleRows(int bitCount, bool topDown = false, int padding = 0) {
    QByteArray top = sampleRow(kTopIndices, bitCount, padding);
    QByteArray bottom = sampleRow(kBottomIndices, bitCount, padding);
    return topDown ? paddedRows({top, bottom}) : paddedRows({bottom, top});
}

QByteArray sampleRows16(std::uint16_t (*pack)(QRgb)) {
    return paddedRows({sampleRow16(kBottomIndices, pack), sampleRow16(kTopIndices, pack)});
}

// Only the declared info-header size changes; the variants use 12, 52, 56 and 124.
QByteArray withInfoSize(BmpLayout layout, std::uint32_t infoSize) {
    layout.infoSize = infoSize;
    return buildBmp(layout);
}

QByteArray withMasks(BmpLayout layout, std::vector<std::uint32_t> masks) {
    // Compression 3 declares bit-field masks, given here as red, green, blue and, where present,
    // alpha.
    layout.compression = 3;
    layout.masks = std::move(masks);
    return buildBmp(layout);
}

// Also the base for most header edits in the refusal table.
QByteArray palette8File() {
    return buildBmp(paletted(8, 0, sampleRows(8)));
}

// Compression 1: escape 0, 3 starts an absolute run of indices 0, 4, 5 (the bottom row) with one
// pad byte to keep the run even; 0, 0 ends the line; count-index pairs 1,1 1,2 1,3 draw the top
// row; 0, 1 ends the bitmap.
QByteArray rle8File() {
    return buildBmp(paletted(8, 1,
                             bytes({0, 3, 0, 4, 5, 0, // absolute run, padded
                                    0, 0,             // end of line
                                    1, 1, 1, 2, 1, 3, // encoded runs
                                    0, 0, 0, 1})));
}

std::vector<Variant> variants() {
    std::vector<Variant> v;
    // A negative height marks top-down storage.
    v.push_back({"TopDown24", [] { return buildBmp(BmpLayout(3, -2, 24, sampleRows(24, true))); },
                 PixelFormat::Bits24, sample});
    v.push_back({"V5Header24",
                 [] { return withInfoSize(BmpLayout(3, 2, 24, sampleRows(24)), 124); },
                 PixelFormat::Bits24, sample});
    v.push_back({"Os2Core24", [] { return withInfoSize(BmpLayout(3, 2, 24, sampleRows(24)), 12); },
                 PixelFormat::Bits24, sample});
    // The unused fourth byte of each pixel holds 0x5a, which must not reach the colours.
    v.push_back({"Rgb32", [] { return buildBmp(BmpLayout(3, 2, 32, sampleRows(32, false, 0x5a))); },
                 PixelFormat::Bits32, sample});
    v.push_back(
        {"BitFields32RedInLowByte",
         [] {
             // Stored R, G, B, 0: the masks, not the usual order, place the channels.
             QByteArray pixels = sampleRows(32);
             // Swapping bytes 0 and 2 turns blue, green, red, pad into red, green, blue, pad.
             for (qsizetype i = 0; i < pixels.size(); i += 4)
                 std::swap(pixels[i], pixels[i + 2]);
             return withMasks(BmpLayout(3, 2, 32, pixels), {0x000000ff, 0x0000ff00, 0x00ff0000});
         },
         PixelFormat::Bits32, sample});
    // A 56-byte header, with an alpha mask as the fourth of the masks.
    v.push_back({"V3Header32WithMasksInside",
                 [] {
                     BmpLayout layout(3, 2, 32, sampleRows(32));
                     layout.infoSize = 56;
                     return withMasks(layout, {0x00ff0000, 0x0000ff00, 0x000000ff, 0xff000000});
                 },
                 PixelFormat::Bits32, sample});
    v.push_back({"V2Header16",
                 [] { return withInfoSize(BmpLayout(3, 2, 16, sampleRows16(rgb555)), 52); },
                 PixelFormat::Bits16, sample, 8});
    // Pad bytes of 0xff under the alpha mask make every pixel fully opaque.
    v.push_back({"V5Header32WithMasks",
                 [] {
                     BmpLayout layout(3, 2, 32, sampleRows(32, false, 0xff));
                     layout.infoSize = 124;
                     return withMasks(layout, {0x00ff0000, 0x0000ff00, 0x000000ff, 0xff000000});
                 },
                 PixelFormat::Bits32, sample});
    // No masks and no bit-field compression, so the 16-bit data must be read as 5-5-5.
    v.push_back({"Rgb16", [] { return buildBmp(BmpLayout(3, 2, 16, sampleRows16(rgb555))); },
                 PixelFormat::Bits16, sample, 8});
    v.push_back(
        {"BitFields16As565",
         [] {
             return withMasks(BmpLayout(3, 2, 16, sampleRows16(rgb565)), {0xf800, 0x07e0, 0x001f});
         },
         PixelFormat::Bits16, sample, 8});
    v.push_back({"Palette8", palette8File, PixelFormat::Bits8, sample});
    // Both header sizes are tried with plain and with run-length palette data.
    for (std::uint32_t infoSize : {52u, 56u}) {
        v.push_back({"V" + std::to_string(infoSize) + "HeaderPalette8",
                     [infoSize] { return withInfoSize(paletted(8, 0, sampleRows(8)), infoSize); },
                     PixelFormat::Bits8, sample});
        v.push_back({"V" + std::to_string(infoSize) + "HeaderRle8",
                     [infoSize] {
                         // Skips the 14-byte file header, the 40-byte info header and the six
                         // four-byte palette entries, keeping only the run data to wrap in another
                         // header.
                         BmpLayout layout = paletted(8, 1, rle8File().mid(14 + 40 + 6 * 4));
                         return withInfoSize(layout, infoSize);
                     },
                     PixelFormat::Bits8, sample});
    }
    v.push_back({"Os2CorePalette8",
                 [] {
                     BmpLayout layout = paletted(8, 0, sampleRows(8));
                     layout.infoSize = 12;
                     // A 256-entry palette, filled with a colour no pixel uses.
                     layout.palette.resize(256, qRgb(9, 9, 9));
                     return buildBmp(layout);
                 },
                 PixelFormat::Bits8, sample});
    v.push_back({"Palette4",
                 [] {
                     // Two pixels a byte, high nibble first: 0x04, 0x50 give indices 0, 4, 5 for
                     // the bottom row and 0x12, 0x30 give 1, 2, 3 for the top; the last nibble is
                     // unused.
                     return buildBmp(
                         paletted(4, 0, paddedRows({bytes({0x04, 0x50}), bytes({0x12, 0x30})})));
                 },
                 PixelFormat::Bits4, sample});
    v.push_back(
        {"Palette1",
         [] {
             // 10 pixels wide: two bytes a row, the second one only partly used.
             BmpLayout layout(
                 10, 2, 1,
                 paddedRows({bytes({0b11110000, 0b01000000}), bytes({0b10101010, 0b10000000})}));
             // Index 0 is red and 1 is blue, high bit first: the stored bottom row 1111000001
             // reads blue four times, red five times, blue once.
             layout.palette = {qRgb(200, 10, 10), qRgb(10, 10, 200)};
             return buildBmp(layout);
         },
         PixelFormat::Bits1,
         [] {
             const QRgb r = qRgb(200, 10, 10), b = qRgb(10, 10, 200);
             return fromColours({{b, r, b, r, b, r, b, r, b, r}, {b, b, b, b, r, r, r, r, r, b}});
         }});
    v.push_back({"Rle8", rle8File, PixelFormat::Bits8, sample});
    v.push_back({"Rle4",
                 [] {
                     // Compression 2: an absolute run of three nibbles gives 0, 4, 5; the pair 2,
                     // 0x12 draws two pixels alternating 1 and 2; and 1, 0x30 draws one pixel of
                     // 3.
                     return buildBmp(paletted(4, 2,
                                              bytes({0, 3, 0x04, 0x50, // absolute run
                                                     0, 0,             // end of line
                                                     2, 0x12, 1, 0x30, // encoded runs
                                                     0, 0, 0, 1})));
                 },
                 PixelFormat::Bits4, sample});
    // After two red pixels x is 2; the delta 0, 2, 1, 1 moves one right and one up to x 3 of the
    // top row, where one blue pixel goes. Every pixel skipped takes index 0, white.
    v.push_back({"Rle8DeltaSkipsToColourZero",
                 [] {
                     BmpLayout layout = paletted(8, 1,
                                                 bytes({2, 1,       // two red
                                                        0, 2, 1, 1, // one right, one up
                                                        1, 3,       // one blue
                                                        0, 1}));
                     // Widened after paletted, which builds 3 x 2, so the delta has a fourth
                     // column to land in.
                     layout.width = 4;
                     return buildBmp(layout);
                 },
                 PixelFormat::Bits8,
                 [] {
                     const QRgb w = kPalette[0], r = kPalette[1], b = kPalette[3];
                     return fromColours({{w, w, w, b}, {r, r, w, w}});
                 }});
    return v;
}

class BmpVariants : public ::testing::TestWithParam<Variant> {};

TEST_P(BmpVariants, LoadAsTrueColourAndKeepTheirBitCount) {
    // On failure the reason is printed through describe before the remaining checks are skipped.
    const Decoded decoded = decodeBmp(GetParam().file());
    ASSERT_TRUE(decoded.ok()) << describe(decoded.failure).toStdString();
    EXPECT_EQ(decoded.bitmap.pixelFormat(), GetParam().format);
    EXPECT_LE(maxDifference(decoded.bitmap, GetParam().expected()), GetParam().tolerance);
}

// The generator names each instance after its variant.
INSTANTIATE_TEST_SUITE_P(Bmp, BmpVariants, ::testing::ValuesIn(variants()),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------- refusals

struct Refusal {
    std::string name;
    std::function<QByteArray()> file;
    // The reason the decoder must give for this file.
    LoadFailure failure;
};

void PrintTo(const Refusal& r, std::ostream* os) {
    *os << r.name;
}

QByteArray fixture(const char* name) {
    // VISTREL_FIXTURES supplies the folder of the fixture files.
    return test::readFile(QStringLiteral(VISTREL_FIXTURES "/") + QLatin1String(name));
}

QByteArray withHeaderField(QByteArray file, int offset, std::int32_t value) {
    // Overwrites four bytes in place: offset 18 is the width, 22 the height, 28 the bit count
    // (with the low half of compression, zero in these files), 30 the compression and 46 the
    // number of palette colours.
    qToLittleEndian<qint32>(value, file.data() + offset);
    return file;
}

std::vector<Refusal> refusals() {
    // A negative keep counts from the end: -10 drops the last ten bytes, while 30 keeps only the
    // first 30.
    const auto cut = [](QByteArray (*make)(), qsizetype keep) {
        return [make, keep] {
            const QByteArray file = make();
            return file.left(keep < 0 ? file.size() + keep : keep);
        };
    };
    // Static so that the capture-free lambdas below can call it; the unary plus turns these
    // lambdas into the function pointers cut takes. A 7 x 5 picture has 21-byte rows padded to 24,
    // so cutting one byte ends inside the last padding.
    static const auto rgb24 = [] { return encodeBmp(randomPicture(7, 5, 1)); };
    const auto rgb32 = [] { return buildBmp(BmpLayout(3, 2, 32, sampleRows(32))); };
    // Forty 1-bit pixels are 5 bytes padded to 8 a row, so eight rows need 64 bytes.
    const auto palette1 = [] {
        BmpLayout layout(40, 8, 1, QByteArray(64, '\x55'));
        layout.palette = {qRgb(0, 0, 0), qRgb(255, 255, 255)};
        return buildBmp(layout);
    };
    // 14 + 40 + 10 ends inside the 24 palette bytes; 14 + 40 + 6 * 4 + 4 stops after the first two
    // of three indices of the absolute run.
    return {
        {"Rgb24CutInPixels", cut(+rgb24, -10), LoadFailure::Damaged},
        {"Rgb24CutInLastRowPadding", cut(+rgb24, -1), LoadFailure::Damaged},
        {"Rgb24CutInHeader", cut(+rgb24, 30), LoadFailure::Damaged},
        {"Rgb32CutInPixels", cut(+rgb32, -5), LoadFailure::Damaged},
        {"Palette8CutInPixels", cut(palette8File, -3), LoadFailure::Damaged},
        {"Palette8CutInPalette", cut(palette8File, 14 + 40 + 10), LoadFailure::Damaged},
        {"Palette1CutInPixels", cut(+palette1, -20), LoadFailure::Damaged},
        {"Rle8WithoutItsLastRow", cut(rle8File, -10), LoadFailure::Damaged},
        {"Rle8CutInAbsoluteRun", cut(rle8File, 14 + 40 + 6 * 4 + 4), LoadFailure::Damaged},
        {"TruncatedFixture", [] { return fixture("truncated.bmp"); }, LoadFailure::Damaged},
        // A few bytes of run-length data for a 13 x 16,000,000 picture: refused
        // from the data alone, before the picture's memory is asked for.
        {"Rle8HugePictureShortData",
         [] {
             QByteArray runs;
             // Each group is a delta escape of 0 columns and 255 rows, so 60 of them cover 15,300
             // rows in 240 bytes.
             for (int i = 0; i < 60; ++i)
                 runs += bytes({0, 2, 0, 255});
             BmpLayout layout = paletted(8, 1, runs);
             layout.width = 13;
             layout.height = 16000000;
             return buildBmp(layout);
         },
         LoadFailure::Damaged},
        {"NotABmp", [] { return QByteArray("GIF89a and so on"); }, LoadFailure::Damaged},
        {"ZeroWidth", [] { return withHeaderField(palette8File(), 18, 0); }, LoadFailure::Damaged},
        {"SevenBitsPerPixel", [] { return withHeaderField(palette8File(), 28, 7); },
         LoadFailure::Damaged},
        {"PaletteOfMoreThan256Colours", [] { return withHeaderField(palette8File(), 46, 300); },
         LoadFailure::Damaged},
        {"EmbeddedPng", [] { return withHeaderField(rgb24(), 30, 5); }, LoadFailure::Unsupported},
        {"AbsurdSizeFixture", [] { return fixture("absurd-size.bmp"); }, LoadFailure::TooLarge},
        {"OneRowOverTheLimit",
         [] { return withHeaderField(withHeaderField(rgb24(), 18, 16384), 22, 16385); },
         LoadFailure::TooLarge},
        {"PaletteImageOverTheLimit",
         [] { return withHeaderField(withHeaderField(palette8File(), 18, 100000), 22, -100000); },
         LoadFailure::TooLarge},
        {"Os2CoreOverTheLimit",
         [] { return withInfoSize(BmpLayout(65535, 65535, 24, QByteArray(12, '\0')), 12); },
         LoadFailure::TooLarge},
        // Exactly the limit is allowed, so this one fails only for its missing pixels.
        {"AtTheLimitButTruncated",
         [] { return withHeaderField(withHeaderField(rgb24(), 18, 16384), 22, 16384); },
         LoadFailure::Damaged},
    };
}

class BmpRefusals : public ::testing::TestWithParam<Refusal> {};

TEST_P(BmpRefusals, FailWithTheirReason) {
    // A refusal must also leave the bitmap empty.
    const Decoded decoded = decodeBmp(GetParam().file());
    EXPECT_EQ(decoded.failure, GetParam().failure);
    EXPECT_TRUE(decoded.bitmap.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Bmp, BmpRefusals, ::testing::ValuesIn(refusals()),
                         [](const auto& info) { return info.param.name; });

TEST(ReadBmp, AFileThatCannotBeOpenedSaysWhy) {
    test::TempDir dir;
    test::writeFile(dir.file("empty.bmp"), {});
    QDir(dir.path()).mkdir("folder.bmp");
    // A path below a regular file reports Missing, the same as a name that does not exist.
    const std::pair<const char*, LoadFailure> cases[] = {
        {"missing.bmp", LoadFailure::Missing},
        {"empty.bmp", LoadFailure::Empty},
        {"folder.bmp", LoadFailure::Folder},
        {"empty.bmp/under-a-file.bmp", LoadFailure::Missing},
    };
    for (const auto& [name, failure] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(readBmp(dir.file(name)).failure, failure);
    }
    // No bytes at all count as an empty file, not as damage.
    EXPECT_EQ(decodeBmp(QByteArray()).failure, LoadFailure::Empty);
}

// Permissions do not hold for every user (not for root), so the errors of
// open(2) are checked as they come.
TEST(ReadBmp, OpenErrorsNameTheirCause) {
    // ENOTDIR maps to Missing, and EIO and ELOOP fall to the general CannotOpen.
    const std::pair<int, LoadFailure> cases[] = {
        {ENOENT, LoadFailure::Missing},      {ENOTDIR, LoadFailure::Missing},
        {EACCES, LoadFailure::NoPermission}, {EPERM, LoadFailure::NoPermission},
        {EISDIR, LoadFailure::Folder},       {EIO, LoadFailure::CannotOpen},
        {ELOOP, LoadFailure::CannotOpen},
    };
    for (const auto& [error, failure] : cases) {
        SCOPED_TRACE(error);
        EXPECT_EQ(openFailureOf(error), failure);
    }
    EXPECT_EQ(describe(LoadFailure::NoPermission), QStringLiteral("読み取りの許可がありません"));
}

TEST(ReadBmp, RestoresQtsAllocationLimit) {
    // A successful decode must leave QImageReader's process-wide limit at the value it had before.
    const int before = QImageReader::allocationLimit();
    ASSERT_TRUE(decodeBmp(palette8File()).ok());
    EXPECT_EQ(QImageReader::allocationLimit(), before);
}

// One test on purpose: the file alone is 200 MB. A 16-bit file goes through
// Qt, which decodes it at four bytes a pixel, past its default limit.
TEST(ReadBmp, LoadsOneHundredMegapixels) {
    constexpr std::uint32_t side = 10000;
    // 10,000 x 10,000 pixels at two bytes make 200,000,000 bytes of pixel data.
    QByteArray pixels(qsizetype{side} * side * 2, Qt::Uninitialized);
    QByteArray row(side * 2, Qt::Uninitialized);
    for (std::uint32_t x = 0; x < side; ++x)
        qToLittleEndian<quint16>(static_cast<quint16>((x % 32) << 10), row.data() + x * 2);
    for (std::uint32_t fileRow = 0; fileRow < side; ++fileRow) {
        char* out = pixels.data() + qsizetype{fileRow} * side * 2;
        std::memcpy(out, row.constData(), row.size());
        // The first pixel of each file row is replaced by blue = fileRow % 32, so rows can be told
        // apart after decoding.
        qToLittleEndian<quint16>(static_cast<quint16>(fileRow % 32), out); // blue marks the row
    }
    QByteArray file = buildBmp(BmpLayout(side, side, 16, std::move(pixels)));

    const Decoded decoded = decodeBmp(file);
    // Frees the 200 MB source before the checks.
    file.clear();
    ASSERT_TRUE(decoded.ok()) << describe(decoded.failure).toStdString();
    const Bitmap& bitmap = decoded.bitmap;
    ASSERT_EQ(bitmap.width(), side);
    ASSERT_EQ(bitmap.height(), side);
    EXPECT_EQ(bitmap.pixelFormat(), PixelFormat::Bits16);
    // A five-bit value scaled to 0..255, within 8: 16 gives 131 and 31 gives 255.
    const auto near = [](int widened, int fiveBit) {
        return std::abs(widened - fiveBit * 255 / 31) <= 8;
    };
    for (std::uint32_t y : {0u, 1u, 4567u, side - 1}) {
        // Bottom-up storage: the file's first row is the bitmap's last.
        const std::uint32_t fileRow = side - 1 - y;
        // Byte 0 is the blue of pixel 0; x * 3 + 2 below is the red of pixel x, sampled from x 1
        // on because pixel 0 carries the row mark.
        EXPECT_TRUE(near(bitmap.row(y)[0], fileRow % 32)) << "row " << y;
        for (std::uint32_t x : {1u, 31u, 7777u, side - 1})
            EXPECT_TRUE(near(bitmap.row(y)[x * 3 + 2], x % 32)) << x << ", " << y;
    }
}

// ---------------------------------------------------------------- writing

TEST(WriteBmp, WritesTheEncodedBytesInSlices) {
    test::TempDir dir;
    const Bitmap bitmap = randomPicture(701, 601, 3); // more than one slice of rows
    writeBmp(bitmap, dir.file("out.bmp"));
    EXPECT_EQ(test::readFile(dir.file("out.bmp")), encodeBmp(bitmap));
}

TEST(WriteBmp, ReplacesALongerFileWhole) {
    test::TempDir dir;
    // The 100,000 old bytes must not survive past the shorter new file.
    test::writeFile(dir.file("out.bmp"), QByteArray(100000, 'x'));
    const Bitmap bitmap = randomPicture(5, 3, 4);
    writeBmp(bitmap, dir.file("out.bmp"));
    EXPECT_EQ(test::readFile(dir.file("out.bmp")), encodeBmp(bitmap));
}

TEST(WriteBmp, FolderThatDoesNotExistIsNamedInTheError) {
    test::TempDir dir;
    // The folder does not exist, so creating the file fails and the message names the path.
    const QString path = dir.file("missing/out.bmp");
    try {
        writeBmp(randomPicture(2, 2, 5), path);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("ファイル %1 を作成できません（フォルダがありません）").arg(path));
    }
}

TEST(WriteBmp, EmptyBitmapIsRefusedAndTouchesNothing) {
    test::TempDir dir;
    test::writeFile(dir.file("old.bmp"), "old");
    try {
        writeBmp(Bitmap(), dir.file("old.bmp"));
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.message(), QStringLiteral("保存する画像がありません"));
    }
    // The old file keeps its three bytes after the refusal.
    EXPECT_EQ(test::readFile(dir.file("old.bmp")), "old");
}

#ifdef Q_OS_UNIX
// Runs out of room half-way by lowering the process's file size limit.
TEST(WriteBmp, FailedWriteLeavesTheOldFileAndNoLeftovers) {
    test::TempDir dir;
    const QString path = dir.file("old.bmp");
    test::writeFile(path, "old");

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 64 * 1024;
    // Ignoring SIGXFSZ makes an over-limit write fail with an error instead of ending the process.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    QString message;
    try {
        // 300 rows of 900 bytes plus the header are about 270 KB, far past the 64 KiB limit;
        // message stays empty if nothing is thrown.
        writeBmp(randomPicture(300, 300, 6), path);
    } catch (const Error& e) {
        message = e.message();
    }
    // Limit and handler are restored before the checks, so later file reads and other tests run
    // unrestricted.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(message,
              QStringLiteral("ファイル %1 に書き込めません（ファイルが大きすぎます）").arg(path));
    EXPECT_EQ(test::readFile(path), "old");
    // Only the old file may remain in the folder, so no partial output is left behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"old.bmp"});
}
#endif

} // namespace
} // namespace vistrel

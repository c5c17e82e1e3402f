/*
 * Tests decodeJpeg and readJpeg against files built in memory: gradients encoded by the test
 * helper jpegOf, files whose frame header is rewritten, cut or foreign bytes, and EXIF orientation
 * blocks spliced in after the start-of-image marker. Each parameterised suite pairs an input with
 * the outcome it wants: a pixel format and a closeness to the source, a given LoadFailure with an
 * empty bitmap, or the block layout seen once the picture is turned. frameHeader walks the marker
 * segments to find the frame header, so withFrame and the stray-bytes test can edit or insert at a
 * known offset.
 */
#include "image/jpeg.h"

#include <functional>
#include <string>
#include <vector>

#include <QtEndian>

#include <gtest/gtest.h>

#include "support/image_files.h"
#include "support/pictures.h"
#include "support/temp_dir.h"

namespace vistrel {
namespace {

using test::JpegModel;
using test::jpegOf;
using test::maxDifference;

// Smooth colours, which JPEG keeps close to the source.
Bitmap gradient(std::uint32_t width, std::uint32_t height) {
    Bitmap bitmap(width, height);
    // Each channel stays well inside 0..255, so nothing clips; for width 64, x = 63 gives red 40 +
    // 9450 / 64 = 40 + 147 = 187.
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            test::setPixel(bitmap, x, y, static_cast<std::uint8_t>(40 + x * 150 / width),
                           static_cast<std::uint8_t>(200 - y * 150 / height),
                           static_cast<std::uint8_t>(90 + (x + y) * 60 / (width + height)));
    return bitmap;
}

Bitmap grayGradient(std::uint32_t width, std::uint32_t height) {
    Bitmap bitmap(width, height);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            // All three channels get the same level, so the source is gray; for 17 x 9 the corner
            // x + y = 24 gives 30 + 4560 / 26 = 30 + 175 = 205.
            const auto level = static_cast<std::uint8_t>(30 + (x + y) * 190 / (width + height));
            test::setPixel(bitmap, x, y, level, level, level);
        }
    return bitmap;
}

struct Shape {
    std::uint32_t width;
    std::uint32_t height;
    bool progressive;
};

// GoogleTest prints a parameter through this, so a failing case shows as, say, "33x20 progressive"
// instead of raw bytes.
void PrintTo(const Shape& s, std::ostream* os) {
    *os << s.width << "x" << s.height << (s.progressive ? " progressive" : "");
}

class JpegShapes : public ::testing::TestWithParam<Shape> {};

TEST_P(JpegShapes, ColourImageDecodesCloseToItsSource) {
    const Bitmap source = gradient(GetParam().width, GetParam().height);
    const Decoded decoded =
        decodeJpeg(jpegOf(source, JpegModel::Colour, 95, GetParam().progressive));
    ASSERT_TRUE(decoded.ok()) << describe(decoded.failure).toStdString();
    EXPECT_EQ(decoded.bitmap.pixelFormat(), PixelFormat::Bits24);
    EXPECT_LE(maxDifference(decoded.bitmap, source), 4);
}

TEST_P(JpegShapes, GrayImageDecodesToGrayPixels) {
    const Bitmap source = grayGradient(GetParam().width, GetParam().height);
    const Decoded decoded = decodeJpeg(jpegOf(source, JpegModel::Gray, 95, GetParam().progressive));
    ASSERT_TRUE(decoded.ok()) << describe(decoded.failure).toStdString();
    EXPECT_EQ(decoded.bitmap.pixelFormat(), PixelFormat::Bits8);
    EXPECT_LE(maxDifference(decoded.bitmap, source), 2);
    for (std::uint32_t y = 0; y < decoded.bitmap.height(); ++y)
        for (std::uint32_t x = 0; x < decoded.bitmap.width(); ++x) {
            const std::uint8_t* p = decoded.bitmap.row(y) + x * 3;
            ASSERT_TRUE(p[0] == p[1] && p[1] == p[2]) << "at " << x << ", " << y;
        }
}

// 17 x 9 and 33 x 20 are not multiples of the 8-pixel block, and 1 x 1 is smaller than one block;
// only the last case is progressive.
INSTANTIATE_TEST_SUITE_P(Jpeg, JpegShapes,
                         ::testing::Values(Shape{1, 1, false}, Shape{17, 9, false},
                                           Shape{64, 48, false}, Shape{33, 20, true}));

// Where the frame header (SOF) starts, found by walking the marker segments.
qsizetype frameHeader(const QByteArray& jpeg) {
    // Starts at 2 to skip the two-byte start-of-image marker. Each segment is 0xff, a marker byte,
    // then a big-endian length that counts itself but not the marker, hence at + 2 + length. Stops
    // with -1 at the first byte that is not 0xff or when fewer than 4 bytes remain. 0xc0 and 0xc2
    // are the baseline and progressive frame headers.
    qsizetype at = 2;
    while (at + 4 <= jpeg.size() && static_cast<uchar>(jpeg[at]) == 0xff) {
        const auto marker = static_cast<uchar>(jpeg[at + 1]);
        if (marker == 0xc0 || marker == 0xc2)
            return at;
        at += 2 + qFromBigEndian<quint16>(jpeg.constData() + at + 2);
    }
    return -1;
}

QByteArray withFrame(std::uint8_t precision, std::uint16_t height, std::uint16_t width) {
    QByteArray jpeg = jpegOf(gradient(8, 8));
    const qsizetype at = frameHeader(jpeg);
    if (at < 0)
        return {};
    // In the frame header, after the marker and the length, byte 4 is the sample precision, bytes
    // 5 to 6 the height and 7 to 8 the width, both big-endian.
    jpeg[at + 4] = static_cast<char>(precision);
    qToBigEndian<quint16>(height, jpeg.data() + at + 5);
    qToBigEndian<quint16>(width, jpeg.data() + at + 7);
    return jpeg;
}

struct Refusal {
    std::string name;
    std::function<QByteArray()> file;
    LoadFailure failure;
};

void PrintTo(const Refusal& r, std::ostream* os) {
    *os << r.name;
}

std::vector<Refusal> refusals() {
    // A lambda, so each case builds its own fresh 64 x 64 file. CutInTheScan drops the last third,
    // CutInTheHeaders keeps only the first 100 bytes, and WithoutEndMarker drops the final two
    // bytes.
    const auto colour = [] { return jpegOf(gradient(64, 64)); };
    // TwelveBitSamples and AbsurdSize change only the frame header, so their scan still holds an 8
    // x 8 picture; AbsurdSize declares 60000 x 60000, which is 3.6 billion pixels.
    return {
        {"Cmyk", [] { return jpegOf(gradient(16, 16), JpegModel::Cmyk); },
         LoadFailure::Unsupported},
        {"Ycck", [] { return jpegOf(gradient(16, 16), JpegModel::Ycck); },
         LoadFailure::Unsupported},
        {"TwelveBitSamples", [] { return withFrame(12, 8, 8); }, LoadFailure::Unsupported},
        {"AbsurdSize", [] { return withFrame(8, 60000, 60000); }, LoadFailure::TooLarge},
        {"CutInTheScan", [colour] { return colour().chopped(colour().size() / 3); },
         LoadFailure::Damaged},
        {"CutInTheHeaders", [colour] { return colour().left(100); }, LoadFailure::Damaged},
        {"WithoutEndMarker", [colour] { return colour().chopped(2); }, LoadFailure::Damaged},
        {"RandomBytesFixture",
         [] { return test::readFile(QStringLiteral(VISTREL_FIXTURES "/random.jpg")); },
         LoadFailure::Damaged},
        {"StartOfImageThenNoise", [] { return QByteArray("\xff\xd8 no markers here"); },
         LoadFailure::Damaged},
        {"BmpFile", [] { return QByteArray("BM not a jpeg"); }, LoadFailure::Damaged},
        {"Empty", [] { return QByteArray(); }, LoadFailure::Empty},
    };
}

class JpegRefusals : public ::testing::TestWithParam<Refusal> {};

TEST_P(JpegRefusals, FailWithTheirReason) {
    const Decoded decoded = decodeJpeg(GetParam().file());
    EXPECT_EQ(decoded.failure, GetParam().failure);
    EXPECT_TRUE(decoded.bitmap.isEmpty());
}

// The case name becomes the test name, so each name must be unique and a valid identifier.
INSTANTIATE_TEST_SUITE_P(Jpeg, JpegRefusals, ::testing::ValuesIn(refusals()),
                         [](const auto& info) { return info.param.name; });

TEST(DecodeJpeg, StrayBytesBetweenSegmentsAreHarmless) {
    const QByteArray clean = jpegOf(gradient(16, 16));
    const qsizetype at = frameHeader(clean);
    ASSERT_GT(at, 0);
    QByteArray stray = clean;
    // Three zero bytes go right before the frame header's 0xff, between two segments; the result
    // must match the clean decode pixel for pixel.
    stray.insert(at, QByteArray("\x00\x00\x00", 3));

    const Decoded expected = decodeJpeg(clean);
    const Decoded decoded = decodeJpeg(stray);
    ASSERT_TRUE(decoded.ok());
    EXPECT_TRUE(decoded.bitmap.samePixels(expected.bitmap));
}

TEST(ReadJpeg, ReadsAFileAndRefusesMissingOrEmptyOnes) {
    test::TempDir dir;
    const Bitmap source = gradient(20, 10);
    test::writeFile(dir.file("photo.jpg"), jpegOf(source));
    // A missing file and an empty file must give different failures, Missing and Empty, and
    // neither counts as Damaged.
    test::writeFile(dir.file("empty.jpg"), {});

    const Decoded decoded = readJpeg(dir.file("photo.jpg"));
    ASSERT_TRUE(decoded.ok());
    EXPECT_LE(maxDifference(decoded.bitmap, source), 4);
    EXPECT_EQ(readJpeg(dir.file("missing.jpg")).failure, LoadFailure::Missing);
    EXPECT_EQ(readJpeg(dir.file("empty.jpg")).failure, LoadFailure::Empty);
}

} // namespace
} // namespace vistrel

namespace vistrel {
namespace {

// ---------------------------------------------------------------- orientation

// Six 8 x 8 blocks of plain colour, three across and two down, which JPEG
// at full colour resolution keeps almost exactly.
const char kBlocks[2][4] = {"RGB", "WKY"};

// Every letter but the five named falls through to yellow, which is what 'Y' uses.
QRgb colourOf(char letter) {
    switch (letter) {
    case 'R':
        return qRgb(220, 20, 20);
    case 'G':
        return qRgb(20, 200, 20);
    case 'B':
        return qRgb(20, 20, 220);
    case 'W':
        return qRgb(250, 250, 250);
    case 'K':
        return qRgb(5, 5, 5);
    default:
        return qRgb(230, 230, 10);
    }
}

// Pixel (x, y) takes the letter at row y / 8, column x / 8 of kBlocks, so 24 x 16 gives three
// blocks across and two down.
Bitmap blocks() {
    Bitmap bitmap(24, 16);
    for (std::uint32_t y = 0; y < 16; ++y)
        for (std::uint32_t x = 0; x < 24; ++x) {
            const QRgb c = colourOf(kBlocks[y / 8][x / 8]);
            test::setPixel(bitmap, x, y, qRed(c), qGreen(c), qBlue(c));
        }
    return bitmap;
}

// An APP1 segment holding an EXIF block with one orientation entry,
// placed right after the start-of-image marker.
QByteArray withExif(const QByteArray& jpeg, QByteArray tiff) {
    // The six-byte Exif header comes before the TIFF block. The length field counts its own two
    // bytes plus the payload but not the marker, and the segment goes right after the two-byte
    // start-of-image marker, so it is the first segment.
    QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray segment("\xff\xe1", 2);
    char length[2];
    qToBigEndian<quint16>(static_cast<quint16>(payload.size() + 2), length);
    segment.append(length, 2);
    return jpeg.left(2) + segment + payload + jpeg.mid(2);
}

// 26 bytes: an 8-byte header (byte order mark, 42, offset of the entry table), a 2-byte entry
// count, one 12-byte entry (tag, type, count, value) and 4 zero bytes for the next table's offset.
// The default offset 8 puts the table right after the header; 4000 points far past the block.
QByteArray orientationBlock(int orientation, bool bigEndian = false, quint32 ifdOffset = 8) {
    QByteArray tiff(26, '\0');
    char* p = tiff.data();
    const auto put16 = [&](int at, quint16 v) {
        bigEndian ? qToBigEndian(v, p + at) : qToLittleEndian(v, p + at);
    };
    const auto put32 = [&](int at, quint32 v) {
        bigEndian ? qToBigEndian(v, p + at) : qToLittleEndian(v, p + at);
    };
    p[0] = p[1] = bigEndian ? 'M' : 'I';
    put16(2, 42);
    put32(4, ifdOffset);
    put16(8, 1);       // one entry
    put16(10, 0x0112); // orientation
    put16(12, 3);      // SHORT
    put32(14, 1);      // one value
    // A SHORT value fills the first two of the entry's four value bytes, and the other two stay
    // zero.
    put16(18, static_cast<quint16>(orientation));
    return tiff;
}

struct Oriented {
    const char* name;
    QByteArray tiff;
    std::vector<std::string> layout; // the blocks as the picture is shown
};

void PrintTo(const Oriented& o, std::ostream* os) {
    *os << o.name;
}

class JpegOrientation : public ::testing::TestWithParam<Oriented> {};

TEST_P(JpegOrientation, PictureIsTurnedUpright) {
    const Decoded decoded = decodeJpeg(withExif(encodeJpeg(blocks(), 95), GetParam().tiff));
    ASSERT_TRUE(decoded.ok());
    const std::vector<std::string>& layout = GetParam().layout;
    // Turning the 24 x 16 picture a quarter turn gives 16 x 24: QuarterClockwise reads each
    // original column from bottom to top, so its first row is "WR".
    ASSERT_EQ(decoded.bitmap.width(), layout[0].size() * 8);
    ASSERT_EQ(decoded.bitmap.height(), layout.size() * 8);
    for (std::size_t by = 0; by < layout.size(); ++by)
        for (std::size_t bx = 0; bx < layout[by].size(); ++bx) {
            // Samples the centre pixel (4, 4) of each block, away from the block edges. Bytes are
            // stored blue, green, red, so p[2] is compared with red.
            const std::uint8_t* p = decoded.bitmap.row(by * 8 + 4) + (bx * 8 + 4) * 3;
            const QRgb want = colourOf(layout[by][bx]);
            EXPECT_NEAR(p[2], qRed(want), 6) << "block " << bx << ", " << by;
            EXPECT_NEAR(p[1], qGreen(want), 6) << "block " << bx << ", " << by;
            EXPECT_NEAR(p[0], qBlue(want), 6) << "block " << bx << ", " << by;
        }
}

// Orientation 8 reads each original column from top to bottom, starting at the last one, which
// gives "BY" first. The damaged cases use an entry table past the end of the 26 bytes, a value of
// 9, and a block cut to 12 bytes that ends inside the entry; each one leaves the picture as
// stored.
INSTANTIATE_TEST_SUITE_P(
    Exif, JpegOrientation,
    ::testing::Values(
        Oriented{"Upright", orientationBlock(1), {"RGB", "WKY"}},
        Oriented{"HalfTurn", orientationBlock(3), {"YKW", "BGR"}},
        Oriented{"QuarterClockwise", orientationBlock(6), {"WR", "KG", "YB"}},
        Oriented{"QuarterClockwiseBigEndian", orientationBlock(6, true), {"WR", "KG", "YB"}},
        Oriented{"QuarterAnticlockwise", orientationBlock(8), {"BY", "GK", "RW"}},
        // A damaged block is ignored, never a failure.
        Oriented{"EntryTableOutsideTheBlock", orientationBlock(6, false, 4000), {"RGB", "WKY"}},
        Oriented{"OrientationOutOfRange", orientationBlock(9), {"RGB", "WKY"}},
        Oriented{"CutShort", orientationBlock(6).left(12), {"RGB", "WKY"}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vistrel

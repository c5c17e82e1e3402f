/*
 * Tests Cimg, a pixel store that holds a bitmap, a gray copy with one byte per pixel and a
 * 256-level histogram of weighted gray levels, filled by Load from a file or by Adopt from a
 * bitmap. The histogram is counted when an image comes in, so later SetGray or SetR writes change
 * pixels but leave the counts alone. Bitmaps are shared by pointer: sharedBitmap hands one out,
 * the store's next write then goes to a copy of its own, and Unshare may place that copy in a
 * spare bitmap. Each failed Load is expected to report a LoadFailure and leave size, pixels, gray
 * copy and histogram as they were.
 */
#include "image/cimg.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "image/bmp.h"
#include "support/image_files.h"
#include "support/pictures.h"
#include "support/temp_dir.h"

namespace vistrel {
namespace {

using test::fill;
using test::JpegModel;
using test::jpegOf;

// Reads all 256 counts through GetHist so that tests can compare whole histograms with one
// EXPECT_EQ.
std::array<std::uint32_t, 256> histogramOf(const Cimg& img) {
    std::array<std::uint32_t, 256> hist{};
    for (int level = 0; level < 256; ++level)
        hist[level] = img.GetHist(static_cast<std::uint8_t>(level));
    return hist;
}

// ---------------------------------------------------------------- store

TEST(Cimg, StartsEmpty) {
    Cimg img;
    EXPECT_EQ(img.GetWidth(), 0u);
    EXPECT_EQ(img.GetHeight(), 0u);
    EXPECT_FALSE(img.Is24Bit());
    EXPECT_EQ(img.GetR(0, 0), 0);
    // (0,0) lies outside a 0x0 image, so this write is dropped and the histogram maximum stays 0.
    img.SetGray(0, 0, 9);
    EXPECT_EQ(img.GetHistMax(), 0u);
}

TEST(Cimg, HistogramCountsWeightedGrayLevels) {
    struct Case {
        std::uint8_t r, g, b, level;
    };
    // Each case is one pixel and the level it must be counted at, with weights 30, 59 and 11 per
    // hundred on red, green and blue, truncated: pure red gives 30*255/100 = 76, pure green 150,
    // pure blue 28, (1,1,1) gives 100/100 = 1 and (0,0,1) gives 11/100 = 0.
    for (const Case c : {Case{255, 255, 255, 255}, Case{255, 0, 0, 76}, Case{0, 255, 0, 150},
                         Case{0, 0, 255, 28}, Case{1, 1, 1, 1}, Case{0, 0, 1, 0}}) {
        SCOPED_TRACE(testing::Message() << int(c.r) << ", " << int(c.g) << ", " << int(c.b));
        Cimg img;
        fill(img, test::solid(1, 1, c.r, c.g, c.b));
        EXPECT_EQ(img.GetHist(c.level), 1u);
        EXPECT_EQ(img.GetHistMax(), 1u);
    }
}

TEST(Cimg, OnePixelImageHasOneCount) {
    Cimg img;
    fill(img, test::solid(1, 1, 10, 20, 30));
    EXPECT_EQ(img.GetWidth(), 1u);
    EXPECT_EQ(img.GetHeight(), 1u);
    std::array<std::uint32_t, 256> expected{};
    // The one pixel must be counted at the level weightedGray gives it, and every other entry must
    // stay 0.
    expected[weightedGray(10, 20, 30)] = 1;
    EXPECT_EQ(histogramOf(img), expected);
}

TEST(Cimg, AllWhiteImageHasEveryPixelAt255) {
    Cimg img;
    fill(img, test::solid(7, 5, 255, 255, 255));
    std::array<std::uint32_t, 256> expected{};
    // 7 x 5 = 35 white pixels all land at level 255, which is also the largest count.
    expected[255] = 35;
    EXPECT_EQ(histogramOf(img), expected);
    EXPECT_EQ(img.GetHistMax(), 35u);
    EXPECT_TRUE(img.Is24Bit());
}

TEST(Cimg, PixelsOutsideReadZeroAndIgnoreWrites) {
    Cimg img;
    fill(img, test::solid(3, 2, 200, 150, 100));
    const Bitmap before = *img.bitmap();
    // Casting -1 gives 4294967295, so the bounds check is tried at the top of the unsigned range
    // as well.
    const std::uint32_t minusOne = static_cast<std::uint32_t>(-1);
    // (3,0) and (0,2) sit one past the last column and the last row of the 3x2 image.
    const std::pair<std::uint32_t, std::uint32_t> outside[] = {
        {3, 0}, {0, 2}, {minusOne, 0}, {0, minusOne}};
    for (const auto& [x, y] : outside) {
        SCOPED_TRACE(testing::Message() << x << ", " << y);
        EXPECT_EQ(img.GetR(x, y), 0);
        EXPECT_EQ(img.GetG(x, y), 0);
        EXPECT_EQ(img.GetB(x, y), 0);
        img.SetGray(x, y, 7);
        img.SetR(x, y, 7);
    }
    // No write may land anywhere: the pixels match the copy taken before, and the corner (2,1)
    // still reads its red of 200.
    EXPECT_TRUE(img.bitmap()->samePixels(before));
    EXPECT_EQ(img.GetR(2, 1), 200);
}

TEST(Cimg, SetGrayWritesAllThreeBytes) {
    Cimg img;
    fill(img, test::solid(2, 2, 200, 150, 100));
    // One call stores 42 in R, G and B of that pixel, while the neighbour at (0,0) keeps its blue
    // of 100.
    img.SetGray(1, 0, 42);
    EXPECT_EQ(img.GetR(1, 0), 42);
    EXPECT_EQ(img.GetG(1, 0), 42);
    EXPECT_EQ(img.GetB(1, 0), 42);
    EXPECT_EQ(img.GetB(0, 0), 100);
}

// A view may hold the store's bitmap; the store's next change goes to a
// copy of its own, and a picture no one shows any more may take that copy.
TEST(Cimg, ChangesNeverReachABitmapSomeoneElseHolds) {
    const Bitmap original = test::randomPicture(9, 7, 3);
    // Each change is sure to alter a pixel, because ~v differs from v for every byte and XOR with
    // 0xff flips all eight bits.
    const struct {
        const char* name;
        void (*change)(Cimg&);
    } changes[] = {
        {"SetGray",
         [](Cimg& img) { img.SetGray(2, 3, static_cast<std::uint8_t>(~img.GetB(2, 3))); }},
        {"SetR", [](Cimg& img) { img.SetR(0, 0, static_cast<std::uint8_t>(~img.GetR(0, 0))); }},
        {"rows", [](Cimg& img) { img.rows().row(6)[0] ^= 0xff; }},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.name);
        Cimg img;
        fill(img, original);
        // Taking the shared bitmap gives it a holder outside the store, so the next change must
        // write into a copy.
        const std::shared_ptr<const Bitmap> held = img.sharedBitmap();
        c.change(img);
        EXPECT_TRUE(held->samePixels(original));
        EXPECT_FALSE(img.bitmap()->samePixels(original));
        // Once the store's own, its bitmap changes in place.
        const Bitmap* own = img.bitmap();
        c.change(img);
        // held still points at the old bitmap and not at the store's copy, so the second change
        // writes in place and the bitmap pointer does not move.
        EXPECT_EQ(img.bitmap(), own);
    }
}

TEST(Cimg, UnshareCopiesIntoASpareOnlyOfTheSameSizeThatNoOneHolds) {
    const Bitmap original = test::randomPicture(9, 7, 4);
    const struct {
        std::uint32_t width, height;
        bool heldElsewhere;
        bool taken;
    } cases[] = {{9, 7, false, true}, {9, 7, true, false}, {7, 9, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.width << "x" << c.height << " held " << c.heldElsewhere);
        Cimg img;
        fill(img, original);
        const std::shared_ptr<const Bitmap> shown = img.sharedBitmap();
        auto spare = std::make_shared<const Bitmap>(test::randomPicture(c.width, c.height, 5));
        const Bitmap spareBefore = *spare;
        // A non-null holder keeps a second reference to the spare after it is moved into Unshare,
        // which is what makes it held elsewhere.
        const std::shared_ptr<const Bitmap> holder = c.heldElsewhere ? spare : nullptr;
        const std::uint8_t* spareBits = spare->bits();
        img.Unshare(std::move(spare));
        if (c.taken) {
            // Taking the spare means reusing its pixel buffer, so the store's bits must be the
            // pointer read before the move.
            EXPECT_EQ(img.bitmap()->bits(), spareBits);
        }
        // In every case the store ends with a bitmap of its own, not the shown one, carrying the
        // original pixels.
        EXPECT_NE(img.bitmap(), shown.get());
        EXPECT_TRUE(img.bitmap()->samePixels(original));
        if (holder) {
            // A spare someone else holds must not be written into.
            EXPECT_TRUE(holder->samePixels(spareBefore));
        }
    }
}

// A large picture's gray copy and histogram are made on two threads at
// once; with one core, in one go. Both give the same.
TEST(Cimg, TwoThreadsGiveTheGrayCopyAndHistogramOfOneGo) {
    // 2600 x 1700 = 4,420,000 pixels; the default Adopt is compared with one forced onto
    // Cores::One.
    const Bitmap picture = test::randomPicture(2600, 1700, 7);
    Cimg twoThreads;
    ASSERT_TRUE(twoThreads.Adopt(picture));
    Cimg oneGo;
    ASSERT_TRUE(oneGo.Adopt(picture, Cores::One));
    const std::size_t n = std::size_t{picture.width()} * picture.height();
    EXPECT_TRUE(std::equal(twoThreads.grayCopy(), twoThreads.grayCopy() + n, oneGo.grayCopy()));
    EXPECT_EQ(histogramOf(twoThreads), histogramOf(oneGo));
    std::uint64_t counted = 0;
    for (int level = 0; level < 256; ++level)
        counted += twoThreads.GetHist(static_cast<std::uint8_t>(level));
    // Each pixel is counted exactly once, so the 256 counts must add up to 4,420,000.
    EXPECT_EQ(counted, n);
}

TEST(Cimg, HistogramDescribesTheImageAsLoaded) {
    Cimg img;
    // In these pictures '.' is white, as SuccessfulLoadReplacesEverything shows, and the four '.'
    // pixels make the largest count, 4.
    fill(img, test::picture({"#.+", "123", "..."}));
    const auto hist = histogramOf(img);
    const std::uint32_t max = img.GetHistMax();
    // Writing 0 over all nine pixels must change neither the histogram nor its maximum, since both
    // are counted only when the image comes in.
    for (std::uint32_t y = 0; y < img.GetHeight(); ++y)
        for (std::uint32_t x = 0; x < img.GetWidth(); ++x)
            img.SetGray(x, y, 0);
    EXPECT_EQ(histogramOf(img), hist);
    EXPECT_EQ(img.GetHistMax(), max);
    EXPECT_EQ(img.GetHistMax(), 4u);
}

// ---------------------------------------------------------------- loading

// Which reader a name goes to: the extension is the text from the last of
// '.', '/', '\' and ':' when that is a dot. The files do not exist, so a
// name that is read fails as missing and one that is not is refused by
// name.
TEST(CimgLoad, ExtensionChoosesTheReader) {
    struct Case {
        const char* name;
        bool read;
    };
    // Case does not matter; "a.x.bmp" is read because the last dot wins, while "dir.b/picture",
    // "C:\\a.b\\picture", "a.bmp/" and "drive:picture" have a separator after their last dot and
    // so no extension.
    const Case cases[] = {
        {"picture.bmp", true},    {"picture.BMP", true},       {"picture.Bmp", true},
        {"picture.jpg", true},    {"picture.JPG", true},       {"picture.Jpg", true},
        {"picture.jpeg", true},   {"picture.png", true},       {"picture.TIF", true},
        {"picture.tiff", true},   {"picture.gif", false},      {"picture", false},
        {"dir.b/picture", false}, {"C:\\a.b\\picture", false}, {"a.bmp/", false},
        {"drive:picture", false}, {"a.x.bmp", true},
    };
    // The folder exists but is empty, so any name that reaches a reader fails as Missing.
    test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Cimg img;
        EXPECT_FALSE(img.Load(dir.path() + "/" + QString::fromUtf8(c.name)));
        EXPECT_EQ(img.lastFailure(), c.read ? LoadFailure::Missing : LoadFailure::UnsupportedName);
    }
}

// Encodes image as BMP bytes in memory with Qt's own BMP writer rather than encodeBmp.
QByteArray qtBmp(const QImage& image) {
    QByteArray file;
    QBuffer buffer(&file);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "bmp").write(image);
    return file;
}

// Qt writes a palette image of more than 16 colours as 8 bits a pixel.
QByteArray palette8Bmp(QRgb colour) {
    QImage image(4, 3, QImage::Format_Indexed8);
    // All 256 entries are set, so the table has more than 16 colours; only index 200 carries the
    // colour, and every pixel uses it.
    QList<QRgb> table(256, qRgb(1, 2, 3));
    table[200] = colour;
    image.setColorTable(table);
    image.fill(200);
    return qtBmp(image);
}

QByteArray rgb32Bmp(QRgb colour) {
    QByteArray row;
    // Four pixels of B, G, R and a zero fourth byte make a 16-byte row, already a multiple of
    // four.
    for (int x = 0; x < 4; ++x)
        row += QByteArray::fromStdString(
            {char(qBlue(colour)), char(qGreen(colour)), char(qRed(colour)), '\0'});
    return test::buildBmp(test::BmpLayout(4, 3, 32, test::paddedRows({row, row, row})));
}

// is24Bit is what Is24Bit must report, gray means each channel must read the colour's weighted
// gray, and tolerance is how far lossy JPEG coding may move a channel.
struct Format {
    const char* name;
    QByteArray (*file)(QRgb);
    bool is24Bit;
    bool gray;
    int tolerance;
};

TEST(CimgLoad, Is24BitFollowsTheFilesFormat) {
    const QRgb colour = qRgb(200, 100, 50);
    const Format formats[] = {
        {"24bit.bmp",
         [](QRgb c) { return encodeBmp(test::solid(4, 3, qRed(c), qGreen(c), qBlue(c))); }, true,
         false, 0},
        {"8bit.bmp", palette8Bmp, false, false, 0},
        {"32bit.bmp", rgb32Bmp, false, false, 0},
        {"colour.jpg",
         [](QRgb c) { return jpegOf(test::solid(4, 3, qRed(c), qGreen(c), qBlue(c))); }, true,
         false, 3},
        {"gray.jpg",
         [](QRgb c) {
             return jpegOf(test::solid(4, 3, qRed(c), qGreen(c), qBlue(c)), JpegModel::Gray);
         },
         false, true, 1},
    };
    test::TempDir dir;
    for (const Format& f : formats) {
        SCOPED_TRACE(f.name);
        test::writeFile(dir.file(f.name), f.file(colour));
        Cimg img;
        ASSERT_TRUE(img.Load(dir.file(f.name)));
        EXPECT_EQ(img.Is24Bit(), f.is24Bit);
        EXPECT_EQ(img.GetWidth(), 4u);
        EXPECT_EQ(img.GetHeight(), 3u);
        // With the 30/59/11 weights, (200, 100, 50) gives 12450/100 = 124, which the gray JPEG
        // must read back within 1 on every channel.
        const int gray = weightedGray(qRed(colour), qGreen(colour), qBlue(colour));
        const int r = f.gray ? gray : qRed(colour);
        const int g = f.gray ? gray : qGreen(colour);
        const int b = f.gray ? gray : qBlue(colour);
        for (std::uint32_t y = 0; y < 3; ++y)
            for (std::uint32_t x = 0; x < 4; ++x) {
                EXPECT_NEAR(img.GetR(x, y), r, f.tolerance);
                EXPECT_NEAR(img.GetG(x, y), g, f.tolerance);
                EXPECT_NEAR(img.GetB(x, y), b, f.tolerance);
            }
        // All 4 x 3 = 12 pixels are expected at one level, so the largest count is 12.
        EXPECT_EQ(img.GetHistMax(), 12u);
    }
}

TEST(CimgLoad, JapaneseFileNamesLoad) {
    test::TempDir dir;
    // Non-ASCII names, with a lower-case .bmp and an upper-case .JPG, must reach the readers
    // intact.
    test::writeFile(dir.file(QStringLiteral("画像.bmp")), encodeBmp(test::solid(2, 2, 9, 8, 7)));
    test::writeFile(dir.file(QStringLiteral("写真.JPG")), jpegOf(test::solid(3, 1, 9, 8, 7)));
    Cimg img;
    EXPECT_TRUE(img.Load(dir.file(QStringLiteral("画像.bmp"))));
    EXPECT_EQ(img.GetWidth(), 2u);
    EXPECT_TRUE(img.Load(dir.file(QStringLiteral("写真.JPG"))));
    EXPECT_EQ(img.GetWidth(), 3u);
}

TEST(CimgLoad, SuccessfulLoadReplacesEverything) {
    test::TempDir dir;
    test::writeFile(dir.file("b.bmp"), encodeBmp(test::picture({"..", "#.", "+."})));
    Cimg img;
    // A 5x5 image is loaded first, so every size, pixel and count checked below must come from the
    // 2x3 file: 4 white, 1 black and 1 at 128 make its 6 pixels.
    fill(img, test::solid(5, 5, 1, 1, 1));
    ASSERT_TRUE(img.Load(dir.file("b.bmp")));
    EXPECT_EQ(img.lastFailure(), LoadFailure::None);
    EXPECT_EQ(test::rowsOf(img), (std::vector<std::string>{"..", "#.", "+."}));
    EXPECT_EQ(img.GetHist(255), 4u);
    EXPECT_EQ(img.GetHist(0), 1u);
    EXPECT_EQ(img.GetHist(128), 1u);
}

// Every failed load leaves the store exactly as it was, including pixels
// changed since the last load (whose histogram is not recounted).
enum class Source {
    MissingBmp,
    MissingJpg,
    TruncatedBmp,
    AbsurdSizeBmp,
    RandomBytesJpg,
    TruncatedJpeg,
    CmykJpeg,
    OtherExtension,
    FolderWithoutExtension,
    PipeJpg,
    DevZeroBmp,
};

struct FailedLoad {
    const char* name;
    Source source;
    LoadFailure failure;
};

// gtest calls this to print a parameter, so failure messages show the case name instead of raw
// bytes.
void PrintTo(const FailedLoad& f, std::ostream* os) {
    *os << f.name;
}

QString fixture(const char* name) {
    // VISTREL_FIXTURES is a string literal joined with "/" by the compiler, giving the fixtures
    // folder as a prefix.
    return QStringLiteral(VISTREL_FIXTURES "/") + QLatin1String(name);
}

QString prepare(Source source, const test::TempDir& dir) {
    const Bitmap photo = test::solid(32, 32, 90, 160, 30);
    switch (source) {
    case Source::MissingBmp:
        return dir.file("missing.bmp");
    case Source::MissingJpg:
        return dir.file("missing.jpg");
    case Source::TruncatedBmp:
        return fixture("truncated.bmp");
    case Source::AbsurdSizeBmp:
        return fixture("absurd-size.bmp");
    case Source::RandomBytesJpg:
        return fixture("random.jpg");
    case Source::TruncatedJpeg: {
        const QByteArray jpeg = jpegOf(photo);
        // Keeping only the first half of a valid JPEG gives a file that starts right but ends
        // early.
        test::writeFile(dir.file("cut.jpg"), jpeg.left(jpeg.size() / 2));
        return dir.file("cut.jpg");
    }
    case Source::CmykJpeg:
        test::writeFile(dir.file("cmyk.jpg"), jpegOf(photo, JpegModel::Cmyk));
        return dir.file("cmyk.jpg");
    case Source::OtherExtension:
        // Valid BMP bytes under a .gif name, so the refusal can come only from the name.
        test::writeFile(dir.file("x.gif"), encodeBmp(photo));
        return dir.file("x.gif");
    // Told as a folder, not as a name of no image format.
    case Source::FolderWithoutExtension:
        EXPECT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("photos")));
        return dir.file("photos");
    // Opening a pipe would wait for a writer, and a device may never end.
    case Source::PipeJpg:
        EXPECT_EQ(::mkfifo(QFile::encodeName(dir.file("pipe.jpg")).constData(), 0600), 0);
        return dir.file("pipe.jpg");
    case Source::DevZeroBmp:
        // A symlink named .bmp that leads to /dev/zero, a device that never ends.
        EXPECT_TRUE(QFile::link(QStringLiteral("/dev/zero"), dir.file("zero.bmp")));
        return dir.file("zero.bmp");
    }
    // Returned only for a value outside the listed enumerators.
    return {};
}

class CimgFailedLoad : public ::testing::TestWithParam<FailedLoad> {};

TEST_P(CimgFailedLoad, LeavesTheStoreAsItWas) {
    test::TempDir dir;
    test::writeFile(dir.file("before.bmp"), encodeBmp(test::picture({"#..", "+#.", "9.1"})));
    Cimg img;
    ASSERT_TRUE(img.Load(dir.file("before.bmp")));
    // Two pixels changed after the load and not recounted, so a failed load that reloads or
    // recounts would show in the checks below.
    img.SetGray(0, 0, 255);
    img.SetGray(2, 2, 0);
    const Bitmap pixels = *img.bitmap();
    const auto hist = histogramOf(img);
    const std::uint32_t histMax = img.GetHistMax();
    const QString path = prepare(GetParam().source, dir);

    EXPECT_FALSE(img.Load(path));
    EXPECT_EQ(img.lastFailure(), GetParam().failure);
    ASSERT_NE(img.bitmap(), nullptr);
    EXPECT_TRUE(img.bitmap()->samePixels(pixels));
    EXPECT_EQ(img.GetWidth(), 3u);
    EXPECT_EQ(img.GetHeight(), 3u);
    // before.bmp was written by encodeBmp, which the store must still report as 24-bit.
    EXPECT_TRUE(img.Is24Bit());
    EXPECT_EQ(histogramOf(img), hist);
    EXPECT_EQ(img.GetHistMax(), histMax);
    // Must still read the 255 that SetGray wrote, not the file's own value.
    EXPECT_EQ(img.GetR(0, 0), 255);
}

// The last lambda turns each case's name into the test-name suffix, so names must be unique and
// valid as identifiers.
INSTANTIATE_TEST_SUITE_P(
    Cimg, CimgFailedLoad,
    ::testing::Values(
        FailedLoad{"MissingBmp", Source::MissingBmp, LoadFailure::Missing},
        FailedLoad{"MissingJpg", Source::MissingJpg, LoadFailure::Missing},
        FailedLoad{"TruncatedBmp", Source::TruncatedBmp, LoadFailure::Damaged},
        FailedLoad{"AbsurdSizeBmp", Source::AbsurdSizeBmp, LoadFailure::TooLarge},
        FailedLoad{"RandomBytesJpg", Source::RandomBytesJpg, LoadFailure::Damaged},
        FailedLoad{"TruncatedJpeg", Source::TruncatedJpeg, LoadFailure::Damaged},
        FailedLoad{"CmykJpeg", Source::CmykJpeg, LoadFailure::Unsupported},
        FailedLoad{"OtherExtension", Source::OtherExtension, LoadFailure::UnsupportedName},
        FailedLoad{"FolderWithoutExtension", Source::FolderWithoutExtension, LoadFailure::Folder},
        FailedLoad{"PipeJpg", Source::PipeJpg, LoadFailure::NotRegularFile},
        FailedLoad{"DevZeroBmp", Source::DevZeroBmp, LoadFailure::NotRegularFile}),
    [](const auto& info) { return std::string(info.param.name); });

// Everything a failed load must leave as it was.
struct StoreState {
    std::uint32_t width;
    std::uint32_t height;
    bool is24Bit;
    std::vector<std::uint8_t> pixels;
    std::vector<std::uint8_t> gray;
    std::array<std::uint32_t, 256> hist;

    explicit StoreState(const Cimg& img)
        : width(img.GetWidth()), height(img.GetHeight()), is24Bit(img.Is24Bit()),
          hist(histogramOf(img)) {
        // Only width*3 bytes of each row are copied, so whatever follows them in a row's storage
        // is not compared.
        for (std::uint32_t y = 0; y < height; ++y)
            pixels.insert(pixels.end(), img.bitmap()->row(y),
                          img.bitmap()->row(y) + std::size_t{width} * 3);
        gray.assign(img.grayCopy(), img.grayCopy() + std::size_t{width} * height);
    }
    // The defaulted == compares every member, so a change in any one field makes two states
    // unequal.
    bool operator==(const StoreState&) const = default;
};

// Files that once crashed a reader, hung it or took far more memory than
// their picture: each is refused cleanly, or loads.
TEST(CimgLoad, MalformedFilesAreRefusedOrLoadCleanly) {
    const QDir folder(fixture("malformed"));
    const QStringList names = folder.entryList(QDir::Files, QDir::Name);
    // An empty or missing folder fails here rather than passing with no cases.
    ASSERT_FALSE(names.isEmpty());
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        Cimg img;
        fill(img, test::picture({"#..", "+#.", "9.1"}));
        const StoreState before(img);
        // A success must leave a consistent store, its bitmap's size matching the reported size
        // and a gray copy present; a failure must name a cause and change nothing.
        if (img.Load(folder.filePath(name))) {
            ASSERT_NE(img.bitmap(), nullptr);
            EXPECT_EQ(img.bitmap()->width(), img.GetWidth());
            EXPECT_EQ(img.bitmap()->height(), img.GetHeight());
            EXPECT_NE(img.grayCopy(), nullptr);
        } else {
            EXPECT_NE(img.lastFailure(), LoadFailure::None);
            EXPECT_TRUE(StoreState(img) == before);
        }
    }
}

TEST(CimgLoad, FailureBeforeAnyImageLeavesTheStoreEmpty) {
    Cimg img;
    // With no image loaded before, the failure must leave no bitmap, zero size, not 24-bit and a
    // maximum of 0.
    EXPECT_FALSE(img.Load(fixture("truncated.bmp")));
    EXPECT_EQ(img.bitmap(), nullptr);
    EXPECT_EQ(img.GetWidth(), 0u);
    EXPECT_FALSE(img.Is24Bit());
    EXPECT_EQ(img.GetHistMax(), 0u);
}

TEST(Cimg, AdoptRefusesAnEmptyBitmap) {
    Cimg img;
    fill(img, test::solid(2, 2, 1, 2, 3));
    // A default Bitmap is empty, so Adopt returns false and the 2x2 image stays.
    EXPECT_FALSE(img.Adopt(Bitmap()));
    EXPECT_EQ(img.GetWidth(), 2u);
}

} // namespace
} // namespace vistrel

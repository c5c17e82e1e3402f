#include "image/image_file.h"

#include <string>
#include <thread>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>

#include <gtest/gtest.h>

#include "image/bmp.h"
#include "image/byte_source.h"
#include "support/image_files.h"
#include "support/pictures.h"
#include "support/temp_dir.h"

namespace vistrel {
namespace {

Bitmap gradient(std::uint32_t width, std::uint32_t height) {
    Bitmap bitmap(width, height);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            test::setPixel(bitmap, x, y, static_cast<std::uint8_t>(30 + x * 4),
                           static_cast<std::uint8_t>(200 - y * 5),
                           static_cast<std::uint8_t>(60 + (x + y) * 2));
    return bitmap;
}

struct Format {
    const char* name;
    const char* file;
    QByteArray signature;
    int tolerance; // 0 for lossless formats
};

void PrintTo(const Format& f, std::ostream* os) {
    *os << f.name;
}

class ImageFormats : public ::testing::TestWithParam<Format> {};

TEST_P(ImageFormats, WrittenAsTheNameSaysAndReadBack) {
    test::TempDir dir;
    const QString path = dir.file(QString::fromUtf8(GetParam().file));
    const Bitmap original = gradient(37, 21); // rows padded in both layouts
    writeImage(original, path);
    EXPECT_TRUE(test::readFile(path).startsWith(GetParam().signature));

    const Decoded decoded = readImage(path);
    ASSERT_TRUE(decoded.ok()) << describe(decoded.failure).toStdString();
    EXPECT_EQ(decoded.bitmap.pixelFormat(), PixelFormat::Bits24);
    EXPECT_LE(test::maxDifference(decoded.bitmap, original), GetParam().tolerance);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);
}

INSTANTIATE_TEST_SUITE_P(ImageFile, ImageFormats,
                         ::testing::Values(Format{"Bmp", "a.bmp", "BM", 0},
                                           Format{"BmpUpperCase", "a.BMP", "BM", 0},
                                           Format{"Jpg", "a.jpg", "\xff\xd8\xff", 4},
                                           Format{"Jpeg", "a.jpeg", "\xff\xd8\xff", 4},
                                           Format{"Png", "a.png", "\x89PNG", 0},
                                           Format{"Tif", "a.tif", "II*", 0},
                                           Format{"Tiff", "a.TIFF", "II*", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// A batch writes an output in full and puts it in place later, maybe on
// another thread; until then the old file stands, and an output dropped
// uncommitted leaves nothing behind.
TEST(ImageFile, AnUncommittedOutputLeavesTheOldFileUntilCommitted) {
    test::TempDir dir;
    const QString path = dir.file("out.bmp");
    const Bitmap before = test::randomPicture(5, 4, 1);
    const Bitmap after = test::randomPicture(6, 3, 2);
    writeImage(before, path);
    {
        const WrittenImage dropped = writeImageUncommitted(after, path);
        EXPECT_EQ(test::readFile(path), encodeBmp(before));
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"out.bmp"});
    EXPECT_EQ(test::readFile(path), encodeBmp(before));

    WrittenImage written = writeImageUncommitted(after, path);
    std::thread([&] { written.commit(); }).join();
    EXPECT_EQ(test::readFile(path), encodeBmp(after));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"out.bmp"});
}

// Another program rewriting a file in place while it is read: what was
// read may mix old and new rows, so the file counts as unreadable.
QString rewrittenFile;
QByteArray rewrittenBytes;

void rewriteInPlace() {
    QFile file(rewrittenFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(rewrittenBytes);
}

TEST(ImageFile, AFileRewrittenWhileReadIsRefused) {
    test::TempDir dir;
    const Bitmap before = gradient(8, 6);
    // Of another size, so the change shows whatever the clock's resolution.
    const Bitmap after = test::randomPicture(9, 5, 3);
    for (const char* name : {"a.bmp", "a.jpg", "a.png"}) {
        SCOPED_TRACE(name);
        rewrittenFile = dir.file(QString::fromLatin1(name));
        writeImage(before, rewrittenFile);
        const QByteArray newer = test::readFile(rewrittenFile);
        writeImage(after, rewrittenFile);
        rewrittenBytes = newer;

        setBeforeReadCheckHook(rewriteInPlace);
        const Decoded decoded = readImage(rewrittenFile);
        setBeforeReadCheckHook(nullptr);
        EXPECT_EQ(decoded.failure, LoadFailure::Changed);
        EXPECT_TRUE(decoded.bitmap.isEmpty());
        EXPECT_EQ(describe(decoded.failure), QStringLiteral("読み込み中に変更されました"));

        // Read again, undisturbed, it is the new file.
        EXPECT_TRUE(readImage(rewrittenFile).ok());
    }
}

TEST(ImageFile, OtherExtensionsAreNeitherReadNorWritten) {
    test::TempDir dir;
    const QString path = dir.file("a.gif");
    try {
        writeImage(gradient(4, 4), path);
        FAIL() << "a .gif name was written";
    } catch (const Error& e) {
        EXPECT_TRUE(e.message().contains(path)) << e.message().toStdString();
    }
    EXPECT_FALSE(QFile::exists(path));
    test::writeFile(path, "GIF89a");
    EXPECT_EQ(readImage(path).failure, LoadFailure::UnsupportedName);
}

TEST(ImageFile, NameWithoutExtensionGetsLowerCaseBmp) {
    EXPECT_EQ(withImageExtension("out"), QStringLiteral("out.bmp"));
    EXPECT_EQ(withImageExtension("dir.x/out"), QStringLiteral("dir.x/out.bmp"));
    EXPECT_EQ(withImageExtension("out.BMP"), QStringLiteral("out.BMP"));
    EXPECT_EQ(withImageExtension("out.png"), QStringLiteral("out.png"));
}

// Is24Bit follows the file's own pixels: only 8-bit-per-channel colour
// without alpha counts as 24-bit.
TEST(ImageFile, QtFormatsKeepTheFilesPixelFormat) {
    struct Case {
        const char* name;
        QImage::Format format;
        PixelFormat expected;
    };
    const Case cases[] = {
        {"rgb.png", QImage::Format_RGB32, PixelFormat::Bits24},
        {"rgba.png", QImage::Format_ARGB32, PixelFormat::Bits32},
        {"gray.png", QImage::Format_Grayscale8, PixelFormat::Bits8},
        {"gray.tif", QImage::Format_Grayscale8, PixelFormat::Bits8},
        {"rgb.tiff", QImage::Format_RGB32, PixelFormat::Bits24},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage image(5, 3, c.format);
        image.fill(qRgb(90, 120, 150));
        const QString path = dir.file(QString::fromUtf8(c.name));
        ASSERT_TRUE(QImageWriter(path).write(image));
        const Decoded decoded = readImage(path);
        ASSERT_TRUE(decoded.ok());
        EXPECT_EQ(decoded.bitmap.pixelFormat(), c.expected);
        EXPECT_EQ(decoded.bitmap.width(), 5u);
    }
}

} // namespace
} // namespace vistrel

#include "image/image_file.h"

#include <cerrno>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QtEndian>

#include <gtest/gtest.h>

#include "image/atomic_file.h"
#include "image/bmp.h"
#include "image/byte_source.h"
#include "image/qt_image.h"
#include "support/image_files.h"
#include "support/pictures.h"
#include "support/temp_dir.h"

namespace vistrel {
namespace {

// Qt's messages that reach the handler the program had before it read or
// wrote an image. Installed before any test runs, as a program installs its
// own at the start.
std::mutex passedOnMutex;
QStringList passedOn;
QtMessageHandler handlerBefore = nullptr;

void recordPassedOn(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    {
        const std::lock_guard lock(passedOnMutex);
        passedOn.append(text);
    }
    if (handlerBefore)
        handlerBefore(type, context, text);
}

[[maybe_unused]] const bool recording = [] {
    handlerBefore = qInstallMessageHandler(recordPassedOn);
    return true;
}();

QStringList takePassedOn() {
    const std::lock_guard lock(passedOnMutex);
    return std::exchange(passedOn, {});
}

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

// Another program rewriting a file in place while it is read, where the
// kernel gives no lease to hold it off (a file of another owner, a file
// system without leases): what was read may mix old and new rows, so the
// file counts as unreadable when its times or size moved.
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
    for (const int leaseError : {EINVAL, EACCES}) {
        for (const char* name : {"a.bmp", "a.jpg", "a.png"}) {
            SCOPED_TRACE(std::string(name) + " " + std::to_string(leaseError));
            rewrittenFile = dir.file(QString::fromLatin1(name));
            writeImage(before, rewrittenFile);
            const QByteArray newer = test::readFile(rewrittenFile);
            writeImage(after, rewrittenFile);
            rewrittenBytes = newer;

            failNextLease(leaseError);
            setBeforeReadCheckHook(rewriteInPlace);
            const Decoded decoded = readImage(rewrittenFile);
            setBeforeReadCheckHook(nullptr);
            failNextLease(0);
            EXPECT_EQ(decoded.failure, LoadFailure::Changed);
            EXPECT_TRUE(decoded.bitmap.isEmpty());
            EXPECT_EQ(describe(decoded.failure), QStringLiteral("読み込み中に変更されました"));

            // Read again, undisturbed, it is the new file.
            EXPECT_TRUE(readImage(rewrittenFile).ok());
        }
    }
}

// Whether files in folder take read leases (tests run as root, who may
// lease any file; some file systems have no leases at all).
bool leasesWorkIn(const test::TempDir& dir) {
    const QString path = dir.file("probe");
    test::writeFile(path, "x");
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    const bool works = fd >= 0 && ::fcntl(fd, F_SETLEASE, F_RDLCK) == 0;
    if (fd >= 0)
        ::close(fd);
    QFile::remove(path);
    return works;
}

// A file open for writing, here through a writable shared mapping whose
// descriptor is closed, can change under the reader with nothing to show
// for it (stores into pages already dirty move neither size nor times), so
// it is not read at all.
TEST(ImageFile, AFileOpenForWritingElsewhereIsNotRead) {
    test::TempDir dir;
    if (!leasesWorkIn(dir))
        GTEST_SKIP() << "no leases on this file system";
    for (const char* name : {"a.bmp", "a.jpg", "a.png"}) {
        SCOPED_TRACE(name);
        const QString path = dir.file(QString::fromLatin1(name));
        writeImage(gradient(8, 6), path);
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const auto size = static_cast<std::size_t>(test::readFile(path).size());
        void* mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ::close(fd);
        ASSERT_NE(mapped, MAP_FAILED);

        const Decoded decoded = readImage(path);
        EXPECT_EQ(decoded.failure, LoadFailure::BeingWritten);
        EXPECT_TRUE(decoded.bitmap.isEmpty());
        EXPECT_EQ(describe(decoded.failure),
                  QStringLiteral("ほかのプログラムが書き込み用に開いています"));

        ::munmap(mapped, size);
        EXPECT_TRUE(readImage(path).ok());
    }
}

// Someone opening the file for writing while it is read. Without
// O_NONBLOCK the open would wait until the reader lets go of its lease,
// here on the reader's own thread; with it the open fails at once, and
// breaks the lease all the same.
QString openedFile;
int openError = 0;

void openForWriting() {
    const int fd =
        ::open(QFile::encodeName(openedFile).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    openError = fd >= 0 ? 0 : errno;
    if (fd >= 0)
        ::close(fd);
}

TEST(ImageFile, AFileOpenedForWritingWhileReadIsRefused) {
    test::TempDir dir;
    if (!leasesWorkIn(dir))
        GTEST_SKIP() << "no leases on this file system";
    for (const char* name : {"a.bmp", "a.jpg", "a.png"}) {
        SCOPED_TRACE(name);
        openedFile = dir.file(QString::fromLatin1(name));
        writeImage(gradient(8, 6), openedFile);

        setBeforeReadCheckHook(openForWriting);
        const Decoded decoded = readImage(openedFile);
        setBeforeReadCheckHook(nullptr);
        EXPECT_EQ(openError, EWOULDBLOCK); // held off until the read was done
        EXPECT_EQ(decoded.failure, LoadFailure::Changed);
        EXPECT_TRUE(decoded.bitmap.isEmpty());

        EXPECT_TRUE(readImage(openedFile).ok());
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

quint32 crc32Of(const QByteArray& bytes) {
    quint32 crc = 0xffffffffu;
    for (const char c : bytes) {
        crc ^= static_cast<uchar>(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = crc & 1 ? (crc >> 1) ^ 0xedb88320u : crc >> 1;
    }
    return ~crc;
}

// A PNG of image whose header claims width x height: the pixels are the
// image's, far too few, but a reader that looks before it decodes never
// gets to them.
QByteArray pngClaiming(const QImage& image, quint32 width, quint32 height) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(QImageWriter(&buffer, "png").write(image));
    // The signature (8), then IHDR's length (4), type (4), data (13), CRC (4).
    qToBigEndian(width, png.data() + 16);
    qToBigEndian(height, png.data() + 20);
    qToBigEndian(crc32Of(png.mid(12, 17)), png.data() + 29);
    return png;
}

// A 16-bit picture, which Qt decodes at 8 bytes a pixel, is refused when
// its decoding alone would take more than the bound, before any of it is
// decoded; ordinary ones, 16-bit photos included, load.
TEST(ImageFile, APictureWhoseDecodingNeedsTooMuchMemoryIsRefusedUpFront) {
    QImage rgba64(40, 30, QImage::Format_RGBA64);
    rgba64.fill(QColor(90, 120, 150, 200));
    QImage gray16(40, 30, QImage::Format_Grayscale16);
    gray16.fill(QColor(90, 90, 90));
    const struct {
        const char* name;
        QByteArray png;
        LoadFailure expected;
    } cases[] = {
        {"Rgba64Claiming16384Squared", pngClaiming(rgba64, 16384, 16384),
         LoadFailure::TooLargeToDecode},
        {"Rgba64Claiming16384By8193", pngClaiming(rgba64, 16384, 8193),
         LoadFailure::TooLargeToDecode},
        {"Rgba64", pngClaiming(rgba64, 40, 30), LoadFailure::None},
        {"Gray16", pngClaiming(gray16, 40, 30), LoadFailure::None},
    };
    test::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.file(QStringLiteral("a.png"));
        test::writeFile(path, c.png);
        const Decoded decoded = readImage(path);
        EXPECT_EQ(decoded.failure, c.expected);
        EXPECT_EQ(decoded.bitmap.isEmpty(), c.expected != LoadFailure::None);
    }
    EXPECT_EQ(describe(LoadFailure::TooLargeToDecode),
              QStringLiteral("展開に要するメモリが上限の 1024 MB を超えます"));
}

// What reaches standard error while work runs: libpng and libtiff print
// there on their own, Qt's default handler too.
QByteArray printedDuring(const std::function<void()>& work) {
    std::FILE* file = std::tmpfile();
    EXPECT_NE(file, nullptr);
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(::fileno(file), STDERR_FILENO);
    work();
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    QByteArray printed(static_cast<qsizetype>(std::ftell(file)), '\0');
    std::rewind(file);
    EXPECT_EQ(std::fread(printed.data(), 1, static_cast<std::size_t>(printed.size()), file),
              static_cast<std::size_t>(printed.size()));
    std::fclose(file);
    return printed;
}

// A write that fails under Qt's PNG and TIFF writers gets our message with
// its cause, and the libraries print nothing of their own beside it; nor
// does what libpng says of a file that is read.
TEST(ImageFile, AFailingQtWriterLeavesTheMessageToUs) {
    test::TempDir dir;
    takePassedOn();
    for (const char* name : {"out.png", "out.tif"}) {
        SCOPED_TRACE(name);
        const QString path = dir.file(QString::fromUtf8(name));
        std::string message = "no error";
        const QByteArray printed = printedDuring([&] {
            failNextWriteStep(WriteStep::Write, ENOSPC);
            try {
                writeImage(gradient(8, 6), path);
            } catch (const Error& e) {
                message = e.message().toStdString();
            }
            failNextWriteStep(WriteStep::Write, 0);
        });
        EXPECT_EQ(message,
                  QStringLiteral("ファイル %1 に書き込めません（ディスクの空きが足りません）")
                      .arg(path)
                      .toStdString());
        EXPECT_EQ(printed, QByteArray());
        EXPECT_EQ(takePassedOn(), QStringList());
        EXPECT_FALSE(QFile::exists(path));
    }

    // A text chunk whose checksum is wrong: libpng warns and reads on.
    const QString warned = dir.file(QStringLiteral("warned.png"));
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(qRgb(10, 20, 30));
    image.setText(QStringLiteral("Comment"), QStringLiteral("hello"));
    QByteArray png = pngClaiming(image, 4, 4);
    const qsizetype text = png.indexOf("tEXt");
    ASSERT_GT(text, 0);
    png[text + 4] = static_cast<char>(png[text + 4] ^ 1);
    test::writeFile(warned, png);
    Decoded decoded;
    EXPECT_EQ(printedDuring([&] { decoded = readImage(warned); }), QByteArray());
    EXPECT_TRUE(decoded.ok());
    EXPECT_EQ(takePassedOn(), QStringList());
}

// Only warnings from the thread that captures are kept; the rest go on.
TEST(ImageFile, AQtMessageCaptureKeepsOnlyItsOwnThreadsWarnings) {
    takePassedOn();
    QtMessageCapture capture;
    qWarning("here");
    std::thread([] { qWarning("elsewhere"); }).join();
    EXPECT_EQ(capture.messages(), QStringList{"here"});
    EXPECT_EQ(takePassedOn(), QStringList{"elsewhere"});
}

} // namespace
} // namespace vistrel

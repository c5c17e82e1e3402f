// Times reading and writing a photo-sized (24-megapixel) image, and the
// commits of a batch's small outputs into a crowded folder.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>

#include "image/atomic_file.h"
#include "image/bmp.h"
#include "image/cimg.h"
#include "image/jpeg.h"

#include "bench_support.h"

namespace {

using vistrel::Bitmap;

using vistrel::bench::kHeight;
using vistrel::bench::kWidth;
constexpr int kRuns = 5;
constexpr int kFilesAlreadyThere = 16000;
constexpr int kCommits = 200;

using vistrel::bench::photo;

// Written with Qt's own JPEG writer: the bench needs a photo-like file,
// not a second encoder of ours.
QByteArray jpegOf(const Bitmap& bitmap) {
    const QImage view(bitmap.bits(), static_cast<int>(bitmap.width()),
                      static_cast<int>(bitmap.height()),
                      static_cast<qsizetype>(bitmap.bytesPerLine()), QImage::Format_BGR888);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(90);
    return writer.write(view) ? bytes : QByteArray();
}

// Best and median of several runs, in milliseconds.
void time(const char* what, const std::function<bool()>& run) {
    std::vector<double> ms;
    for (int i = 0; i < kRuns; ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (!run()) {
            std::printf("%-34s FAILED\n", what);
            return;
        }
        const std::chrono::duration<double, std::milli> took =
            std::chrono::steady_clock::now() - start;
        ms.push_back(took.count());
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%-34s best %7.1f ms   median %7.1f ms\n", what, ms.front(), ms[ms.size() / 2]);
}

// A batch into a folder that already holds many files: what one more output
// costs should not grow with the folder. Median of the commits, each timed
// from opening its file, with the folder's sync left for later as a batch
// leaves it.
bool timeCommitsIntoACrowdedFolder(const QString& folder) {
    if (!QDir().mkpath(folder))
        return false;
    const QByteArray small(64, 'x');
    for (int i = 0; i < kFilesAlreadyThere; ++i) {
        QFile file(QDir(folder).filePath(QStringLiteral("old-%1.bmp").arg(i)));
        if (!file.open(QIODevice::WriteOnly) || file.write(small) != small.size())
            return false;
    }
    std::vector<double> ms;
    for (int i = 0; i < kCommits; ++i) {
        const auto start = std::chrono::steady_clock::now();
        vistrel::AtomicFile file(QDir(folder).filePath(QStringLiteral("new-%1.bmp").arg(i)));
        if (file.write(small) != small.size())
            return false;
        file.commit(vistrel::FolderSync::Later);
        const std::chrono::duration<double, std::milli> took =
            std::chrono::steady_clock::now() - start;
        ms.push_back(took.count());
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%d commits among %d files   median %7.3f ms per commit\n", kCommits,
                kFilesAlreadyThere, ms[ms.size() / 2]);
    return true;
}

} // namespace

int main() {
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    const QString bmpPath = dir.filePath("photo.bmp");
    const QString jpegPath = dir.filePath("photo.jpg");
    const QString outPath = dir.filePath("saved.bmp");

    const Bitmap picture = photo();
    vistrel::writeBmp(picture, bmpPath);
    const QByteArray jpeg = jpegOf(picture);
    if (jpeg.isEmpty())
        return 1;
    QFile jpegFile(jpegPath);
    if (!jpegFile.open(QIODevice::WriteOnly) || jpegFile.write(jpeg) != jpeg.size())
        return 1;
    jpegFile.close();

    std::printf("%u x %u pixels; BMP %.1f MB, JPEG %.1f MB; %d runs each\n", kWidth, kHeight,
                QFile(bmpPath).size() / 1e6, jpeg.size() / 1e6, kRuns);
    time("readBmp (24-bit)", [&] { return vistrel::readBmp(bmpPath).ok(); });
    time("readJpeg (colour)", [&] { return vistrel::readJpeg(jpegPath).ok(); });
    time("writeBmp", [&] {
        vistrel::writeBmp(picture, outPath);
        return true;
    });
    time("Cimg::Load .bmp (with gray, hist)", [&] {
        vistrel::Cimg img;
        return img.Load(bmpPath);
    });
    time("Cimg::Load .jpg (with gray, hist)", [&] {
        vistrel::Cimg img;
        return img.Load(jpegPath);
    });
    if (!timeCommitsIntoACrowdedFolder(dir.filePath("crowded")))
        std::printf("commits into a crowded folder FAILED\n");
    return 0;
}

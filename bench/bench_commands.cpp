// Times whole commands of the window on a 24-megapixel photo, from the
// handler to the moment both views hold what they will paint, against the
// time of copying the image once (M). With --session PHOTO, runs one
// window session on that file (open, gray, Otsu, thinning, two undos, a
// redo, save) and nothing else, for a peak-memory reading. With --window,
// runs the commands as a user would, each batch over 8 photos, and reports
// the longest the interface thread went without a tick of a 10 ms timer
// during each. With --photos DIR, writes the 8 photos the batches use into
// DIR and stops.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include <fcntl.h>
#include <jpeglib.h>
#include <unistd.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include "app/image_view.h"
#include "app/main_window.h"
#include "image/bmp.h"
#include "ops/contour.h"
#include "ops/thinning.h"

#include "bench_support.h"

namespace {

using vistrel::Bitmap;
using vistrel::TForm1;

using vistrel::bench::kHeight;
using vistrel::bench::kWidth;
constexpr int kRuns = 5;

using vistrel::bench::median;
using vistrel::bench::photo;
using vistrel::bench::wallMilliseconds;

bool writeJpeg(const Bitmap& bitmap, const QString& path) {
    const QImage view(bitmap.bits(), static_cast<int>(bitmap.width()),
                      static_cast<int>(bitmap.height()),
                      static_cast<qsizetype>(bitmap.bytesPerLine()), QImage::Format_BGR888);
    QImageWriter writer(path, "jpeg");
    writer.setQuality(90);
    return writer.write(view);
}

// The bytes in one write and one fdatasync, over a file of the same size
// as a save replaces one: the floor for saving them.
bool writeAndSync(const QByteArray& bytes, const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    const bool written =
        ::write(fd, bytes.constData(), static_cast<std::size_t>(bytes.size())) == bytes.size();
    const bool synced = ::fdatasync(fd) == 0;
    return ::close(fd) == 0 && written && synced;
}

// The decoder alone, into a buffer that is already touched.
bool plainDecode(const QByteArray& file, std::vector<std::uint8_t>& out) {
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(file.constData()),
                 static_cast<unsigned long>(file.size()));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&info);
    const std::size_t stride = Bitmap::strideFor(info.output_width);
    out.resize(stride * info.output_height);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = out.data() + stride * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

class AnsweringPrompter : public vistrel::Prompter {
public:
    AnsweringPrompter() { install(this); }
    ~AnsweringPrompter() override { install(nullptr); }
    QStringList chooseFiles(QWidget*, const vistrel::FileRequest&) override { return answer; }
    void showMessage(QWidget*, vistrel::MessageKind, const QString&, const QString& text) override {
        if (text != vistrel::batchDoneMessage())
            std::fprintf(stderr, "message: %s\n", qPrintable(text));
    }
    bool runDialog(QWidget*, QDialog&) override { return false; }
    QStringList answer;
};

class Bench {
public:
    Bench(TForm1& form, AnsweringPrompter& prompter) : form_(form), prompter_(prompter) {}

    // Both views paint once, as the first paint after a command would.
    void painted() {
        form_.Image1->grab();
        form_.Image2->grab();
        form_.HistImage->grab();
    }

    void chooseNext(const QStringList& paths) { prompter_.answer = paths; }

    void row(const char* what, const std::function<void()>& setUp,
             const std::function<void()>& command, double per = 1) {
        std::vector<double> ms;
        for (int i = 0; i < kRuns; ++i) {
            setUp();
            painted();
            ms.push_back(wallMilliseconds([&] {
                             command();
                             painted();
                         }) /
                         per);
        }
        print(what, median(ms));
    }

    void print(const char* what, double ms) const {
        std::printf("%-28s %9.1f ms %8.1f M\n", what, ms, ms / m);
    }

    double m = 1;

private:
    TForm1& form_;
    AnsweringPrompter& prompter_;
};

// The longest wait between ticks of a 10 ms timer on the interface thread,
// and between the last tick and the end, while a command runs.
class TickGaps {
public:
    TickGaps() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
        timer_.start();
    }
    // Returns {longest gap, whole time} in milliseconds.
    std::pair<double, double> during(const std::function<void()>& command) {
        const auto start = std::chrono::steady_clock::now();
        last_ = start;
        longest_ = 0;
        command();
        tick();
        return {longest_, std::chrono::duration<double, std::milli>(last_ - start).count()};
    }

private:
    void tick() {
        const auto now = std::chrono::steady_clock::now();
        longest_ =
            std::max(longest_, std::chrono::duration<double, std::milli>(now - last_).count());
        last_ = now;
    }
    QTimer timer_;
    std::chrono::steady_clock::time_point last_;
    double longest_ = 0;
};

int windowGaps(TForm1& form, AnsweringPrompter& prompter, const QTemporaryDir& dir, int runs) {
    const QString jpegPath = dir.filePath("photo.jpg");
    QDir(dir.path()).mkpath("batch");
    if (!writeJpeg(photo(), jpegPath))
        return 1;
    QStringList batchFiles;
    for (int i = 0; i < 8; ++i) {
        batchFiles << dir.filePath(QStringLiteral("batch/p%1.jpg").arg(i));
        QFile::copy(jpegPath, batchFiles.back());
    }
    const QString outPath = dir.filePath("saved.bmp");
    TickGaps gaps;
    const struct {
        const char* name;
        std::function<void()> run;
    } commands[] = {
        {"open .jpg",
         [&] {
             prompter.answer = {jpegPath};
             form.N2Click();
         }},
        {"gray weighted", [&] { form.RGB2Click(); }},
        {"Otsu", [&] { form.N8Click(); }},
        {"thinning", [&] { form.N10Click(); }},
        {"save .bmp",
         [&] {
             prompter.answer = {outPath};
             form.N11Click();
         }},
        {"revert", [&] { form.N13Click(); }},
        {"moving average", [&] { form.N15Click(); }},
        {"batch gray, 8",
         [&] {
             prompter.answer = batchFiles;
             form.N19Click();
         }},
        {"batch Otsu, 8",
         [&] {
             prompter.answer = batchFiles;
             form.N22Click();
         }},
        {"batch thinning, 8",
         [&] {
             prompter.answer = batchFiles;
             form.N20Click();
         }},
    };
    std::printf("6000 x 4000 photo; batches over 8 such .jpg; %d runs; longest gap between ticks\n"
                "of a 10 ms timer on the interface thread (median, max) and the command's time\n",
                runs);
    std::printf("%-20s %10s %10s %12s\n", "command", "gap med", "gap max", "time med");
    std::vector<std::vector<double>> gapRuns(std::size(commands)), timeRuns(std::size(commands));
    for (int run = 0; run < runs; ++run) {
        for (std::size_t c = 0; c < std::size(commands); ++c) {
            const auto [gap, time] = gaps.during(commands[c].run);
            gapRuns[c].push_back(gap);
            timeRuns[c].push_back(time);
        }
    }
    for (std::size_t c = 0; c < std::size(commands); ++c) {
        std::printf("%-20s %7.1f ms %7.1f ms %9.0f ms\n", commands[c].name, median(gapRuns[c]),
                    *std::max_element(gapRuns[c].begin(), gapRuns[c].end()), median(timeRuns[c]));
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const bool session = argc == 3 && std::strcmp(argv[1], "--session") == 0;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    AnsweringPrompter prompter;
    TForm1 form;
    Bench bench(form, prompter);
    const auto open = [&](const QString& path) {
        bench.chooseNext({path});
        form.N2Click();
    };
    if (argc == 3 && std::strcmp(argv[1], "--photos") == 0) {
        const QDir out(QString::fromLocal8Bit(argv[2]));
        const Bitmap picture = photo();
        for (int i = 0; i < 8; ++i) {
            if (!writeJpeg(picture, out.filePath(QStringLiteral("p%1.jpg").arg(i))))
                return 1;
        }
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "--window") == 0)
        return windowGaps(form, prompter, dir, argc == 3 ? std::atoi(argv[2]) : 3);
    if (session) {
        // The event loop runs between commands, as it does for a user, so
        // whatever the window does while idle counts too.
        const auto idle = [&] {
            bench.painted();
            QCoreApplication::processEvents();
        };
        open(QString::fromLocal8Bit(argv[2]));
        idle();
        form.RGB2Click();
        idle();
        form.N8Click();
        idle();
        form.N10Click();
        idle();
        // Two undos and a redo: the history's checkpoint and a replay.
        form.UndoClick();
        idle();
        form.UndoClick();
        idle();
        form.RedoClick();
        idle();
        bench.chooseNext({dir.filePath("saved.bmp")});
        form.N11Click();
        return 0;
    }

    const QString bmpPath = dir.filePath("photo.bmp");
    const QString jpegPath = dir.filePath("photo.jpg");
    const QString outPath = dir.filePath("saved.bmp");
    QDir(dir.path()).mkpath("batch");
    const QStringList batchFiles = {dir.filePath("batch/a.bmp"), dir.filePath("batch/b.bmp")};
    {
        const Bitmap picture = photo();
        vistrel::writeBmp(picture, bmpPath);
        for (const QString& file : batchFiles)
            vistrel::writeBmp(picture, file);
        if (!writeJpeg(picture, jpegPath))
            return 1;
    }

    std::vector<std::uint8_t> source(Bitmap::strideFor(kWidth) * kHeight, 1);
    std::vector<std::uint8_t> target(source.size(), 2);
    std::vector<double> copies;
    for (int i = 0; i < 3 * kRuns; ++i)
        copies.push_back(
            wallMilliseconds([&] { std::memcpy(target.data(), source.data(), source.size()); }));
    bench.m = median(copies);
    std::printf("%u x %u photo, JPEG %.1f MB; median of %d runs; M = copy of the image\n", kWidth,
                kHeight, QFile(jpegPath).size() / 1e6, kRuns);
    bench.print("M (memcpy 72 MB)", bench.m);

    QFile jpegFile(jpegPath);
    jpegFile.open(QIODevice::ReadOnly);
    const QByteArray jpeg = jpegFile.readAll();
    std::vector<double> decodes;
    for (int i = 0; i < kRuns; ++i)
        decodes.push_back(wallMilliseconds([&] { plainDecode(jpeg, target); }));
    bench.print("plain libjpeg decode", median(decodes));

    const auto nothing = [] {};
    const auto reverted = [&] { form.N13Click(); };
    const auto grayed = [&] {
        form.N13Click();
        form.RGB2Click();
    };
    const auto binarised = [&] {
        grayed();
        form.N8Click();
    };
    form.HistScrollBar->setValue(128);
    bench.row("open .jpg", nothing, [&] { open(jpegPath); });
    // As the first open of a run does: no memory let go by an earlier one.
    const auto fresh = [] { vistrel::releaseKeptPixelMemory(); };
    bench.row("open .jpg, fresh memory", fresh, [&] { open(jpegPath); });
    bench.row("open .bmp", nothing, [&] { open(bmpPath); });
    bench.row("gray average", reverted, [&] { form.RGB1Click(); });
    bench.row("gray weighted", reverted, [&] { form.RGB2Click(); });
    bench.row("threshold", grayed, [&] { form.N9Click(); });
    bench.row("Otsu", grayed, [&] { form.N8Click(); });
    // The kernels alone, on the same binarised photo in a store of their
    // own: the yardstick for the two commands that follow.
    binarised();
    const Bitmap binary = *form.Img.bitmap();
    vistrel::Cimg alone;
    const auto fillAlone = [&] { alone.Adopt(binary); };
    bench.row("contour kernel", fillAlone,
              [&] { vistrel::traceContours(alone, binary.width(), binary.height()); });
    bench.row("contour", binarised, [&] { form.a1Click(); });
    bench.row("thinning kernel", fillAlone,
              [&] { vistrel::Thinning(alone, binary.width(), binary.height()).run(); });
    const int threads = vistrel::threadsFor(vistrel::Cores::All);
    bench.row("thinning kernel, all cores", fillAlone,
              [&] { vistrel::Thinning(alone, binary.width(), binary.height()).run(threads); });
    bench.row("thinning", binarised, [&] { form.N10Click(); });
    bench.row("moving average", reverted, [&] { form.N15Click(); });
    const QByteArray saved = vistrel::encodeBmp(*form.workbench().rightPicture());
    const QString writtenPath = dir.filePath("written.bmp");
    bench.row("one write + fdatasync", nothing, [&] { writeAndSync(saved, writtenPath); });
    bench.row("save", nothing, [&] {
        bench.chooseNext({outPath});
        form.N11Click();
    });
    bench.row("revert", grayed, [&] { form.N13Click(); });
    // The history of a photo opened, then gray, Otsu and thinning.
    const auto stepsTaken = [&] {
        open(jpegPath);
        form.RGB2Click();
        form.N8Click();
        form.N10Click();
    };
    bench.row("undo (last step)", stepsTaken, [&] { form.UndoClick(); });
    bench.row("undo x3, one at a time", stepsTaken, [&] {
        for (int i = 0; i < 3; ++i)
            form.UndoClick();
    });
    // To the gray picture, as a click in the steps panel: gray again.
    bench.row("back 2 at once (replay)", stepsTaken,
              [&] { form.goToStep(form.workbench().history().position() - 2); });
    bench.row(
        "redo (last step)",
        [&] {
            stepsTaken();
            form.UndoClick();
        },
        [&] { form.RedoClick(); });
    const double files = batchFiles.size();
    const auto batch = [&](void (TForm1::*command)(QObject*)) {
        return [&, command] {
            bench.chooseNext(batchFiles);
            (form.*command)(nullptr);
        };
    };
    bench.row("batch gray, per file", nothing, batch(&TForm1::N19Click), files);
    bench.row("batch Otsu, per file", nothing, batch(&TForm1::N22Click), files);
    bench.row("batch thinning, per file", nothing, batch(&TForm1::N20Click), files);
    return 0;
}

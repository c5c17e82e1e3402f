// The module `vistrel`: the workbench's commands and the pixel operations
// for Python, on numpy arrays and on files. Every call does its work
// without the interpreter lock, so threads of a Python program run their
// calls at once.

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <QStringList>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "arrays.h"
#include "commands/arguments.h"
#include "commands/batch.h"
#include "commands/messages.h"
#include "commands/step.h"
#include "commands/workbench.h"
#include "image/image_file.h"
#include "image/pixel_memory.h"
#include "ops/auto_threshold.h"
#include "ops/binarize.h"
#include "ops/contour.h"
#include "ops/figures.h"
#include "ops/gray.h"
#include "ops/local_threshold.h"
#include "ops/moving_average.h"
#include "ops/skeleton_graph.h"
#include "ops/thinning.h"

namespace py = pybind11;
using namespace py::literals;

namespace vistrel::python {

namespace {

// A step refused with the tool's message: vistrel.Refused.
class Refusal : public std::runtime_error {
public:
    // The message is stored as UTF-8 bytes. The module registers this type as vistrel.Refused, so
    // Python shows the tool's text unchanged.
    explicit Refusal(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// A file not read or not written: OSError, of the subclass its errno names
// when the cause has one (FileNotFoundError, PermissionError, ...).
struct FileFailure {
    // An error of 0 means there is no errno to report: the translator then raises a plain OSError
    // with only the message. Any other value builds OSError(errno, message, path), which Python
    // turns into the matching subclass and whose filename is the path.
    int error = 0;
    QString message;
    QString path;
};

// Only these three load failures have an errno. Every other cause gives 0, so it surfaces as a
// plain OSError.
int errnoOf(LoadFailure why) {
    switch (why) {
    case LoadFailure::Missing:
        return ENOENT;
    case LoadFailure::Folder:
        return EISDIR;
    case LoadFailure::NoPermission:
        return EACCES;
    default:
        return 0;
    }
}

// Keeps what the commands say for after the work: a refusal's message
// becomes the exception, the others Python's warnings.
class PythonHost : public WorkbenchHost {
public:
    // Notices are only recorded here. Nothing reaches Python during the unlocked work, because
    // issuing a warning needs the interpreter lock.
    void inform(Notice kind, const QString& text) override { notices.push_back({kind, text}); }
    bool showsPictures() const override { return false; }

    // This is the text of the latest notice, or empty if there was none. Refusals and file
    // failures use it as their message, so they rely on the command having informed the host
    // before it failed.
    QString last() const { return notices.empty() ? QString() : notices.back().second; }
    // Needs the interpreter lock.
    void warn() const {
        for (const auto& [kind, text] : notices) {
            // Stack level 2 attributes each warning to the Python line that called the module
            // function. A negative return means a warnings filter turned the warning into an
            // error, and that pending error is raised in place of the remaining notices.
            if (PyErr_WarnEx(PyExc_UserWarning, text.toStdString().c_str(), 2) < 0)
                throw py::error_already_set();
        }
    }

    // The notices are kept in the order the commands gave them, and warn() replays them in that
    // order.
    std::vector<std::pair<Notice, QString>> notices;
};

// Where the tests see that calls run at once: when `expected` is set, each
// call that has let go of the interpreter lock waits there until that many
// have (or the time is up), so they can only all arrive while none holds
// the lock. Costs one load of an atomic otherwise.
class Rendezvous {
public:
    // Every call resets the count and the outcome. A count of 0 or less disarms the rendezvous, so
    // later calls pass straight through.
    void expect(int calls, double seconds) {
        const std::lock_guard lock(mutex_);
        expected_ = calls;
        arrived_ = 0;
        met_ = false;
        timeout_ = std::chrono::duration<double>(seconds);
        armed_ = calls > 0;
    }
    void arrive() {
        // While unarmed, the mutex is never taken; this is the one atomic load every call pays.
        if (!armed_.load(std::memory_order_relaxed))
            return;
        std::unique_lock lock(mutex_);
        // expected_ is set to 0 by a timeout or by met(), so any call arriving afterwards returns
        // at once.
        if (expected_ <= 0)
            return;
        // With expect(3, ...), the first two callers block, and the third sets met_ and wakes them
        // both.
        if (++arrived_ >= expected_) {
            met_ = true;
            changed_.notify_all();
            return;
        }
        // Those still to come after the time is up meet no one.
        if (!changed_.wait_for(lock, timeout_, [this] { return met_; }))
            expected_ = 0;
    }
    // Reports whether the count was reached and then disarms, so any calls still waiting or still
    // to come stop meeting.
    bool met() {
        const std::lock_guard lock(mutex_);
        const bool met = met_;
        expected_ = 0;
        armed_ = false;
        return met;
    }

private:
    // This flag is atomic so arrive() can test it without the mutex. Every other field is guarded
    // by mutex_.
    std::atomic<bool> armed_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    int expected_ = 0;
    int arrived_ = 0;
    bool met_ = false;
    std::chrono::duration<double> timeout_{0};
};

// One instance serves the whole module. It is made on first use, and C++ makes that first-use
// initialisation thread-safe.
Rendezvous& rendezvous() {
    static Rendezvous instance;
    return instance;
}

// The work of a call, with the interpreter lock let go.
class Unlocked {
public:
    // Members are initialised before the constructor body runs, so the lock is already released
    // when arrive() may block. A waiting call therefore never stops the others from arriving. The
    // destructor takes the lock back.
    Unlocked() { rendezvous().arrive(); }

private:
    py::gil_scoped_release release_;
};

QString textOf(const py::handle& object) {
    return QString::fromStdString(py::str(object).cast<std::string>());
}

// A path as str, bytes or os.PathLike; a name whose bytes no text holds
// (not UTF-8) is refused, as the tool refuses it.
QString pathOf(const py::handle& path) {
    // os.fsencode accepts str, bytes or os.PathLike and gives the file system's bytes. Calling it
    // needs the interpreter lock.
    const auto bytes = py::module_::import("os").attr("fsencode")(path).cast<std::string>();
    QString why;
    const std::optional<QString> text =
        argumentText(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())), why);
    if (!text)
        throw py::value_error(why.toStdString());
    return *text;
}

// None compares unequal to 1, so both None and any count above 1 give Cores::All; only exactly 1
// gives Cores::One.
Cores coresOf(const std::optional<int>& threads) {
    if (threads && *threads < 1)
        throw py::value_error(
            QCoreApplication::translate("Python", "threads は 1 以上の整数か None です: %1")
                .arg(*threads)
                .toStdString());
    return threads == 1 ? Cores::One : Cores::All;
}

// Steps as the tool takes its words: a list of them, or one string of
// words separated by white space.
std::vector<Step> stepsOf(const py::handle& steps) {
    QStringList words;
    if (py::isinstance<py::str>(steps)) {
        // simplified() collapses every run of white space to a single space before the split. An
        // empty or blank string gives no steps.
        words = textOf(steps).simplified().split(u' ', Qt::SkipEmptyParts);
    } else {
        // Any iterable is accepted. An item that is not a str, bytes included, is refused with a
        // TypeError that names its type.
        for (const py::handle word : py::iter(steps)) {
            if (!py::isinstance<py::str>(word))
                throw py::type_error(QCoreApplication::translate(
                                         "Python", "処理は文字列の並びです（渡されたのは %1）")
                                         .arg(textOf(py::type::of(word).attr("__name__")))
                                         .toStdString());
            words << textOf(word);
        }
    }
    std::vector<Step> parsed;
    for (const QString& word : words) {
        QString why;
        // Every word is parsed before anything runs, and the first word that fails stops the call
        // with its message. No picture is opened for a bad list.
        const std::optional<Step> step = parseStep(word, why);
        if (!step)
            throw py::value_error(why.toStdString());
        parsed.push_back(*step);
    }
    return parsed;
}

// What run() takes: a file's path, or a picture.
struct Source {
    QString path;
    std::optional<Pixels> pixels;
};

// An ndarray goes to pixelsOf, which may refuse it. Any other object is treated as a path.
Source sourceOf(const py::handle& image) {
    if (py::isinstance<py::array>(image))
        return {QString(), pixelsOf(image)};
    return {pathOf(image), std::nullopt};
}

// Opens the source as `vistrel-cli run` opens its input. Without the lock.
void open(Workbench& bench, PythonHost& host, const Source& source, Cores cores) {
    // The bitmap is made inside bench.open from the borrowed pixels. A false return is taken as
    // memory running out, and pybind11 raises MemoryError for std::bad_alloc.
    if (source.pixels) {
        const Pixels& pixels = *source.pixels;
        if (!bench.open(QStringLiteral("numpy.ndarray"),
                        [&pixels, cores] { return bitmapOf(pixels, cores); }))
            throw std::bad_alloc();
        return;
    }
    // The errno comes from the store's recorded failure, and the message from what the workbench
    // told the host while opening.
    if (!bench.open(source.path))
        throw FileFailure{errnoOf(bench.store().lastFailure()), host.last(), source.path};
}

// Applies the steps as `vistrel-cli run` does: the thresholds they printed,
// in order, or Refusal with the message of the step refused.
std::vector<int> apply(Workbench& bench, PythonHost& host, const std::vector<Step>& steps) {
    std::vector<int> thresholds;
    for (const Step& step : steps) {
        // A step's threshold is recorded before its outcome is checked. If that step then refuses,
        // the Refusal is thrown and the whole list is dropped.
        const StepOutcome outcome = bench.apply(step);
        if (outcome.threshold)
            thresholds.push_back(*outcome.threshold);
        if (!outcome.done)
            throw Refusal(host.last());
    }
    return thresholds;
}

// The array is made and its pointer taken while the lock is held. Only the pixel copy runs
// unlocked, and the lock returns when `unlocked` goes out of scope, before the array is handed
// back.
py::array_t<std::uint8_t> arrayOf(const Bitmap& bitmap, Cores cores) {
    py::array_t<std::uint8_t> array = arrayFor(bitmap, cores);
    std::uint8_t* into = array.mutable_data();
    const py::gil_scoped_release unlocked;
    copyInto(bitmap, into, cores);
    return array;
}

// The name an output is written at, or ValueError with the tool's message
// for a type it does not write.
QString outputOf(const py::handle& path) {
    QString output;
    try {
        // outputPath reports an Error for a name it cannot use, and that becomes
        // IsADirectoryError. pathOf runs a second time only to put the path into the failure.
        output = outputPath(pathOf(path));
    } catch (const Error& e) {
        throw FileFailure{EISDIR, e.message(), pathOf(path)};
    }
    // An unwritable type is refused before any input is read, because callers call outputOf first.
    if (imageTypeOf(output) == ImageType::None)
        throw py::value_error(
            QCoreApplication::translate("Cli", "出力ファイルの拡張子は .bmp .jpg .jpeg .png .tif "
                                               ".tiff のどれかです: %1")
                .arg(output)
                .toStdString());
    return output;
}

void write(const Bitmap& bitmap, const QString& output) {
    try {
        writeImage(bitmap, output);
    } catch (const Error& e) {
        // Write failures carry no errno, so they surface as a plain OSError holding the writer's
        // message.
        throw FileFailure{0, e.message(), output};
    }
}

// The picture's own store, with no gray copy or histogram of a load: the
// operations below read and change its pixels only.
struct Store {
    // The Pixels member keeps the caller's array alive while the copy into cimg reads it without
    // the lock.
    Pixels pixels;
    Cimg cimg;
    std::uint32_t width() const { return pixels.width; }
    std::uint32_t height() const { return pixels.height; }
};

// Runs an operation on a copy of the picture in a store of its own, and
// returns the result as a new array.
template <typename Operation>
py::array_t<std::uint8_t> operate(const py::handle& image, Cores cores, Operation&& operation) {
    // pixelsOf needs the lock, so it runs before Unlocked. The inner block ends before arrayOf,
    // which needs the lock back to make the result.
    Store store{pixelsOf(image), {}};
    {
        const Unlocked unlocked;
        store.cimg.setPixels(std::make_shared<Bitmap>(bitmapOf(store.pixels, cores)));
        operation(store);
    }
    return arrayOf(*store.cimg.bitmap(), cores);
}

// A table for numpy: a structured array whose fields lie packed in the
// order given, made with the lock and filled without it. Whole numbers are
// int64, measures float64, words fixed-length unicode.
struct Field {
    const char* name;
    char type; // 'i', 'f' or 'U'
    // The width in characters, used only by 'U' fields.
    std::size_t chars = 0;
};

class Records {
public:
    // Needs the lock.
    Records(const std::vector<Field>& fields, std::size_t rows) {
        py::list descr;
        for (const Field& field : fields) {
            // Each field's byte offset is the running sum of the sizes before it; numpy packs a
            // list descr with no padding. For kBranchFields: id 0, skeleton 8, kind 16 (17 chars ×
            // 4 = 68 bytes), x0 84, y0 92, x1 100, y1 108, length 116, itemsize 124.
            offsets_.push_back(itemsize_);
            std::string format = "<i8";
            if (field.type == 'f')
                format = "<f8";
            else if (field.type == 'U')
                format = "<U" + std::to_string(field.chars);
            descr.append(py::make_tuple(field.name, format));
            // numpy's 'U' type stores four bytes per character.
            itemsize_ += field.type == 'U' ? 4 * field.chars : 8;
        }
        array_ = py::array(py::dtype::from_args(descr),
                           std::vector<py::ssize_t>{static_cast<py::ssize_t>(rows)});
        data_ = static_cast<std::uint8_t*>(array_.mutable_data());
        // Words shorter than their field end in zeros.
        std::memset(data_, 0, rows * itemsize_);
    }

    void setInt(std::size_t row, std::size_t column, std::int64_t value) {
        // memcpy rather than a typed store, because packed fields can start at offsets such as 84
        // that are not 8-aligned.
        std::memcpy(at(row, column), &value, sizeof value);
    }
    void setFloat(std::size_t row, std::size_t column, double value) {
        std::memcpy(at(row, column), &value, sizeof value);
    }
    // ASCII only, no longer than the field.
    void setText(std::size_t row, std::size_t column, std::string_view text) {
        std::uint8_t* into = at(row, column);
        for (const char c : text) {
            const auto code = static_cast<std::uint32_t>(static_cast<unsigned char>(c));
            // Each byte is widened to a four-byte code. The zeros left by the constructor's memset
            // end a shorter word.
            std::memcpy(into, &code, sizeof code);
            into += sizeof code;
        }
    }

    // Returning copies the handle, so the buffer outlives this Records object.
    const py::array& array() const { return array_; }

private:
    // Rows are itemsize_ bytes apart; for kBranchFields, row 2's x0 sits at 2 × 124 + 84 = 332.
    std::uint8_t* at(std::size_t row, std::size_t column) {
        return data_ + row * itemsize_ + offsets_[column];
    }

    py::array array_;
    std::uint8_t* data_ = nullptr;
    std::size_t itemsize_ = 0;
    std::vector<std::size_t> offsets_;
};

// Fills rows 0 to rows - 1 without the lock: a table of a large picture
// has millions of rows.
template <typename Row> void fill(std::size_t rows, Row&& row) {
    // The rows write only into the array's buffer and make no Python calls, so they can run
    // without the lock.
    const py::gil_scoped_release unlocked;
    for (std::size_t i = 0; i < rows; ++i)
        row(i);
}

// The columns of `vistrel-cli measure`.
const std::vector<Field> kFigureFields = {
    {"id", 'i'},     {"area", 'i'}, {"left", 'i'}, {"top", 'i'},   {"width", 'i'},
    {"height", 'i'}, {"cx", 'f'},   {"cy", 'f'},   {"holes", 'i'}, {"perimeter", 'f'}};

// The columns of `vistrel-cli skeleton` and of its --summary.
const std::vector<Field> kBranchFields = {{"id", 'i'}, {"skeleton", 'i'}, {"kind", 'U', 17},
                                          {"x0", 'i'}, {"y0", 'i'},       {"x1", 'i'},
                                          {"y1", 'i'}, {"length", 'f'}};
const std::vector<Field> kSkeletonFields = {{"skeleton", 'i'},  {"branches", 'i'},
                                            {"endpoints", 'i'}, {"junctions", 'i'},
                                            {"isolated", 'i'},  {"length", 'f'}};

// "junction-junction" has 17 characters, the longest word, and exactly fills the kind field's
// width of 17.
std::string_view kindWord(BranchKind kind) {
    switch (kind) {
    case BranchKind::EndEnd:
        return "end-end";
    case BranchKind::EndJunction:
        return "end-junction";
    case BranchKind::JunctionJunction:
        return "junction-junction";
    case BranchKind::Cycle:
        break;
    }
    // Cycle leaves the switch and reaches this line, as does any value the switch does not name.
    return "cycle";
}

// The picture a table is made of: an array as it is given, or a file opened
// and steps applied as `vistrel-cli measure` does. Made without the lock;
// the host keeps what the opening said.
class Picture {
public:
    Picture(PythonHost& host, const Source& source, const std::vector<Step>& steps, Cores cores)
        : bench_(host, cores) {
        // The shortcut applies only to an array with no steps. A path always goes through the
        // workbench, which opens and converts it.
        if (source.pixels && steps.empty()) {
            // Nothing to apply: the copy alone, no workbench's gray copy.
            own_ = bitmapOf(*source.pixels, cores);
            return;
        }
        open(bench_, host, source, cores);
        apply(bench_, host, steps);
    }
    // Returns the plain copy when the shortcut was taken; otherwise, the workbench's picture after
    // every step.
    const Bitmap& bitmap() const { return own_ ? *own_ : *bench_.store().bitmap(); }

private:
    // The workbench is always constructed, because it is a member, even when the shortcut leaves
    // it unused.
    Workbench bench_;
    std::optional<Bitmap> own_;
};

// The figure table of a picture as `vistrel-cli measure` prints it, at full
// precision; Refused with the tool's message when the picture is not binary.
py::array measureTable(const py::handle& image, const py::handle& steps, std::uint64_t minArea,
                       bool excludeEdges, std::optional<int> threads) {
    // Every argument is converted while the lock is held, so bad input raises before any work
    // starts.
    const Source source = sourceOf(image);
    const std::vector<Step> parsed = stepsOf(steps);
    const Cores cores = coresOf(threads);
    PythonHost host;
    std::optional<std::vector<Figure>> figures;
    {
        const Unlocked unlocked;
        // The picture lives only inside the unlocked block. The figures are moved out as values
        // before it goes away.
        const Picture picture(host, source, parsed, cores);
        figures = measureFigures(picture.bitmap(), {minArea, excludeEdges}, cores);
    }
    // What opening the file said becomes warnings after the lock is taken back, even when the
    // not-binary refusal follows.
    host.warn();
    if (!figures)
        throw Refusal(notBinaryMessage());
    Records table(kFigureFields, figures->size());
    fill(figures->size(), [&](std::size_t i) {
        const Figure& f = (*figures)[i];
        // The column indexes follow the order of kFigureFields.
        table.setInt(i, 0, f.id);
        table.setInt(i, 1, static_cast<std::int64_t>(f.area));
        table.setInt(i, 2, f.left);
        table.setInt(i, 3, f.top);
        table.setInt(i, 4, f.width);
        table.setInt(i, 5, f.height);
        table.setFloat(i, 6, f.cx);
        table.setFloat(i, 7, f.cy);
        table.setInt(i, 8, f.holes);
        table.setFloat(i, 9, f.perimeter);
    });
    return table.array();
}

// The branches of a picture's skeletons, or one row per skeleton, as
// `vistrel-cli skeleton [--summary]` prints them at full precision.
py::array skeletonTable(const py::handle& image, bool summary) {
    const Source source = sourceOf(image);
    PythonHost host;
    std::optional<SkeletonGraph> graph;
    {
        const Unlocked unlocked;
        // Skeletons take no steps and no thread count; the picture is opened with every core
        // allowed.
        const Picture picture(host, source, {}, Cores::All);
        graph = skeletonGraph(picture.bitmap());
    }
    host.warn();
    if (!graph)
        throw Refusal(notBinaryMessage());
    if (summary) {
        Records table(kSkeletonFields, graph->skeletons.size());
        fill(graph->skeletons.size(), [&](std::size_t i) {
            const Skeleton& s = graph->skeletons[i];
            // Ids are the row number counted from 1; the summary numbers skeletons and the branch
            // table numbers branches.
            table.setInt(i, 0, static_cast<std::int64_t>(i + 1));
            table.setInt(i, 1, s.branches);
            table.setInt(i, 2, s.endpoints);
            table.setInt(i, 3, s.junctions);
            table.setInt(i, 4, s.isolated);
            table.setFloat(i, 5, s.length());
        });
        return table.array();
    }
    Records table(kBranchFields, graph->branches.size());
    fill(graph->branches.size(), [&](std::size_t i) {
        const SkeletonBranch& b = graph->branches[i];
        table.setInt(i, 0, static_cast<std::int64_t>(i + 1));
        // The branch's skeleton number, which matches the summary's skeleton column.
        table.setInt(i, 1, b.skeleton);
        table.setText(i, 2, kindWord(b.kind));
        table.setInt(i, 3, b.start.x);
        table.setInt(i, 4, b.start.y);
        table.setInt(i, 5, b.end.x);
        table.setInt(i, 6, b.end.y);
        table.setFloat(i, 7, b.length());
    });
    return table.array();
}

// Taking int64 lets a negative Python int arrive and get the tool's message instead of failing
// pybind11's conversion.
std::uint64_t minAreaOf(std::int64_t minArea) {
    if (minArea < 0)
        throw py::value_error(
            QCoreApplication::translate("Cli", "--min-area は 0 以上の整数です").toStdString());
    return static_cast<std::uint64_t>(minArea);
}

struct Result {
    py::object image;
    std::vector<int> thresholds;
};

// This docstring is handed to the Result class below.
const char* const kResultDoc = R"(What `run` made of a picture.

Attributes
----------
image : numpy.ndarray
    The picture after the last step, (H, W, 3) uint8 in R, G, B order, as
    `imread` gives it; the picture as opened when there are no steps. Its
    bytes are those `vistrel-cli run` writes to a .bmp file for the same
    input and steps.
thresholds : list of int
    The threshold each binarising step applied (``threshold=N``, ``otsu``,
    ``auto=METHOD``), in order: the levels `vistrel-cli run` prints as
    ``threshold N``.
)";

const char* const kThreadsDoc = R"(threads : int, optional
    1 keeps the call on the calling thread; None (the default), or any
    number above 1, lets it use the cores as vistrel-cli does: reading,
    the conversions and the thresholds in two halves at once on a large
    picture, thinning on every core.)";

std::string replaced(std::string text, const std::string& marker, const std::string& by) {
    // The search resumes after the inserted text, so a replacement that contains the marker is not
    // replaced again.
    for (std::size_t at = text.find(marker); at != std::string::npos;
         at = text.find(marker, at + by.size()))
        text.replace(at, marker.size(), by);
    return text;
}

// Puts the shared threads paragraph in place of the {threads} marker in a docstring.
std::string withThreads(const char* doc) {
    return replaced(doc, "{threads}", kThreadsDoc);
}

} // namespace

} // namespace vistrel::python

PYBIND11_MODULE(_vistrel, m) {
    using namespace vistrel;
    using namespace vistrel::python;

    m.doc() = R"(Vistrel's workbench and pixel operations on numpy arrays and image files.

Pictures are C-contiguous uint8 arrays of shape (H, W, 3), R, G, B in each
pixel. Every function returns a new array and leaves its argument as it
is. The work runs without the interpreter lock.)";

    // Refused is created as an exception class of the module, derived from Exception.
    py::exception<Refusal>& refused = py::register_exception<Refusal>(m, "Refused");
    refused.doc() = R"(A step refused, with the message vistrel-cli prints: ``otsu`` before
any gray conversion drew the histogram it reads, or an automatic threshold
that finds no level for the picture. Nothing was made.)";
    // Only FileFailure is handled here. Any other exception leaves the lambda and goes on to
    // pybind11's other translators.
    py::register_exception_translator([](std::exception_ptr thrown) {
        try {
            if (thrown)
                std::rethrow_exception(thrown);
        } catch (const FileFailure& failure) {
            const std::string message = failure.message.toStdString();
            if (failure.error != 0) {
                // This is the three-argument form of OSError, from which Python picks the subclass
                // by errno.
                const py::tuple arguments =
                    py::make_tuple(failure.error, message, failure.path.toStdString());
                PyErr_SetObject(PyExc_OSError, arguments.ptr());
            } else {
                PyErr_SetString(PyExc_OSError, message.c_str());
            }
        }
    });

    py::class_<Result>(m, "Result", kResultDoc)
        .def_readonly("image", &Result::image)
        .def_readonly("thresholds", &Result::thresholds)
        .def("__repr__", [](const Result& result) {
            // The repr shows the image's shape, not its pixels.
            return py::str("Result(image={}, thresholds={})")
                .format(result.image.attr("shape"), py::cast(result.thresholds));
        });

    m.def(
        "imread",
        [](const py::object& path, std::optional<int> threads) {
            // The path and the thread count are checked with the lock held, before the release.
            const QString file = pathOf(path);
            const Cores cores = coresOf(threads);
            PythonHost host;
            Workbench bench(host, cores);
            {
                const Unlocked unlocked;
                open(bench, host, {file, std::nullopt}, cores);
            }
            host.warn();
            // The workbench holds the picture as opened; its pixels are copied into a new array.
            return arrayOf(*bench.store().bitmap(), cores);
        },
        "path"_a, py::kw_only(), "threads"_a = py::none(),
        withThreads(R"(Reads an image file as the window and vistrel-cli open it.

Parameters
----------
path : str, bytes or os.PathLike
    A .bmp, .jpg, .jpeg, .png, .tif or .tiff file (extension in any case).
{threads}

Returns
-------
numpy.ndarray
    (H, W, 3) uint8, R, G, B, upright as the file's EXIF orientation says.

Raises
------
OSError
    The file could not be read; the message names it and says why
    (FileNotFoundError, PermissionError or IsADirectoryError where the
    cause is one of those).

Warns
-----
UserWarning
    The file was not 24-bit, as the tool warns.

Examples
--------
>>> picture = vistrel.imread("photo.jpg")
>>> picture.shape
(4000, 6000, 3)
)")
            .c_str());

    m.def(
        "imwrite",
        [](const py::object& path, const py::object& image) {
            // The output name is checked before the picture, so a bad extension is reported first.
            const QString output = outputOf(path);
            const Pixels pixels = pixelsOf(image);
            {
                const Unlocked unlocked;
                // imwrite takes no thread count, so the copy may use every core.
                write(bitmapOf(pixels, Cores::All), output);
            }
            // The returned name includes the .bmp that outputPath added when the name had no
            // extension.
            return output.toStdString();
        },
        "path"_a, "image"_a, R"(Writes a picture to a file, as vistrel-cli writes its outputs.

The file's type comes from its extension (.bmp without one): 24-bit BMP,
JPEG at quality 95, PNG or TIFF. The file is written beside its name and
put in its place once on disk, so a failure leaves no truncated file and
keeps the old one.

Parameters
----------
path : str, bytes or os.PathLike
    Where to write.
image : numpy.ndarray
    (H, W, 3) uint8, R, G, B, C-contiguous.

Returns
-------
str
    The path written, with .bmp added when it had no extension.

Raises
------
ValueError
    The picture is not such an array, or the extension names no type
    written.
OSError
    The file could not be written; the message says why.

Examples
--------
>>> vistrel.imwrite("out.png", picture)
'out.png'
)");

    m.def(
        "run",
        [](const py::object& imageOrPath, const py::object& steps, std::optional<int> threads) {
            // Arguments are checked in this order: picture or path, then steps, then threads. The
            // first failure is the one raised.
            const Source source = sourceOf(imageOrPath);
            const std::vector<Step> parsed = stepsOf(steps);
            const Cores cores = coresOf(threads);
            PythonHost host;
            Workbench bench(host, cores);
            Result result;
            {
                const Unlocked unlocked;
                open(bench, host, source, cores);
                // If a step refuses, Refusal leaves the block and Unlocked retakes the lock during
                // unwinding. The warnings are then skipped and only the refusal reaches Python.
                result.thresholds = apply(bench, host, parsed);
            }
            host.warn();
            // The store's bitmap is the picture after the last step, or the picture as opened when
            // there are no steps.
            result.image = arrayOf(*bench.store().bitmap(), cores);
            return result;
        },
        "image_or_path"_a, "steps"_a, py::kw_only(), "threads"_a = py::none(),
        withThreads(R"(Runs steps as `vistrel-cli run` does, on a file or a picture.

Parameters
----------
image_or_path : numpy.ndarray, str, bytes or os.PathLike
    A picture, (H, W, 3) uint8, R, G, B, C-contiguous, taken as a 24-bit
    file holding it would be opened; or a file, opened as the tool opens it.
steps : list of str, or str
    The tool's words for the steps ("gray-weighted", "threshold=120",
    "otsu", "auto=li", "sauvola=25,0.2", "thinning", ...), or one string
    of them separated by white space. See ``vistrel-cli --help``. "revert"
    takes the picture back as it was given.
{threads}

Returns
-------
Result
    ``image``, the picture the tool would write for the same input and
    steps, and ``thresholds``, the levels it would print.

Raises
------
ValueError
    A word names no step (with the tool's message), or the picture is not
    such an array.
Refused
    A step was refused, with the tool's message.
OSError
    The file could not be read; the message names it and says why.

Examples
--------
>>> result = vistrel.run("page.jpg", ["gray-weighted", "otsu", "thinning"])
>>> result.thresholds
[97]
)")
            .c_str());

    m.def(
        "run_file",
        [](const py::object& input, const py::object& output, const py::object& steps,
           std::optional<int> threads) {
            const QString file = pathOf(input);
            // The output name is checked before the input is opened, so a bad name costs no
            // reading.
            const QString written = outputOf(output);
            const std::vector<Step> parsed = stepsOf(steps);
            const Cores cores = coresOf(threads);
            PythonHost host;
            Workbench bench(host, cores);
            std::vector<int> thresholds;
            {
                const Unlocked unlocked;
                open(bench, host, {file, std::nullopt}, cores);
                thresholds = apply(bench, host, parsed);
                // The write follows the last step, so a refusal or a failed open throws before any
                // file is touched.
                write(*bench.store().bitmap(), written);
            }
            host.warn();
            return thresholds;
        },
        "input"_a, "output"_a, "steps"_a, py::kw_only(), "threads"_a = py::none(),
        withThreads(
            R"(Runs steps on a file and writes the result: `vistrel-cli run INPUT -o OUTPUT STEP...`.

The picture never becomes an array, so this is the cheapest way from file
to file; the output is the same file, byte for byte.

Parameters
----------
input : str, bytes or os.PathLike
    The file to open.
output : str, bytes or os.PathLike
    Where to write, the type by its extension (.bmp added without one).
steps : list of str, or str
    The tool's words for the steps, as for `run`.
{threads}

Returns
-------
list of int
    The thresholds the steps applied, in order.

Raises
------
ValueError, Refused, OSError
    As for `run` and `imwrite`; nothing is written unless every step ran.
)")
            .c_str());

    m.def(
        "gray",
        [](const py::object& image, const std::string& method, std::optional<int> threads) {
            // Only "weighted" and "average" are accepted; any other name raises ValueError.
            GrayMethod gray = GrayMethod::Weighted;
            if (method == "average")
                gray = GrayMethod::Average;
            else if (method != "weighted")
                throw py::value_error(
                    QCoreApplication::translate(
                        "Python", "知らない明度変換です: %1（average weighted のどれかです）")
                        .arg(QString::fromStdString(method))
                        .toStdString());
            // operate gives the conversion a private copy, so the caller's array is never written.
            return operate(image, coresOf(threads), [gray](Store& store) {
                convertToGray(store.cimg, store.width(), store.height(), gray);
            });
        },
        "image"_a, "method"_a = "weighted", py::kw_only(), "threads"_a = py::none(),
        withThreads(R"(A gray picture, as the gray conversions of the menus make it.

Parameters
----------
image : numpy.ndarray
    (H, W, 3) uint8, R, G, B, C-contiguous.
method : {"weighted", "average"}
    (30 R + 59 G + 11 B) / 100, or (R + G + B) / 3, truncated.
{threads}

Returns
-------
numpy.ndarray
    The same shape, each pixel (g, g, g).

Raises
------
ValueError
    The picture is not such an array, or the method is neither.

Examples
--------
>>> vistrel.gray(picture, "average")[0, 0]
array([85, 85, 85], dtype=uint8)
)")
            .c_str());

    m.def(
        "binarize",
        [](const py::object& image, int threshold, std::optional<int> threads) {
            // The range is checked with the lock held, before operate releases it.
            if (threshold < 0 || threshold > 255)
                throw py::value_error(QCoreApplication::translate(
                                          "Commands", "threshold は 0 から 255 の整数です: %1")
                                          .arg(threshold)
                                          .toStdString());
            return operate(image, coresOf(threads), [&](Store& store) {
                // threads was already validated by the first coresOf, so this call cannot throw
                // while the lock is released.
                binarize(store.cimg, threshold, coresOf(threads));
            });
        },
        "image"_a, "threshold"_a, py::kw_only(), "threads"_a = py::none(),
        withThreads(
            R"(A binary picture: white where the blue byte is above threshold, black elsewhere.

Only blue is read, so a colour picture splits on its blue channel; a gray
one on its level. A blue byte equal to the threshold gives black.

Parameters
----------
image : numpy.ndarray
    (H, W, 3) uint8, R, G, B, C-contiguous.
threshold : int
    0 to 255.
{threads}

Returns
-------
numpy.ndarray
    The same shape, each pixel (0, 0, 0) or (255, 255, 255).

Raises
------
ValueError
    The picture is not such an array, or the threshold is out of range.

Examples
--------
>>> binary = vistrel.binarize(vistrel.gray(picture), 120)
)")
            .c_str());

    m.def(
        "auto_threshold",
        [](const py::object& image, const std::string& method,
           std::optional<int> threads) -> std::optional<int> {
            const std::optional<ThresholdMethod> chosen = thresholdMethodOf(method);
            if (!chosen) {
                // The list of known words is built from kThresholdMethods only when the method is
                // unknown, for the message.
                QStringList known;
                for (const ThresholdMethod each : kThresholdMethods)
                    known << QString::fromStdString(std::string(thresholdMethodWord(each)));
                throw py::value_error(
                    QCoreApplication::translate("Commands",
                                                "知らない自動しきい値です: %1（%2 のどれかです）")
                        .arg(QString::fromStdString(method), known.join(u' '))
                        .toStdString());
            }
            const Cores cores = coresOf(threads);
            Store store{pixelsOf(image), {}};
            // From here to the return the lock is released, and it comes back when `unlocked` is
            // destroyed, before pybind11 turns the optional into a Python int or None.
            const Unlocked unlocked;
            store.cimg.setPixels(std::make_shared<Bitmap>(bitmapOf(store.pixels, cores)));
            // autoThreshold may find no level and return nothing, which pybind11 turns into None.
            return autoThreshold(*chosen, blueLevelCounts(store.cimg, cores));
        },
        "image"_a, "method"_a, py::kw_only(), "threads"_a = py::none(),
        withThreads(R"(The level an automatic threshold method finds from the blue bytes' counts.

The level t means what `binarize` at t means: white where blue > t. Where
scikit-image has the method, t is its threshold rounded down, so
``binarize(image, t)`` is its ``image > threshold``.

Parameters
----------
image : numpy.ndarray
    (H, W, 3) uint8, R, G, B, C-contiguous.
method : str
    One of isodata, li, mean, minimum, intermodes, triangle, yen, huang,
    maxentropy, moments, minerror, percentile, otsu-full.
{threads}

Returns
-------
int or None
    The level, or None when the method finds none for this picture (a
    picture of one level has none from any method).

Raises
------
ValueError
    The picture is not such an array, or the method is none of these.

Examples
--------
>>> vistrel.auto_threshold(vistrel.gray(picture), "li")
97
)")
            .c_str());

    // Builds one Python function for a given local method; sauvola and niblack share the checks
    // and differ only in method.
    const auto local = [](LocalMethod method) {
        return [method](const py::object& image, int window, double k, std::optional<int> threads) {
            // The check is written as a negation so that a NaN k, which fails every comparison, is
            // refused.
            if (!(window >= kMinLocalWindow && window <= kMaxLocalWindow && window % 2 == 1 &&
                  k >= kMinLocalK && k <= kMaxLocalK))
                throw py::value_error(
                    QCoreApplication::translate(
                        "Commands", "窓は %1 から %2 の奇数、k は %3 から %4 の数です（窓,k）: %5")
                        .arg(kMinLocalWindow)
                        .arg(kMaxLocalWindow)
                        .arg(kMinLocalK)
                        .arg(kMaxLocalK)
                        .arg(QStringLiteral("%1,%2").arg(window).arg(k))
                        .toStdString());
            const Cores cores = coresOf(threads);
            return operate(image, cores, [&](Store& store) {
                localThreshold(store.cimg, {method, window, k}, cores);
            });
        };
    };
    const char* const localDoc =
        R"(A binary picture by {name}'s local threshold, as the tool's ``{word}=W,K``.

Each pixel's threshold comes from the mean m and standard deviation s of
the blue bytes in the window x window square around it (the picture
mirrored at its edges, as scikit-image pads): {formula}. The pixel
becomes white where its blue byte is above it, black elsewhere.

Parameters
----------
image : numpy.ndarray
    (H, W, 3) uint8, R, G, B, C-contiguous.
window : int
    Odd, 3 to 255.
k : float
    -10 to 10.
{threads}

Returns
-------
numpy.ndarray
    The same shape, each pixel (0, 0, 0) or (255, 255, 255).

Raises
------
ValueError
    The picture is not such an array, or window or k is out of range.
MemoryError
    The rows it works in could not be had.

Examples
--------
>>> page = vistrel.{word}(vistrel.gray(scan), 25, 0.2)
)";
    // The threads paragraph goes in first, then {name}, {word} and {formula}, in every place each
    // marker appears.
    const auto localDocOf = [&](const char* name, const char* word, const char* formula) {
        return replaced(replaced(replaced(withThreads(localDoc), "{name}", name), "{word}", word),
                        "{formula}", formula);
    };
    m.def("sauvola", local(LocalMethod::Sauvola), "image"_a, "window"_a = 25, "k"_a = 0.2,
          py::kw_only(), "threads"_a = py::none(),
          localDocOf("Sauvola", "sauvola", "T = m (1 + k (s / 127.5 - 1))").c_str());
    m.def("niblack", local(LocalMethod::Niblack), "image"_a, "window"_a = 25, "k"_a = 0.2,
          py::kw_only(), "threads"_a = py::none(),
          localDocOf("Niblack", "niblack", "T = m - k s").c_str());

    m.def(
        "contour",
        [](const py::object& image, std::optional<int> threads) {
            return operate(image, coresOf(threads), [](Store& store) {
                // Tracing takes no core count; the thread count only shapes the copies in and out.
                traceContours(store.cimg, store.width(), store.height());
            });
        },
        "image"_a, py::kw_only(), "threads"_a = py::none(),
        withThreads(R"(The black figures of a binary picture reduced to their outlines.

Reads the red byte only: 0 is figure, 255 background. Each figure's
8-connected outline stays black, the rest turns white. Positions outside
the picture are never figure.

Parameters
----------
image : numpy.ndarray
    (H, W, 3) uint8, R, G, B, C-contiguous; binary, as `binarize` makes.
{threads}

Returns
-------
numpy.ndarray
    The same shape.

Raises
------
ValueError
    The picture is not such an array.

Examples
--------
>>> outlines = vistrel.contour(vistrel.binarize(vistrel.gray(picture), 120))
)")
            .c_str());

    m.def(
        "thin",
        [](const py::object& image, std::optional<int> threads) {
            const Cores cores = coresOf(threads);
            return operate(image, cores, [&](Store& store) {
                // An explicit count above 1 runs the thinning on exactly that many threads.
                // Otherwise thin() chooses, with one core when threads is 1 or every core allowed
                // for None.
                if (threads && *threads > 1)
                    Thinning(store.cimg, store.width(), store.height()).run(*threads);
                else
                    vistrel::thin(store.cimg, store.width(), store.height(), cores);
            });
        },
        "image"_a, py::kw_only(), "threads"_a = py::none(),
        R"(The black figures of a binary picture thinned to lines one pixel wide (Hilditch).

Reads the red byte only: 0 is figure, 255 background. Figures on the
picture's edge thin to lines along it. The result is the same for any
number of threads.

Parameters
----------
image : numpy.ndarray
    (H, W, 3) uint8, R, G, B, C-contiguous; binary, as `binarize` makes.
threads : int, optional
    How many threads may thin at once: 1 keeps it on the calling thread;
    None (the default) takes every core, as vistrel-cli does.

Returns
-------
numpy.ndarray
    The same shape.

Raises
------
ValueError
    The picture is not such an array, or threads is below 1.
MemoryError
    Its working planes could not be had.

Examples
--------
>>> lines = vistrel.thin(vistrel.binarize(vistrel.gray(picture), 120), threads=2)
)");

    m.def(
        "moving_average",
        [](const py::object& image, std::optional<int> threads) {
            return operate(image, coresOf(threads), [](Store& store) {
                // The moving average takes no core count.
                movingAverage(store.cimg, store.width(), store.height());
            });
        },
        "image"_a, py::kw_only(), "threads"_a = py::none(),
        withThreads(R"(The 5 x 5 moving average of the red byte, as the menu's 移動平均.

Each pixel at least two pixels from the edge becomes the truncated mean of
the red bytes around it, in all three bytes; the border two pixels wide
stays as it is.

Parameters
----------
image : numpy.ndarray
    (H, W, 3) uint8, R, G, B, C-contiguous.
{threads}

Returns
-------
numpy.ndarray
    The same shape.

Raises
------
ValueError
    The picture is not such an array.

Examples
--------
>>> smooth = vistrel.moving_average(vistrel.gray(picture))
)")
            .c_str());

    m.def(
        "measure",
        [](const py::object& image, std::int64_t minArea, bool excludeEdges,
           std::optional<int> threads) {
            // An empty step list means an array takes Picture's plain-copy shortcut.
            return measureTable(image, py::list(), minAreaOf(minArea), excludeEdges, threads);
        },
        "image"_a, "min_area"_a = 0, "exclude_edges"_a = false, py::kw_only(),
        "threads"_a = py::none(),
        withThreads(R"(The figures of a binary picture and their measures: `vistrel-cli measure`.

A figure is an 8-connected set of black pixels (white taken 4-connected,
the outside of the picture white), numbered from 1 in raster order of its
first pixel. The measures agree with scikit-image 0.19's
``measure.label(black, connectivity=2)`` and ``regionprops``.

Parameters
----------
image : numpy.ndarray, str, bytes or os.PathLike
    A binary picture, (H, W, 3) uint8, R, G, B, C-contiguous, as
    `binarize` makes; or a file holding one, opened as `imread` opens it.
min_area : int, optional
    Figures of fewer pixels are left out (``--min-area``).
exclude_edges : bool, optional
    Figures touching the picture's edge are left out (``--exclude-edges``).
    Those left out keep their place in the numbering.
{threads}

Returns
-------
numpy.ndarray
    A structured array, one row per figure in id order, with the tool's
    columns: ``id``, ``area``, ``left``, ``top``, ``width``, ``height``,
    ``holes`` (int64) and ``cx``, ``cy``, ``perimeter`` (float64, (0, 0)
    the centre of the top left pixel). The tool prints the floats with
    three digits; here they are whole, and ``f"{x:.3f}"`` gives its text.

Raises
------
ValueError
    The picture is not such an array, or min_area is below 0.
Refused
    The picture is not binary, with the tool's message.
OSError
    The file could not be read.

Examples
--------
>>> figures = vistrel.measure(binary, min_area=20)
>>> figures[["id", "area", "holes"]][:2]
array([(1, 310, 1), (3, 52, 0)], dtype=[('id', '<i8'), ('area', '<i8'), ('holes', '<i8')])
)")
            .c_str());

    m.def(
        "_measure_file",
        [](const py::object& file, const py::object& steps, std::int64_t minArea, bool excludeEdges,
           std::optional<int> threads) {
            // All five arguments are required and may be given by position.
            return measureTable(file, steps, minAreaOf(minArea), excludeEdges, threads);
        },
        "file"_a, "steps"_a, "min_area"_a, "exclude_edges"_a, "threads"_a,
        R"(The figure table of a file after the steps, as `vistrel-cli measure FILE
STEP...` prints it; Refused for a step refused or a picture not binary.)");

    // skeleton takes no threads argument; skeletonTable always allows every core.
    m.def("skeleton", &skeletonTable, "image"_a, py::kw_only(), "summary"_a = false,
          R"(The skeletons of a binary picture as graphs: `vistrel-cli skeleton [--summary]`.

Skeleton pixels are the black ones, adjacent when 8-neighbours, except two
diagonal neighbours that share a black 4-neighbour. A pixel with one
neighbour is an endpoint, with three or more a junction pixel; junction
pixels next to one another make one junction. A branch runs between two
such nodes through pixels of two neighbours, or is a loop with no node.
Thin the picture first (`thin`) for skeletons one pixel wide.

Parameters
----------
image : numpy.ndarray, str, bytes or os.PathLike
    A binary picture, (H, W, 3) uint8, R, G, B, C-contiguous; or a file
    holding one, opened as `imread` opens it.
summary : bool, optional
    One row per skeleton instead of one per branch.

Returns
-------
numpy.ndarray
    A structured array with the tool's rows, in its order. Branches:
    ``id``, ``skeleton``, ``kind`` ('end-end', 'end-junction',
    'junction-junction' or 'cycle', unicode), ``x0``, ``y0`` (the end
    first in raster order), ``x1``, ``y1`` (the other; a cycle's first
    pixel again) and ``length`` (orthogonal steps 1, diagonal ones
    sqrt(2)). With summary: ``skeleton``, ``branches``, ``endpoints``,
    ``junctions``, ``isolated`` (1 for a lone pixel) and ``length``. Whole
    numbers are int64, lengths float64 at full precision.

Raises
------
ValueError
    The picture is not such an array.
Refused
    The picture is not binary, with the tool's message.
OSError
    The file could not be read.

Examples
--------
>>> branches = vistrel.skeleton(vistrel.thin(binary))
>>> branches[branches["kind"] == "end-junction"]["length"].sum()
41.65685424949238
)");

    m.def(
        "release_memory", [] { releaseKeptPixelMemory(); },
        R"(Gives back to the system the pixel memory kept for the next call.

Pictures' memory let go is kept, a few blocks at most, for the next
picture of about that size, which is then written at the speed of a copy.
A program done with pictures for a while may give it back.

Examples
--------
>>> vistrel.release_memory()
)");

    m.def(
        "_outputs",
        [](const std::vector<py::object>& files, const py::object& out) {
            QStringList paths;
            QStringList outputs;
            for (std::size_t i = 0; i < files.size(); ++i) {
                // The file names are converted with the lock held; an undecodable name is refused
                // before any output is worked out.
                paths << pathOf(files[i]);
                // In the folder given, 手順i.bmp as beside a file there.
                const QString beside =
                    out.is_none() ? paths.back() : QDir(pathOf(out)).filePath(QStringLiteral("x"));
                // i is the file's position in the list, the same index the batch uses.
                outputs << stepsOutputPath(beside, static_cast<int>(i));
            }
            // If an output would overwrite one of the input files, no names are returned.
            if (const std::optional<QString> clash = clashMessage(paths, outputs))
                throw Refusal(*clash);
            std::vector<std::string> names;
            for (const QString& output : outputs)
                names.push_back(output.toStdString());
            return names;
        },
        "files"_a, "out"_a = py::none(),
        R"(The outputs `vistrel-cli batch steps` writes for these files: 手順i.bmp
beside file i, or in the folder out. Refused when one would replace one of
the files.)");

    m.def(
        "_check_steps",
        [](const py::object& steps) {
            const std::vector<Step> parsed = stepsOf(steps);
            // refusalOf looks at the list of steps alone, so whatever it refuses would be refused
            // on every file.
            if (const std::optional<QString> refusal = refusalOf(parsed))
                throw Refusal(*refusal);
            std::vector<std::string> words;
            for (const Step& step : parsed)
                words.push_back(stepWord(step).toStdString());
            return words;
        },
        "steps"_a,
        R"(The steps' words once read, or the refusal that would meet them on every
file (``otsu`` before a gray conversion), as `vistrel-cli batch steps`
checks them before it reads any file.)");

    m.def(
        "_meet_inside", [](int calls, double seconds) { rendezvous().expect(calls, seconds); },
        "calls"_a, "seconds"_a,
        R"(For the tests: from now on, each call waits, once it has let go of the
interpreter lock, until `calls` calls are there or `seconds` have passed.)");
    m.def(
        "_met", [] { return rendezvous().met(); },
        R"(For the tests: whether the calls `_meet_inside` waited for all arrived
while the others were still there; ends the waiting.)");
}

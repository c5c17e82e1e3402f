#include "atomic_file.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QRandomGenerator>

#include "error.h"

namespace vistrel {

namespace {

constexpr qsizetype kMaxNameBytes = 255;
constexpr char kProgramMarker[] = ".vistrel-";
constexpr qsizetype kTagDigits = 8;
constexpr qsizetype kMaxPidDigits = 10; // pid_t is 32 bits
constexpr qsizetype kRandomLetters = 6;
constexpr int kNameAttempts = 100;
// A leftover whose maker cannot be asked (another machine, another PID
// namespace, a version without the tag) is taken for dead only when nobody
// has written to it for this long.
constexpr time_t kAbandonedAfterSeconds = 24 * 60 * 60;

std::array<std::atomic<int>, 4> faults{};
std::atomic<void (*)()> beforeReplace{nullptr};

int takeFault(WriteStep step) noexcept {
    return faults[static_cast<std::size_t>(step)].exchange(0);
}

QString withCause(const QString& sentence, const QString& path, const QString& cause) {
    const QString text = sentence.arg(path);
    return cause.isEmpty() ? text
                           : QCoreApplication::translate("Image", "%1（%2）").arg(text, cause);
}

// The error's words, then what the writer said, if anything.
QString causeOf(int error, const QString& detail = {}) {
    QString cause = error == 0 ? detail : describeWriteError(error);
    if (error != 0 && !detail.isEmpty())
        cause = QCoreApplication::translate("Image", "%1: %2").arg(cause, detail);
    return cause;
}

[[noreturn]] void cannotCreate(const QString& path, const QString& cause) {
    throw Error(withCause(QCoreApplication::translate("Image", "ファイル %1 を作成できません"),
                          path, cause));
}

[[noreturn]] void cannotCreate(const QString& path, int error) {
    cannotCreate(path, causeOf(error));
}

[[noreturn]] void cannotWrite(const QString& path, const QString& cause) {
    throw Error(withCause(QCoreApplication::translate("Image", "ファイル %1 に書き込めません"),
                          path, cause));
}

[[noreturn]] void cannotWrite(const QString& path, int error, const QString& detail = {}) {
    cannotWrite(path, causeOf(error, detail));
}

void closeFd(int& fd) noexcept {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Some file systems cannot sync a folder and say EINVAL; their names are as
// safe as they will get.
int syncFolderFd(int folder) noexcept {
    if (const int fault = takeFault(WriteStep::SyncFolder))
        return fault;
    return ::fsync(folder) == 0 || errno == EINVAL ? 0 : errno;
}

// Linking an unnamed file goes through its /proc entry, which needs /proc.
bool canLinkUnnamed() {
    static const bool can = ::access("/proc/self/fd", X_OK) == 0;
    return can;
}

// Where the file for a path is: the folder that holds it, open, and its
// name there, with what is at that name now.
struct Place {
    int folder = -1;
    QByteArray name;
    bool exists = false;
    struct stat file {};
};

// Why what is there may not be replaced by a new file, empty when it may.
// Pipes, devices and sockets are refused as reading refuses them: a regular
// file in their place would break whatever uses them.
QString refusalOf(const struct stat& file) {
    if (S_ISDIR(file.st_mode))
        return describeWriteError(EISDIR);
    if (!S_ISREG(file.st_mode))
        return QCoreApplication::translate("Image", "通常のファイルではありません");
    return {};
}

QString noLinkTarget() {
    return QCoreApplication::translate("Image", "リンク先がありません");
}

// The place of the file link (opened with O_PATH) leads to, in its own
// folder, so that it is replaced there and the link kept.
QString placeOfLinked(int link, Place& place) {
    struct stat target {};
    if (::fstat(link, &target) != 0)
        return describeWriteError(errno);
    if (const QString refusal = refusalOf(target); !refusal.isEmpty())
        return refusal;
    // The kernel knows the path by which it reached the file.
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(link);
    QByteArray where(PATH_MAX, Qt::Uninitialized);
    const ssize_t length = ::readlink(self.constData(), where.data(), std::size_t(where.size()));
    if (length < 0)
        return describeWriteError(errno);
    if (length >= where.size())
        return describeWriteError(ENAMETOOLONG);
    where.truncate(length);
    const qsizetype slash = where.lastIndexOf('/');
    if (!where.startsWith('/') || slash == where.size() - 1)
        return noLinkTarget();
    const int folder = ::open(slash == 0 ? "/" : where.left(slash).constData(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return errno == ENOENT ? noLinkTarget() : describeWriteError(errno);
    // The name must still hold the file the kernel led to: one moved or
    // removed meanwhile is not followed to wherever its old name points now.
    const QByteArray name = where.mid(slash + 1);
    struct stat there {};
    if (::fstatat(folder, name.constData(), &there, AT_SYMLINK_NOFOLLOW) != 0 ||
        there.st_dev != target.st_dev || there.st_ino != target.st_ino) {
        ::close(folder);
        return noLinkTarget();
    }
    place = {folder, name, true, there};
    return {};
}

// Finds path's place, or says why it may not be written. A symbolic link at
// path is followed only by the kernel, so its rules hold as for any other
// program: with fs.protected_symlinks it refuses another user's link in a
// sticky shared folder. A link that leads nowhere is refused, never followed
// to create the file it names.
QString locate(const QString& path, Place& place) {
    const QFileInfo info(path);
    const QByteArray name = QFile::encodeName(info.fileName());
    if (name.isEmpty())
        return describeWriteError(EISDIR);
    const int folder = ::open(QFile::encodeName(info.absolutePath()).constData(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return describeWriteError(errno);
    struct stat file {};
    if (::fstatat(folder, name.constData(), &file, AT_SYMLINK_NOFOLLOW) != 0) {
        const int error = errno;
        if (error == ENOENT) {
            place = {folder, name, false, {}};
            return {};
        }
        ::close(folder);
        return describeWriteError(error);
    }
    if (S_ISLNK(file.st_mode)) {
        const int link = ::openat(folder, name.constData(), O_PATH | O_CLOEXEC);
        const int error = errno;
        ::close(folder);
        if (link < 0)
            return error == ENOENT ? noLinkTarget() : describeWriteError(error);
        const QString refusal = placeOfLinked(link, place);
        ::close(link);
        return refusal;
    }
    if (const QString refusal = refusalOf(file); !refusal.isEmpty()) {
        ::close(folder);
        return refusal;
    }
    place = {folder, name, true, file};
    return {};
}

// Eight hex digits that tell this machine's boot and PID namespace from any
// other, so a leftover's PID is asked about only where it means something.
const QByteArray& systemTag() {
    static const QByteArray tag = [] {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        QFile boot(QStringLiteral("/proc/sys/kernel/random/boot_id"));
        if (boot.open(QIODevice::ReadOnly))
            hash.addData(boot.readAll());
        std::array<char, 256> host{};
        if (::gethostname(host.data(), host.size() - 1) == 0)
            hash.addData("\n" + QByteArray(host.data()));
        struct stat namespaces {};
        if (::stat("/proc/self/ns/pid", &namespaces) == 0)
            hash.addData("\n" + QByteArray::number(quint64(namespaces.st_ino)));
        return hash.result().left(kTagDigits / 2).toHex();
    }();
    return tag;
}

// The fixed start of every temporary name for name.
QByteArray temporaryPrefixOf(const QByteArray& name) {
    const qsizetype marker = qsizetype(sizeof kProgramMarker) - 1;
    const qsizetype room =
        kMaxNameBytes - 1 - marker - kTagDigits - 1 - kMaxPidDigits - 1 - kRandomLetters;
    qsizetype kept = std::min(name.size(), room);
    // A cut never splits a UTF-8 character: it backs off its continuation bytes.
    if (kept < name.size())
        while (kept > 0 && (static_cast<uchar>(name[kept]) & 0xC0) == 0x80)
            --kept;
    return '.' + name.left(kept) + kProgramMarker;
}

// Who left a temporary name: the tag of its machine and PID namespace
// (empty in the names of versions before the tag) and its process.
struct Maker {
    QByteArray tag;
    qint64 pid = 0;
};

bool isNumber(QByteArrayView text, qsizetype maxDigits) {
    return !text.empty() && text.size() <= maxDigits && text[0] != '0' &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The maker of entry, when entry is a temporary name of any output:
// ".NAME.vistrel-TAG-PID-XXXXXX", or ".NAME.vistrel-PID-XXXXXX" from before
// the tag.
std::optional<Maker> makerOf(const QByteArray& entry) {
    const qsizetype marker = entry.lastIndexOf(kProgramMarker);
    if (!entry.startsWith('.') || marker < 2)
        return std::nullopt;
    const QList<QByteArray> parts =
        entry.mid(marker + qsizetype(sizeof kProgramMarker) - 1).split('-');
    if (parts.size() != 2 && parts.size() != 3)
        return std::nullopt;
    const QByteArray& random = parts.back();
    const QByteArray& pid = parts[parts.size() - 2];
    const QByteArray tag = parts.size() == 3 ? parts[0] : QByteArray();
    const auto isLetter = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    };
    const auto isHex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
    if (random.size() != kRandomLetters || !std::all_of(random.begin(), random.end(), isLetter) ||
        !isNumber(pid, kMaxPidDigits) || pid.toLongLong() > INT_MAX)
        return std::nullopt;
    if (parts.size() == 3 &&
        (tag.size() != kTagDigits || !std::all_of(tag.begin(), tag.end(), isHex)))
        return std::nullopt;
    return Maker{tag, pid.toLongLong()};
}

// Whether the maker of a leftover last written at modified can no longer
// be writing it.
bool isAbandoned(const Maker& maker, time_t modified) {
    if (maker.tag != systemTag())
        return ::time(nullptr) - modified > kAbandonedAfterSeconds;
    return maker.pid != ::getpid() && ::kill(static_cast<pid_t>(maker.pid), 0) != 0 &&
           errno == ESRCH;
}

// The folders (device and inode) whose leftovers this run has looked for
// already. Looking on every commit would make a batch's time grow with the
// square of the folder's size.
std::mutex cleanedMutex;
std::set<std::pair<dev_t, ino_t>> cleanedFolders; // guarded by cleanedMutex

bool isFirstCommitInto(int folder) {
    struct stat st {};
    if (::fstat(folder, &st) != 0)
        return false;
    const std::lock_guard lock(cleanedMutex);
    return cleanedFolders.emplace(st.st_dev, st.st_ino).second;
}

} // namespace

QString describeWriteError(int error) {
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return QCoreApplication::translate("Image", "ディスクの空きが足りません");
    case EROFS:
        return QCoreApplication::translate("Image", "読み取り専用です");
    case EACCES:
    case EPERM:
        return QCoreApplication::translate("Image", "書き込みの許可がありません");
    case ENOENT:
    case ENOTDIR:
        return QCoreApplication::translate("Image", "フォルダがありません");
    case EISDIR:
        return QCoreApplication::translate("Image", "フォルダです");
    case EFBIG:
        return QCoreApplication::translate("Image", "ファイルが大きすぎます");
    default:
        return QString::fromLocal8Bit(std::strerror(error));
    }
}

QByteArray temporaryNameOf(const QByteArray& name, qint64 pid) {
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray random(kRandomLetters, Qt::Uninitialized);
    for (char& c : random)
        c = kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters) - 1)];
    return temporaryPrefixOf(name) + systemTag() + '-' + QByteArray::number(pid) + '-' + random;
}

AtomicFile::AtomicFile(const QString& path) : path_(path) {
    try {
        Place place;
        if (const QString refusal = locate(path_, place); !refusal.isEmpty())
            cannotCreate(path_, refusal);
        folder_ = place.folder;
        name_ = place.name;

        // An old file that may not be written is refused before a byte is
        // written: replacing it would go round the protection its owner gave it.
        if (place.exists && ::faccessat(folder_, name_.constData(), W_OK, AT_EACCESS) != 0)
            cannotCreate(path_, errno);

        int fault = takeFault(WriteStep::Create);
        if (canLinkUnnamed()) {
            fd_ = fault ? -1 : ::openat(folder_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
            const int error = fd_ >= 0 ? 0 : fault ? fault : errno;
            fault = 0;
            // Kernels and file systems without unnamed files say one of
            // these; the file then gets a name from the start.
            if (fd_ < 0 && error != EOPNOTSUPP && error != EISDIR && error != EINVAL)
                cannotCreate(path_, error);
        }
        for (int attempt = 0; fd_ < 0; ++attempt) {
            if (attempt == kNameAttempts)
                cannotCreate(path_, EEXIST);
            const QByteArray name = temporaryNameOf(name_, ::getpid());
            fd_ = fault ? -1
                        : ::openat(folder_, name.constData(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC,
                                   0666);
            const int error = fd_ >= 0 ? 0 : fault ? fault : errno;
            fault = 0;
            if (fd_ >= 0)
                temporaryName_ = name;
            else if (error != EEXIST)
                cannotCreate(path_, error);
        }
        // Only the permissions: set-user-ID and set-group-ID on whatever
        // file happens to be written over would hand our output the rights
        // of the old file's owner.
        if (place.exists)
            (void)::fchmod(fd_, place.file.st_mode & 0777);
    } catch (...) {
        discard();
        throw;
    }
    QIODevice::open(QIODevice::ReadWrite | QIODevice::Unbuffered);
}

AtomicFile::~AtomicFile() {
    discard();
}

void AtomicFile::close() {
    discard();
}

void AtomicFile::discard() noexcept {
    if (fd_ >= 0 && !temporaryName_.isEmpty())
        ::unlinkat(folder_, temporaryName_.constData(), 0);
    temporaryName_.clear();
    closeFd(fd_);
    closeFd(folder_);
    if (isOpen())
        QIODevice::close();
}

void AtomicFile::fail(int error) {
    discard();
    cannotWrite(path_, error);
}

void AtomicFile::throwWriteError(const QString& detail) const {
    cannotWrite(path_, writeError_, detail);
}

qint64 AtomicFile::size() const {
    struct stat st {};
    return fd_ >= 0 && ::fstat(fd_, &st) == 0 ? qint64(st.st_size) : 0;
}

qint64 AtomicFile::readData(char* data, qint64 maxSize) {
    for (;;) {
        const ssize_t n = ::pread(fd_, data, static_cast<std::size_t>(maxSize), pos());
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

qint64 AtomicFile::writeData(const char* data, qint64 size) {
    if (writeError_ == 0)
        writeError_ = takeFault(WriteStep::Write);
    qint64 done = 0;
    while (writeError_ == 0 && done < size) {
        const ssize_t n =
            ::pwrite(fd_, data + done, static_cast<std::size_t>(size - done), pos() + done);
        if (n > 0)
            done += n;
        else if (n == 0)
            writeError_ = ENOSPC; // no progress and no reason: the disk is full
        else if (errno != EINTR)
            writeError_ = errno;
    }
    return writeError_ == 0 ? done : hideWriteFailures_ ? size : -1;
}

void AtomicFile::commit(FolderSync sync) {
    if (fd_ < 0)
        cannotWrite(path_, 0); // committed or discarded before
    if (writeError_ != 0)
        fail(writeError_);
    int error = takeFault(WriteStep::Sync);
    if (error == 0 && ::fdatasync(fd_) != 0)
        error = errno;
    if (error != 0)
        fail(error);

    if (temporaryName_.isEmpty())
        linkInPlace();
    else
        replaceOld();
    if (isFirstCommitInto(folder_))
        removeLeftovers();
    closeFd(fd_);
    error = sync == FolderSync::Now ? syncFolderFd(folder_) : 0;
    discard();
    if (error != 0)
        cannotWrite(path_, error);
}

void AtomicFile::linkInPlace() {
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd_);
    if (::linkat(AT_FDCWD, self.constData(), folder_, name_.constData(), AT_SYMLINK_FOLLOW) == 0)
        return;
    if (errno != EEXIST)
        fail(errno);
    // An old file is there: the new one gets a name of its own first, so
    // a rename can swap them in one step.
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const QByteArray name = temporaryNameOf(name_, ::getpid());
        if (::linkat(AT_FDCWD, self.constData(), folder_, name.constData(), AT_SYMLINK_FOLLOW) ==
            0) {
            temporaryName_ = name;
            replaceOld();
            return;
        }
        if (errno != EEXIST)
            fail(errno);
    }
    fail(EEXIST);
}

void AtomicFile::replaceOld() {
    if (const auto hook = beforeReplace.load())
        hook();
    if (::renameat(folder_, temporaryName_.constData(), folder_, name_.constData()) != 0)
        fail(errno);
    temporaryName_.clear();
}

void AtomicFile::removeLeftovers() noexcept {
    const int listed = ::openat(folder_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0)
        return;
    DIR* dir = ::fdopendir(listed);
    if (!dir) {
        ::close(listed);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::optional<Maker> maker = makerOf(QByteArray(entry->d_name));
        struct stat st {};
        if (maker && ::fstatat(folder_, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode) && isAbandoned(*maker, st.st_mtime))
            ::unlinkat(folder_, entry->d_name, 0);
    }
    ::closedir(dir);
}

void syncFolderOf(const QString& file) {
    Place place;
    if (const QString refusal = locate(file, place); !refusal.isEmpty())
        cannotWrite(file, refusal);
    const int error = syncFolderFd(place.folder);
    closeFd(place.folder);
    if (error != 0)
        cannotWrite(file, error);
}

QByteArray temporaryNameTag() {
    return systemTag();
}

void failNextWriteStep(WriteStep step, int error) {
    faults[static_cast<std::size_t>(step)].store(error);
}

void setBeforeReplaceHook(void (*hook)()) {
    beforeReplace.store(hook);
}

void forgetCleanedFolders() {
    const std::lock_guard lock(cleanedMutex);
    cleanedFolders.clear();
}

} // namespace vistrel

#include "atomic_file.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include "error.h"

namespace vistrel {

namespace {

constexpr qsizetype kMaxNameBytes = 255;
constexpr char kProgramMarker[] = ".vistrel-";
constexpr qsizetype kRandomLetters = 6;
constexpr qsizetype kMaxPidDigits = 10; // pid_t is 32 bits
constexpr int kNameAttempts = 100;
constexpr int kMaxLinkDepth = 40; // the kernel's own limit

std::array<std::atomic<int>, 4> faults{};
std::atomic<void (*)()> beforeReplace{nullptr};

int takeFault(WriteStep step) noexcept {
    return faults[static_cast<std::size_t>(step)].exchange(0);
}

// The sentence naming path, with the cause in parentheses: the error's
// words, then what the writer said, if anything.
QString withCause(const QString& sentence, const QString& path, int error,
                  const QString& detail = {}) {
    const QString text = sentence.arg(path);
    QString cause = error == 0 ? detail : describeWriteError(error);
    if (error != 0 && !detail.isEmpty())
        cause = QCoreApplication::translate("Image", "%1: %2").arg(cause, detail);
    return cause.isEmpty() ? text
                           : QCoreApplication::translate("Image", "%1（%2）").arg(text, cause);
}

[[noreturn]] void cannotCreate(const QString& path, int error) {
    throw Error(withCause(QCoreApplication::translate("Image", "ファイル %1 を作成できません"),
                          path, error));
}

[[noreturn]] void cannotWrite(const QString& path, int error, const QString& detail = {}) {
    throw Error(withCause(QCoreApplication::translate("Image", "ファイル %1 に書き込めません"),
                          path, error, detail));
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

// The fixed start of every temporary name for name.
QByteArray temporaryPrefixOf(const QByteArray& name) {
    const qsizetype marker = qsizetype(sizeof kProgramMarker) - 1;
    const qsizetype room = kMaxNameBytes - 1 - marker - kMaxPidDigits - 1 - kRandomLetters;
    qsizetype kept = std::min(name.size(), room);
    // A cut never splits a UTF-8 character: it backs off its continuation bytes.
    if (kept < name.size())
        while (kept > 0 && (static_cast<uchar>(name[kept]) & 0xC0) == 0x80)
            --kept;
    return '.' + name.left(kept) + kProgramMarker;
}

// The process that made entry, when entry is a temporary name that starts
// with prefix.
std::optional<qint64> makerOf(const QByteArray& entry, const QByteArray& prefix) {
    if (!entry.startsWith(prefix))
        return std::nullopt;
    const QByteArray rest = entry.mid(prefix.size());
    const qsizetype dash = rest.indexOf('-');
    if (dash < 1 || dash > kMaxPidDigits || rest.size() != dash + 1 + kRandomLetters)
        return std::nullopt;
    for (qsizetype i = 0; i < rest.size(); ++i) {
        const auto c = static_cast<uchar>(rest[i]);
        const bool digit = c >= '0' && c <= '9';
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (i < dash ? !digit : i > dash && !digit && !letter)
            return std::nullopt;
    }
    if (rest[0] == '0')
        return std::nullopt;
    const qint64 pid = rest.left(dash).toLongLong();
    return pid > INT_MAX ? std::nullopt : std::optional<qint64>(pid);
}

// path with symbolic links followed, so the link stays and its file is replaced.
QString followLinks(const QString& path) {
    QFileInfo info(path);
    for (int depth = 0; depth < kMaxLinkDepth && info.isSymLink(); ++depth)
        info.setFile(info.symLinkTarget());
    return info.filePath();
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
    return temporaryPrefixOf(name) + QByteArray::number(pid) + '-' + random;
}

AtomicFile::AtomicFile(const QString& path) : path_(path) {
    const QFileInfo target(followLinks(path));
    name_ = QFile::encodeName(target.fileName());
    try {
        if (name_.isEmpty())
            cannotCreate(path_, EISDIR);
        folder_ = ::open(QFile::encodeName(target.absolutePath()).constData(),
                         O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder_ < 0)
            cannotCreate(path_, errno);

        // A folder in the file's place is refused before a byte is written,
        // and so is an old file that may not be written: replacing it would
        // go round the protection its owner gave it.
        struct stat old {};
        const bool hasOld = ::fstatat(folder_, name_.constData(), &old, 0) == 0;
        if (!hasOld && errno != ENOENT)
            cannotCreate(path_, errno);
        if (hasOld && S_ISDIR(old.st_mode))
            cannotCreate(path_, EISDIR);
        if (hasOld && ::faccessat(folder_, name_.constData(), W_OK, AT_EACCESS) != 0)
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
        if (hasOld)
            (void)::fchmod(fd_, old.st_mode & 07777);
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
    removeOwnLeftovers();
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

void AtomicFile::removeOwnLeftovers() noexcept {
    const int listed = ::openat(folder_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0)
        return;
    DIR* dir = ::fdopendir(listed);
    if (!dir) {
        ::close(listed);
        return;
    }
    const pid_t self = ::getpid();
    const QByteArray prefix = temporaryPrefixOf(name_);
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray entryName(entry->d_name);
        const std::optional<qint64> maker = makerOf(entryName, prefix);
        if (!maker || *maker == self)
            continue;
        // Only a process that is gone leaves its file behind for good; a
        // live one may be writing the same output right now.
        if (::kill(static_cast<pid_t>(*maker), 0) == 0 || errno != ESRCH)
            continue;
        struct stat st {};
        if (::fstatat(folder_, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            ::unlinkat(folder_, entry->d_name, 0);
    }
    ::closedir(dir);
}

void syncFolderOf(const QString& file) {
    const QString folder = QFileInfo(followLinks(file)).absolutePath();
    int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        cannotWrite(file, errno);
    const int error = syncFolderFd(fd);
    closeFd(fd);
    if (error != 0)
        cannotWrite(file, error);
}

void failNextWriteStep(WriteStep step, int error) {
    faults[static_cast<std::size_t>(step)].store(error);
}

void setBeforeReplaceHook(void (*hook)()) {
    beforeReplace.store(hook);
}

} // namespace vistrel

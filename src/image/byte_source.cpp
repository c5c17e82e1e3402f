#include "byte_source.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <limits>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

namespace vistrel {

QByteArray ByteSource::readArray(std::uint64_t offset, std::size_t n) {
    if (n > static_cast<std::size_t>(std::numeric_limits<qsizetype>::max()))
        throw std::bad_alloc();
    QByteArray bytes(static_cast<qsizetype>(n), Qt::Uninitialized);
    if (!read(offset, bytes.data(), n))
        return {};
    return bytes;
}

bool MemorySource::read(std::uint64_t offset, void* out, std::size_t n) noexcept {
    const std::uint64_t size = this->size();
    if (offset > size || n > size - offset)
        return false;
    if (n != 0)
        std::memcpy(out, bytes_.constData() + offset, n);
    return true;
}

FileSource::~FileSource() {
    if (fd_ >= 0)
        ::close(fd_);
}

namespace {

void (*beforeReadCheck)() = nullptr;
std::atomic<int> leaseFault{0};

// A lease that someone breaks is announced with SIGIO, whose default action
// ends the process. checkUnchanged() asks the kernel whether the lease
// still stands, so the signal itself needs nothing done; a handler rather
// than SIG_IGN, because an ignored signal stays ignored in the programs we
// start. A handler someone else installed is left alone.
void surviveLeaseBreaks() noexcept {
    static const bool installed = [] {
        struct sigaction current {};
        if (::sigaction(SIGIO, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) ||
            current.sa_handler != SIG_DFL)
            return false;
        struct sigaction quiet {};
        quiet.sa_handler = +[](int) {};
        sigemptyset(&quiet.sa_mask);
        quiet.sa_flags = SA_RESTART;
        return ::sigaction(SIGIO, &quiet, nullptr) == 0;
    }();
    (void)installed;
}

// 0 when fd holds a read lease; otherwise the error: EAGAIN while the file
// is open for writing anywhere, others where the kernel cannot tell.
int takeReadLease(int fd) noexcept {
    if (const int fault = leaseFault.exchange(0))
        return fault;
    surviveLeaseBreaks();
    return ::fcntl(fd, F_SETLEASE, F_RDLCK) == 0 ? 0 : errno;
}

} // namespace

void setBeforeReadCheckHook(void (*hook)()) {
    beforeReadCheck = hook;
}

void failNextLease(int error) {
    leaseFault.store(error);
}

LoadFailure openFailureOf(int error) noexcept {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return LoadFailure::Missing;
    case EACCES:
    case EPERM:
        return LoadFailure::NoPermission;
    case EISDIR:
        return LoadFailure::Folder;
    default:
        return LoadFailure::CannotOpen;
    }
}

FileSource::Stamp FileSource::stampOf(const struct ::stat& info) noexcept {
    return {info.st_size, info.st_mtim.tv_sec, info.st_mtim.tv_nsec, info.st_ctim.tv_sec,
            info.st_ctim.tv_nsec};
}

LoadFailure FileSource::open(const QString& path) noexcept {
    const QByteArray name = QFile::encodeName(path);
    if (name.isEmpty())
        return LoadFailure::Missing;
    // Non-blocking, so that opening a pipe cannot wait for a writer; the
    // flag is irrelevant for the regular files that pass the test below.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return openFailureOf(errno);
    // Before the times are taken, so that any write they do not show had
    // to break the lease.
    const int leaseError = takeReadLease(fd);
    struct stat info {};
    LoadFailure failure = LoadFailure::None;
    if (::fstat(fd, &info) != 0)
        failure = LoadFailure::CannotOpen;
    else if (S_ISDIR(info.st_mode))
        failure = LoadFailure::Folder;
    else if (!S_ISREG(info.st_mode))
        failure = LoadFailure::NotRegularFile;
    else if (info.st_size <= 0)
        failure = LoadFailure::Empty;
    else if (leaseError == EAGAIN)
        failure = LoadFailure::BeingWritten;
    if (failure != LoadFailure::None) {
        ::close(fd);
        return failure;
    }
    fd_ = fd;
    leased_ = leaseError == 0;
    size_ = static_cast<std::uint64_t>(info.st_size);
    opened_ = stampOf(info);
    return LoadFailure::None;
}

LoadFailure FileSource::checkUnchanged() noexcept {
    if (fd_ < 0)
        return LoadFailure::None;
    if (beforeReadCheck)
        beforeReadCheck();
    bool unchanged = true;
    if (leased_) {
        // A lease being broken reads as the F_UNLCK it is going to, and so
        // does one the kernel took back after a writer waited too long.
        unchanged = ::fcntl(fd_, F_GETLEASE) == F_RDLCK;
        ::fcntl(fd_, F_SETLEASE, F_UNLCK);
        leased_ = false;
    }
    struct stat now {};
    unchanged = unchanged && ::fstat(fd_, &now) == 0 && stampOf(now) == opened_;
    return unchanged ? LoadFailure::None : LoadFailure::Changed;
}

bool FileSource::read(std::uint64_t offset, void* out, std::size_t n) noexcept {
    if (fd_ < 0 || offset > size_ || n > size_ - offset)
        return false;
    auto* to = static_cast<char*>(out);
    while (n > 0) {
        const ssize_t got = ::pread(fd_, to, n, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) // an error, or the file shrank under us
            return false;
        to += got;
        offset += static_cast<std::uint64_t>(got);
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

LoadFailure readWholeFile(const QString& path, FileBytes& bytes, Cores cores) noexcept {
    // Even uncompressed, the largest picture decoded fits in this many bytes.
    constexpr std::uint64_t largest = kMaxPixels * 4;
    FileSource source;
    if (const LoadFailure failure = source.open(path); failure != LoadFailure::None)
        return failure;
    if (source.size() > largest)
        return LoadFailure::TooLarge;
    const auto size = static_cast<std::size_t>(source.size());
    char* data = nullptr;
    try {
        if (PixelMemoryReuse::active()) {
            bytes.pixels = allocatePixelMemory(size, Contents::Unset, cores);
            data = reinterpret_cast<char*>(bytes.pixels.get());
            bytes.array = QByteArray::fromRawData(data, static_cast<qsizetype>(size));
        } else {
            bytes.array = QByteArray(static_cast<qsizetype>(size), Qt::Uninitialized);
            data = bytes.array.data();
        }
    } catch (const std::bad_alloc&) {
        return LoadFailure::TooLarge;
    }
    const bool read = source.read(0, data, size);
    if (const LoadFailure changed = source.checkUnchanged(); changed != LoadFailure::None)
        return changed;
    return read ? LoadFailure::None : LoadFailure::CannotOpen;
}

} // namespace vistrel

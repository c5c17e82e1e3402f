#pragma once

#include <cstddef>
#include <cstdint>

#include <QByteArray>
#include <QString>

#include "bitmap.h"
#include "decoded.h"

struct stat;

namespace vistrel {

// Where a decoder reads its bytes: an open file or memory. Decoders read
// the header first and then only what it promises, straight into place, so
// no file is held in memory whole and nothing past its end is asked for.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t size() const noexcept = 0;
    // Copies n bytes from offset; false when they are not all there.
    virtual bool read(std::uint64_t offset, void* out, std::size_t n) noexcept = 0;
    // Bytes [offset, offset + n) as an array; empty when they are not all
    // there. Throws std::bad_alloc when memory runs out.
    QByteArray readArray(std::uint64_t offset, std::size_t n);
};

class MemorySource : public ByteSource {
public:
    explicit MemorySource(const QByteArray& bytes) noexcept : bytes_(bytes) {}
    std::uint64_t size() const noexcept override {
        return static_cast<std::uint64_t>(bytes_.size());
    }
    bool read(std::uint64_t offset, void* out, std::size_t n) noexcept override;

private:
    const QByteArray& bytes_;
};

// A regular file opened for reading. Anything else (a directory, a pipe, a
// device, a socket) is refused before a byte is read, so a name such as
// x.bmp can neither block the program nor feed it an endless stream.
class FileSource : public ByteSource {
public:
    FileSource() = default;
    ~FileSource() override;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    // None when the file is open; otherwise why it is not (Missing,
    // Folder, Empty, NoPermission, NotRegularFile, CannotOpen, or
    // BeingWritten when it is open for writing anywhere, a writable shared
    // mapping included).
    //
    // Where the kernel can say so, the file stays free of writers until
    // checkUnchanged(): the open takes a read lease, which anyone opening
    // the file for writing or truncating it breaks, and which holds them off
    // until it is let go. Where it cannot (a file of another owner, a file
    // system without leases) only the times and size tell.
    LoadFailure open(const QString& path) noexcept;

    std::uint64_t size() const noexcept override { return size_; }
    bool read(std::uint64_t offset, void* out, std::size_t n) noexcept override;

    // Changed when someone opened the file for writing since the open (the
    // lease was broken), or its size, modification or change time is no
    // longer what it was then: another program wrote to it while it was
    // read, so what was read may mix old and new bytes. None otherwise.
    // Call once everything needed has been read: it lets go of the lease,
    // so writers held off go on.
    LoadFailure checkUnchanged() noexcept;

private:
    int fd_ = -1;
    bool leased_ = false;
    std::uint64_t size_ = 0;
    struct Stamp {
        std::int64_t size, modifiedSeconds, modifiedNanoseconds, changedSeconds, changedNanoseconds;
        bool operator==(const Stamp&) const = default;
    };
    Stamp opened_{};
    static Stamp stampOf(const struct ::stat& info) noexcept;
};

// Why open(2) failed, from its errno.
LoadFailure openFailureOf(int error) noexcept;

// For tests: runs in checkUnchanged() before the file is looked at again,
// where another program rewriting the file would have done so; nullptr
// for none.
void setBeforeReadCheckHook(void (*hook)());

// For tests, which run as root on a file system with leases: the next
// FileSource::open fails to take its lease with error as if the kernel had
// said it (EACCES: not the file's owner; EINVAL: no leases there). 0 for
// none.
void failNextLease(int error);

// A whole file in memory, for formats that are decoded from memory. Under
// a PixelMemoryReuse it lives in pixel memory, which the next file of a
// batch reuses; otherwise on the heap, which keeps freed memory of this
// size at hand for the next open.
struct FileBytes {
    PixelMemory pixels;
    // The bytes: its own, or a view of pixels.
    QByteArray array;
};

// Reads a whole regular file; cores as for allocatePixelMemory, when the
// file goes to pixel memory. TooLarge when the file is larger than any
// picture the store could hold, or memory runs out; otherwise as
// FileSource::open and checkUnchanged say.
LoadFailure readWholeFile(const QString& path, FileBytes& bytes, Cores cores = Cores::All) noexcept;

} // namespace vistrel

#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>

namespace vistrel {

// Why a file could not be created or written, for the end of a message in
// full-width parentheses: Japanese words for the common causes (a full disk,
// a read-only file system, no permission, a missing folder, a folder in the
// file's place, a file too large), the system's own text for any other
// error number.
QString describeWriteError(int error);

// Whether commit() syncs the folder that holds the file. Later leaves it to
// a syncFolderOf() call, so many files put into one folder cost one sync.
enum class FolderSync { Now, Later };

// A new file written beside path that takes its place only when commit()
// says so, so the old file, if any, stays whole until then and a failure
// never leaves a truncated file.
//
// Where the file system allows it the new file has no name until commit(),
// so a process killed while writing leaves nothing behind. Elsewhere, and
// between the two steps of replacing an old file, it has a hidden name
// ".NAME.vistrel-TAG-PID-XXXXXX" (see temporaryNameOf). The first commit of
// a run into a folder (only the first, so a batch does not list a crowded
// folder once per file) removes the names left there, by any output, by
// processes that no longer run: those with this system's TAG whose PID is
// gone, and, as their makers cannot be asked, those of another TAG or of the
// older form without one when not written for 24 hours. Nothing else.
//
// A symbolic link at path is followed only by the kernel, under its rules
// (fs.protected_symlinks refuses another user's link in a sticky shared
// folder, with "書き込みの許可がありません"): the file it leads to is
// replaced in its own folder and the link kept. A link that leads nowhere
// is refused ("リンク先がありません"), never followed to create the file it
// names. Only a regular file, or nothing, may be replaced: a folder there is
// refused ("フォルダです"), and so are a pipe, a device or a socket
// ("通常のファイルではありません"), also behind a link. The new file keeps
// the old one's permission bits (not set-user-ID or set-group-ID), or takes
// the usual ones for a new file.
//
// Random access: writes go where pos() says, so a writer may seek back and
// rewrite a header. Unbuffered. The first failed write sticks: every later
// write fails too, and commit() refuses a file that is not whole.
//
// Every Error names path with "ファイル %1 を作成できません（cause）" or
// "ファイル %1 に書き込めません（cause）", the cause from describeWriteError
// (left out when a writer fails for a reason other than the system's and
// says nothing of it).
class AtomicFile final : public QIODevice {
public:
    // Opens the new file, for reading and writing. Throws Error when it
    // cannot be created, also when path is refused as above or an old file
    // there may not be written.
    explicit AtomicFile(const QString& path);
    // Discards the new file unless it was committed.
    ~AtomicFile() override;
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    QString path() const { return path_; }

    // Syncs the file's data to disk and puts it in place of path, then,
    // with FolderSync::Now, syncs the folder, so a file committed survives
    // a power cut. Throws Error when any of that fails; the new file is
    // then gone, except after the folder sync, when it is already in place.
    // The device is closed either way. May run on another thread than the
    // writes.
    void commit(FolderSync sync = FolderSync::Now);

    // The error number of the first failed write, 0 when none failed.
    int writeError() const noexcept { return writeError_; }
    // For an encoder that prints a complaint of its own on standard error
    // when a write fails (libpng and libtiff under Qt do): from now on
    // every write reports success, a failed one too, so the encoder ends
    // quietly. The failure sticks all the same: writeError() says it, and
    // commit() refuses the file.
    void hideWriteFailures() noexcept { hideWriteFailures_ = true; }
    // Throws the Error for a write that fell short: with the cause when a
    // write failed here, followed by detail, what the writer itself said
    // (a library's own text), when there is any.
    [[noreturn]] void throwWriteError(const QString& detail = {}) const;

    bool isSequential() const override { return false; }
    qint64 size() const override;
    // Discards the new file unless it was committed.
    void close() override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    [[noreturn]] void fail(int error);
    void linkInPlace();
    void replaceOld();
    void removeLeftovers() noexcept;
    void discard() noexcept;

    QString path_;             // as the caller named it, for messages
    QByteArray name_;          // the final name in folder_, links followed
    QByteArray temporaryName_; // empty while the new file has no name
    int folder_ = -1;
    int fd_ = -1;
    int writeError_ = 0;
    bool hideWriteFailures_ = false;
};

// Syncs the folder holding file, links followed as AtomicFile follows them,
// so the names put there so far survive a power cut. Throws Error
// "ファイル %1 に書き込めません（cause）" naming file.
void syncFolderOf(const QString& file);

// The hidden name a new file for name (bytes as on disk) has while not in
// place, for the process pid: ".NAME.vistrel-TAG-PID-XXXXXX", TAG from
// temporaryNameTag(), six random letters or digits at the end, never more
// than 255 bytes (NAME shortened at a character boundary when it must be).
QByteArray temporaryNameOf(const QByteArray& name, qint64 pid);

// Eight lowercase hex digits, the same for every process of this boot of
// this machine in this PID namespace and different elsewhere: a hash of the
// boot's id, the host name and the PID namespace.
QByteArray temporaryNameTag();

// ---- For tests only: faults a test cannot bring about for real (tests run
// as root, where permissions are not enforced, and cannot mount a small or
// read-only file system).

enum class WriteStep {
    Create,     // making the new file; EOPNOTSUPP here gives the named fallback
    Write,      // one write to it
    Sync,       // syncing its data in commit()
    SyncFolder, // syncing a folder, in commit() or syncFolderOf()
};
// The next time any AtomicFile reaches step, it fails with error as if the
// system had returned it. Each step holds one fault, used up when hit.
void failNextWriteStep(WriteStep step, int error);
// Called in commit() after the new file got its temporary name and just
// before it replaces the old file: the place where a kill leaves that name
// behind. nullptr for none.
void setBeforeReplaceHook(void (*hook)());
// Makes the next commit into any folder look for leftovers again, as the
// first one of a new run does.
void forgetCleanedFolders();

} // namespace vistrel

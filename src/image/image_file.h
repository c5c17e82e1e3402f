#pragma once

#include <memory>

#include <QString>

#include "atomic_file.h"
#include "bitmap.h"
#include "decoded.h"

namespace vistrel {

// The formats read and written, chosen by a name's extension in any letter
// case: .bmp, .jpg and .jpeg, .png, .tif and .tiff.
enum class ImageType { None, Bmp, Jpeg, Png, Tiff };

// The text from the last '.' to the end, when that '.' comes after every
// folder separator ('/', '\\') and drive colon; otherwise nothing.
QString extensionOf(const QString& name);
ImageType imageTypeOf(const QString& name);

// Reads an image file of any type above into 24-bit pixels; the bitmap's
// pixel format records the file's own. UnsupportedName for any other name.
// cores as for allocatePixelMemory, for the picture and the file's bytes.
// Never throws.
Decoded readImage(const QString& path, Cores cores = Cores::All);

// The name a save writes to: a name without extension gets ".bmp".
QString withImageExtension(const QString& path);

// withImageExtension's name for a save, refused with an Error when the
// path ends in '/' or it or that name is an existing folder: a folder is no
// name for a file, and writing "FOLDER.bmp" beside it, or "NAME/.bmp"
// inside it, is not what was asked.
QString outputPath(const QString& path);

// Writes the bitmap in the type its name says, through an AtomicFile: a
// failure never leaves a truncated file or destroys the old one, and once
// it returns the file and its name are on disk. BMP files are 24-bit; JPEG
// files quality 95 with colour at full resolution; PNG and TIFF files
// through Qt's writers. Throws Error naming the path when the name has no
// type above (nothing is written) or the file cannot be written, with the
// cause as AtomicFile words it.
void writeImage(const Bitmap& bitmap, const QString& path);

// An image file written in full beside its path, not yet in its place.
// commit() syncs it to disk and puts it in place of any old file, as
// AtomicFile::commit does; one dropped uncommitted leaves nothing behind.
// The commit, which mostly waits for the disk, may run on another thread
// than the writing.
class WrittenImage {
public:
    WrittenImage(std::unique_ptr<AtomicFile> file, QString path) noexcept;
    WrittenImage(WrittenImage&&) noexcept;
    WrittenImage& operator=(WrittenImage&&) noexcept;
    ~WrittenImage();

    void commit(FolderSync sync = FolderSync::Now);
    // The path it takes the place of.
    const QString& path() const noexcept { return path_; }

private:
    std::unique_ptr<AtomicFile> file_;
    QString path_;
};

// writeImage up to the commit.
WrittenImage writeImageUncommitted(const Bitmap& bitmap, const QString& path);

} // namespace vistrel

/*
 * Picks a reader or writer from a name's extension. Reading goes from readImage to readBmp,
 * readJpeg or readThroughQt (for PNG and TIFF), each returning a Decoded rather than throwing.
 * Writing goes through writeImageUncommitted, which encodes the whole image into an AtomicFile and
 * wraps it in a WrittenImage. Only that object's commit puts the file in place. outputPath and
 * withImageExtension settle the name before a save.
 */
#include "image_file.h"

#include <new>

#include <QCoreApplication>
#include <QFileInfo>
#include <QImageWriter>

#include "bmp.h"
#include "byte_source.h"
#include "jpeg.h"
#include "qt_image.h"

namespace vistrel {

namespace {

constexpr int kJpegQuality = 95;

// What Qt or the library under it reported while writing, for the end of
// our message.
QString writerSaid(const QStringList& messages) {
    // Each message is trimmed, and empty ones and repeats are dropped, keeping the order first
    // seen. For example, " bad\n", "bad" and "" give "bad".
    QStringList texts;
    for (const QString& message : messages) {
        const QString text = message.trimmed();
        if (!text.isEmpty() && !texts.contains(text))
            texts.append(text);
    }
    return texts.join(QLatin1String("; "));
}

Decoded readThroughQt(const QString& path, const char* format, Cores cores) {
    FileBytes bytes;
    if (const LoadFailure failure = readWholeFile(path, bytes, cores); failure != LoadFailure::None)
        return Decoded::failed(failure);
    const QtDecoded qt = decodeWithQt(bytes.array, format, true);
    // Releases the file's bytes before the conversion below allocates the full Bitmap.
    bytes = FileBytes();
    if (qt.failure != LoadFailure::None)
        return Decoded::failed(qt.failure);
    try {
        // Running out of memory while converting becomes TooLarge, like the other size failures.
        return Decoded{toBitmap(qt.image, pixelFormatOf(qt.image), cores), LoadFailure::None};
    } catch (const std::bad_alloc&) {
        return Decoded::failed(LoadFailure::TooLarge);
    }
}

} // namespace

QString extensionOf(const QString& name) {
    // Scans backward so the last '.' wins, unless a separator or drive colon comes first. So
    // "x.tar.bmp" gives ".bmp" and "a.b/c" gives nothing.
    for (qsizetype i = name.size() - 1; i >= 0; --i) {
        const QChar c = name.at(i);
        if (c == u'.')
            return name.mid(i);
        if (c == u'/' || c == u'\\' || c == u':')
            break;
    }
    return {};
}

ImageType imageTypeOf(const QString& name) {
    // Lowercased, so ".JPG" or ".Tiff" match too.
    const QString ext = extensionOf(name).toLower();
    if (ext == u".bmp")
        return ImageType::Bmp;
    if (ext == u".jpg" || ext == u".jpeg")
        return ImageType::Jpeg;
    if (ext == u".png")
        return ImageType::Png;
    if (ext == u".tif" || ext == u".tiff")
        return ImageType::Tiff;
    return ImageType::None;
}

Decoded readImage(const QString& path, Cores cores) {
    switch (imageTypeOf(path)) {
    case ImageType::Bmp:
        return readBmp(path, cores);
    case ImageType::Jpeg:
        return readJpeg(path, cores);
    case ImageType::Png:
        return readThroughQt(path, "png", cores);
    case ImageType::Tiff:
        return readThroughQt(path, "tiff", cores);
    case ImageType::None:
        break;
    }
    // A folder's name seldom has an image's extension, and that it is a
    // folder is what its user needs told.
    if (QFileInfo(path).isDir())
        return Decoded::failed(LoadFailure::Folder);
    return Decoded::failed(LoadFailure::UnsupportedName);
}

QString withImageExtension(const QString& path) {
    return extensionOf(path).isEmpty() ? path + QStringLiteral(".bmp") : path;
}

QString outputPath(const QString& path) {
    if (path.endsWith(u'/'))
        throw Error(QCoreApplication::translate(
                        "Image", "%1 はフォルダの名前です（/ で終わっています）。保存するファイルの"
                                 "名前を指定してください")
                        .arg(path));
    const QString named = withImageExtension(path);
    // Both names are tested. For "photos" when a folder of that name exists, the save is refused
    // rather than writing "photos.bmp" beside it.
    for (const QString& name : {path, named}) {
        if (QFileInfo(name).isDir())
            throw Error(QCoreApplication::translate(
                            "Image", "%1 はフォルダです。保存するファイルの名前を指定してください")
                            .arg(name));
    }
    return named;
}

WrittenImage::WrittenImage(std::unique_ptr<AtomicFile> file, QString path) noexcept
    : file_(std::move(file)), path_(std::move(path)) {}
WrittenImage::WrittenImage(WrittenImage&&) noexcept = default;
WrittenImage& WrittenImage::operator=(WrittenImage&&) noexcept = default;
WrittenImage::~WrittenImage() = default; // the file discards what it wrote

void WrittenImage::commit(FolderSync sync) {
    // The file is moved into a local before commit. It is destroyed on leaving even if commit
    // throws, and any later commit throws this Error instead of trying again.
    if (!file_)
        throw Error(
            QCoreApplication::translate("Image", "ファイル %1 に書き込めません").arg(path_));
    const std::unique_ptr<AtomicFile> file = std::move(file_);
    file->commit(sync);
}

WrittenImage writeImageUncommitted(const Bitmap& bitmap, const QString& path) {
    const ImageType type = imageTypeOf(path);
    if (type == ImageType::None)
        throw Error(QCoreApplication::translate(
                        "Image", "ファイル %1 には保存できません（保存できる形式は .bmp .jpg "
                                 ".jpeg .png .tif .tiff です）")
                        .arg(path));
    // writeBmp refuses an empty bitmap in every format's place, before
    // anything is created.
    if (bitmap.isEmpty())
        writeBmp(bitmap, path);
    auto file = std::make_unique<AtomicFile>(path);
    switch (type) {
    case ImageType::Jpeg: {
        // The whole JPEG is encoded in memory and written in one call; a short write count is
        // treated as a failure.
        const QByteArray bytes = encodeJpeg(bitmap, kJpegQuality);
        if (file->write(bytes) != bytes.size())
            file->throwWriteError();
        break;
    }
    case ImageType::Png:
    case ImageType::Tiff: {
        // Qt's writer returns only a bool. So the file's own writeError is checked too, and the
        // text Qt reported during the write is added to the thrown error.
        QtMessageCapture libraryText;
        file->hideWriteFailures();
        QImageWriter writer(file.get(), type == ImageType::Png ? "png" : "tiff");
        if (!writer.write(viewOf(bitmap)) || file->writeError() != 0)
            file->throwWriteError(writerSaid(libraryText.messages()));
        break;
    }
    default:
        // Only Bmp reaches here, because None was refused above.
        putBmp(bitmap, *file);
        break;
    }
    // The file is returned uncommitted: a caller that drops it leaves nothing on disk.
    return WrittenImage(std::move(file), path);
}

void writeImage(const Bitmap& bitmap, const QString& path) {
    // Commits with the default FolderSync::Now.
    writeImageUncommitted(bitmap, path).commit();
}

} // namespace vistrel

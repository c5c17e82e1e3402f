#include "image_file.h"

#include <new>

#include <QImageWriter>
#include <QSaveFile>

#include "bmp.h"
#include "byte_source.h"
#include "jpeg.h"
#include "qt_image.h"

namespace vistrel {

namespace {

constexpr int kJpegQuality = 95;

Decoded readThroughQt(const QString& path, const char* format) {
    FileBytes bytes;
    if (const LoadFailure failure = readWholeFile(path, bytes); failure != LoadFailure::None)
        return Decoded::failed(failure);
    const QtDecoded qt = decodeWithQt(bytes.view(), format, true);
    bytes = FileBytes();
    if (qt.failure != LoadFailure::None)
        return Decoded::failed(qt.failure);
    try {
        return Decoded{toBitmap(qt.image, pixelFormatOf(qt.image)), LoadFailure::None};
    } catch (const std::bad_alloc&) {
        return Decoded::failed(LoadFailure::TooLarge);
    }
}

[[noreturn]] void cannotWrite(const QString& path) {
    throw Error(QStringLiteral("ファイル %1 に書き込めません").arg(path));
}

void commitBytes(const QByteArray& bytes, const QString& path) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw Error(QStringLiteral("ファイル %1 を作成できません").arg(path));
    if (file.write(bytes) != bytes.size() || !file.commit())
        cannotWrite(path);
}

void commitThroughQt(const Bitmap& bitmap, const QString& path, const char* format) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw Error(QStringLiteral("ファイル %1 を作成できません").arg(path));
    QImageWriter writer(&file, format);
    if (!writer.write(viewOf(bitmap)) || !file.commit())
        cannotWrite(path);
}

} // namespace

QString extensionOf(const QString& name) {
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

Decoded readImage(const QString& path) {
    switch (imageTypeOf(path)) {
    case ImageType::Bmp:
        return readBmp(path);
    case ImageType::Jpeg:
        return readJpeg(path);
    case ImageType::Png:
        return readThroughQt(path, "png");
    case ImageType::Tiff:
        return readThroughQt(path, "tiff");
    case ImageType::None:
        break;
    }
    return Decoded::failed(LoadFailure::UnsupportedName);
}

QString withImageExtension(const QString& path) {
    return extensionOf(path).isEmpty() ? path + QStringLiteral(".bmp") : path;
}

void writeImage(const Bitmap& bitmap, const QString& path) {
    const ImageType type = imageTypeOf(path);
    if (type == ImageType::None)
        throw Error(QStringLiteral("ファイル %1 には保存できません（保存できる形式は .bmp .jpg "
                                   ".jpeg .png .tif .tiff です）")
                        .arg(path));
    // writeBmp also refuses an empty bitmap, before anything is created.
    if (type == ImageType::Bmp || bitmap.isEmpty()) {
        writeBmp(bitmap, path);
        return;
    }
    switch (type) {
    case ImageType::Jpeg:
        commitBytes(encodeJpeg(bitmap, kJpegQuality), path);
        break;
    case ImageType::Png:
        commitThroughQt(bitmap, path, "png");
        break;
    case ImageType::Tiff:
        commitThroughQt(bitmap, path, "tiff");
        break;
    default:
        break;
    }
}

} // namespace vistrel

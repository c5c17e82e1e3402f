/*
 * Turns each LoadFailure into the short message the user sees, passed through
 * QCoreApplication::translate in the "Image" context so that a loaded translation can replace the
 * Japanese text. None gives an empty string.
 */
#include "decoded.h"

#include <QCoreApplication>

namespace vistrel {

QString describe(LoadFailure failure) {
    switch (failure) {
    case LoadFailure::None:
        return {};
    case LoadFailure::UnsupportedName:
        return QCoreApplication::translate(
            "Image", "読み込める形式の拡張子（.bmp .jpg .jpeg .png .tif .tiff）ではありません");
    case LoadFailure::Missing:
        return QCoreApplication::translate("Image", "ファイルがありません");
    case LoadFailure::Folder:
        return QCoreApplication::translate("Image", "フォルダです");
    case LoadFailure::Empty:
        return QCoreApplication::translate("Image", "空のファイルです");
    case LoadFailure::NoPermission:
        return QCoreApplication::translate("Image", "読み取りの許可がありません");
    case LoadFailure::NotRegularFile:
        return QCoreApplication::translate("Image", "通常のファイルではありません");
    case LoadFailure::CannotOpen:
        return QCoreApplication::translate("Image", "ファイルを開けません");
    case LoadFailure::Changed:
        return QCoreApplication::translate("Image", "読み込み中に変更されました");
    case LoadFailure::BeingWritten:
        return QCoreApplication::translate("Image", "ほかのプログラムが書き込み用に開いています");
    case LoadFailure::Damaged:
        return QCoreApplication::translate("Image", "画像データが壊れているか、画像ではありません");
    case LoadFailure::TooLarge:
        return QCoreApplication::translate("Image", "画像が大きすぎます");
    case LoadFailure::TooLargeToDecode:
        // The limit is shown in whole megabytes, truncated: a kMaxQtDecodeBytes of 3 * 1048576 + 5
        // bytes would fill %1 with 3.
        return QCoreApplication::translate("Image", "展開に要するメモリが上限の %1 MB を超えます")
            .arg(kMaxQtDecodeBytes / (1024 * 1024));
    case LoadFailure::Unsupported:
        return QCoreApplication::translate("Image", "対応していない形式です");
    }
    // Reached only by a value no case names, such as one cast from an out-of-range integer; it
    // also gives an empty string.
    return {};
}

} // namespace vistrel

#include "decoded.h"

namespace vistrel {

QString describe(LoadFailure failure) {
    switch (failure) {
    case LoadFailure::None:
        return {};
    case LoadFailure::UnsupportedName:
        return QStringLiteral(
            "読み込める形式の拡張子（.bmp .jpg .jpeg .png .tif .tiff）ではありません");
    case LoadFailure::Missing:
        return QStringLiteral("ファイルがありません");
    case LoadFailure::Folder:
        return QStringLiteral("フォルダです");
    case LoadFailure::Empty:
        return QStringLiteral("空のファイルです");
    case LoadFailure::NoPermission:
        return QStringLiteral("読み取りの許可がありません");
    case LoadFailure::NotRegularFile:
        return QStringLiteral("通常のファイルではありません");
    case LoadFailure::CannotOpen:
        return QStringLiteral("ファイルを開けません");
    case LoadFailure::Changed:
        return QStringLiteral("読み込み中に変更されました");
    case LoadFailure::Damaged:
        return QStringLiteral("画像データが壊れているか、画像ではありません");
    case LoadFailure::TooLarge:
        return QStringLiteral("画像が大きすぎます");
    case LoadFailure::Unsupported:
        return QStringLiteral("対応していない形式です");
    }
    return {};
}

} // namespace vistrel

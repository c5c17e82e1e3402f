#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <QStringList>

#include "commands/step.h"
#include "image/decoded.h"

namespace vistrel {

// The messages the commands show, in one place so that the window, the
// command-line tool and the tests say and expect the same words. Each is
// translated in the "Commands" context.

inline QString not24BitWarning() {
    return QCoreApplication::translate(
        "Commands", "画像が24ビットマップ形式ではありません．正常に処理できない可能性があります．");
}
inline QString noImageMessage() {
    return QCoreApplication::translate("Commands", "画像が読み込まれていません");
}
inline QString noHistogramMessage() {
    return QCoreApplication::translate("Commands", "先に明度画像変換を実行してください");
}
// Figures and skeletons are read only from a binary picture.
inline QString notBinaryMessage() {
    return QCoreApplication::translate("Commands", "先に二値化を実行してください");
}
inline QString noAutoThresholdMessage(ThresholdMethod method) {
    return QCoreApplication::translate(
               "Commands", "%1 では今の画像のしきい値が決まりません（画像は変わりません）")
        .arg(methodName(method));
}
inline QString nothingToSaveMessage() {
    return QCoreApplication::translate("Commands", "保存する画像がありません");
}
inline QString unreadableMessage(const QString& path, LoadFailure why) {
    return QCoreApplication::translate("Commands", "ファイル %1 を読み込めません（%2）")
        .arg(path, describe(why));
}

inline QString batchDoneMessage() {
    return QCoreApplication::translate("Commands", "一括処理完了！");
}
inline QString batchCanceledMessage(qsizetype written) {
    return QCoreApplication::translate("Commands",
                                       "一括処理をキャンセルしました（書き込んだ出力 %1 件）")
        .arg(written);
}
// A batch refused because these outputs would replace chosen files.
inline QString outputsClashMessage(const QStringList& outputs) {
    QStringList shown;
    for (const QString& output : outputs)
        shown << QDir::toNativeSeparators(output);
    return QCoreApplication::translate(
               "Commands", "出力ファイル %1 が選択されたファイルと同じです。一括処理を中止しました")
        .arg(shown.join(QCoreApplication::translate("Commands", "、")));
}
// A batch refused because another run writes into this output folder.
inline QString folderBusyMessage(const QString& folder) {
    return QCoreApplication::translate(
               "Commands", "フォルダ %1 には別の一括処理が書き込んでいます。一括処理を中止しました")
        .arg(QDir::toNativeSeparators(folder));
}
// A step of a steps batch that refused on a file.
inline QString stepNotDoneMessage(const QString& file, const Step& step) {
    return QCoreApplication::translate("Commands", "ファイル %1 の処理 %2 が行われませんでした")
        .arg(file, stepWord(step));
}
// A command line not copied: no pasted line can name this file or program.
inline QString lineFeedInNameMessage(const QString& name) {
    return QCoreApplication::translate(
               "Commands", "ファイル %1 の名前には改行があり、コマンドの行には書けないため、"
                           "コピーしませんでした")
        .arg(name);
}

} // namespace vistrel

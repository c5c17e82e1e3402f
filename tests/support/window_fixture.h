#pragma once

#include <QAction>
#include <QImage>
#include <QRegularExpression>
#include <QString>

#include <gtest/gtest.h>

#include "app/main_window.h"
#include "image/bmp.h"
#include "support/pictures.h"
#include "support/scripted_prompter.h"
#include "support/temp_dir.h"

namespace vistrel::test {

// A menu item's text as it is read out: without its access key, in either
// style ("開く(&O)...", "&Open..."), or the "..." of an item that asks for
// more.
inline QString spoken(QString text) {
    text.remove(QRegularExpression(QStringLiteral("\\(&.\\)")));
    text.remove(u'&');
    if (text.endsWith(QLatin1String("...")))
        text.chop(3);
    return text;
}

// A main window with scripted dialogs and a folder of its own.
class WindowTest : public ::testing::Test {
protected:
    // Writes a 24-bit BMP into the test's folder and returns its path.
    QString bmpFile(const QString& name, const Bitmap& bitmap) {
        const QString path = dir.file(name);
        writeBmp(bitmap, path);
        return path;
    }

    // An 8-bit gray BMP of one level in the test's folder: a file that is
    // not 24-bit.
    QString eightBitFile(const QString& name, int level) {
        QImage gray(6, 4, QImage::Format_Indexed8);
        gray.setColorCount(256);
        for (int i = 0; i < 256; ++i)
            gray.setColor(i, qRgb(i, i, i));
        gray.fill(static_cast<uint>(level));
        const QString path = dir.file(name);
        EXPECT_TRUE(gray.save(path, "BMP"));
        return path;
    }

    // File > 開く, answering its dialog with the path.
    void open(const QString& path) {
        prompter.answer({path});
        form.N2->trigger();
    }

    // A batch command from its menu item, over the files chosen in its dialog.
    void batch(QAction* command, const QStringList& files) {
        prompter.answer(files);
        command->trigger();
    }

    static Bitmap read(const QString& path) {
        Decoded decoded = readBmp(path);
        EXPECT_TRUE(decoded.ok()) << path.toStdString();
        return std::move(decoded.bitmap);
    }

    static QRgb pixelAt(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xffffff; }

    ScriptedPrompter prompter;
    TempDir dir;
    TForm1 form;
};

} // namespace vistrel::test

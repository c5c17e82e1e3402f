/*
 * Turns raw argument bytes into text only when that text encodes back to exactly the same bytes,
 * and otherwise explains the refusal with a readable form of the bytes. escapedBytes keeps
 * printable ASCII and whole UTF-8 characters at or above U+00A0, and writes every other byte as a
 * backslash followed by three octal digits.
 */
#include "arguments.h"

#include <QCoreApplication>
#include <QFile>

namespace vistrel {

std::optional<QString> argumentText(const QByteArray& argument, QString& why) {
    QString text = QFile::decodeName(argument);
    // The bytes are accepted only if the decoded name encodes back to them, so a file later opened
    // by this name has the same bytes as the argument.
    if (QFile::encodeName(text) == argument)
        return text;
    why = QCoreApplication::translate("Commands",
                                      "%1 は UTF-8 でない名前のため、同じ名前のまま扱えません")
              .arg(escapedBytes(argument));
    return std::nullopt;
}

// Example: the bytes 'a', 0xFF, '\\' become "a\377\\". The backslash is doubled, so every escape
// in the result can be told apart from a literal backslash.
QString escapedBytes(const QByteArray& bytes) {
    QString text;
    for (qsizetype i = 0; i < bytes.size();) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        qsizetype length = 0;
        if (byte >= 0x20 && byte < 0x7f) {
            length = 1;
        } else if (byte >= 0x80) {
            // The one character the bytes from here make, if they make one
            // exactly and it is no control character.
            for (qsizetype n = 2; n <= 4 && i + n <= bytes.size() && length == 0; ++n) {
                const QByteArray piece = bytes.mid(i, n);
                const QString character = QString::fromUtf8(piece);
                const QList<uint> codes = character.toUcs4();
                if (character.toUtf8() == piece && codes.size() == 1 && codes[0] >= 0xa0)
                    length = n;
            }
        }
        if (length == 0) {
            // The byte is written as three zero-padded octal digits; 0x1B gives "\033" and 0xFF
            // gives "\377".
            text += QStringLiteral("\\%1").arg(byte, 3, 8, QChar(u'0'));
            ++i;
        } else if (byte == '\\') {
            text += QStringLiteral("\\\\");
            ++i;
        } else {
            text += QString::fromUtf8(bytes.mid(i, length));
            i += length;
        }
    }
    return text;
}

} // namespace vistrel

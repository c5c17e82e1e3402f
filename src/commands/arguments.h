#pragma once

#include <optional>

#include <QByteArray>
#include <QString>

namespace vistrel {

// A program argument as text whose bytes (QFile::encodeName) are the
// argument's own. Nothing, with why naming it, when they would not be: a
// name that is not UTF-8, such as a Shift_JIS name from a Windows archive,
// comes back as another name, and opening or writing that one is never
// what was asked.
std::optional<QString> argumentText(const QByteArray& argument, QString& why);

// The bytes as text for a message: each byte that is no part of a
// character, and each control character, written \ooo; a backslash \\.
QString escapedBytes(const QByteArray& bytes);

} // namespace vistrel

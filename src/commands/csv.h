#pragma once

#include <QString>
#include <QStringList>

// Tables as the command-line tool prints them: RFC 4180 CSV, one record a
// line, numbers in the same form in every locale.
namespace vistrel::csv {

// A field as it is, unless it holds a comma, a double quote, a CR or an LF:
// then between double quotes, each double quote in it doubled.
QString field(const QString& text);
// The fields, each as field() writes it, joined by commas; no line end.
QString record(const QStringList& fields);
// value with `decimals` digits after a '.', never a group separator.
QString number(double value, int decimals);

} // namespace vistrel::csv

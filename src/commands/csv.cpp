/*
 * Writes CSV text: field leaves plain text alone and quotes text holding a comma, quote, CR or LF;
 * record joins fields with commas; number fixes the decimals.
 */
#include "csv.h"

namespace vistrel::csv {

QString field(const QString& text) {
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\r') &&
        !text.contains(u'\n'))
        return text;
    QString quoted = text;
    // Quotes are doubled before wrapping, so a"b becomes "a""b" and reads back as one field.
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

QString record(const QStringList& fields) {
    QStringList written;
    written.reserve(fields.size());
    for (const QString& each : fields)
        written << field(each);
    return written.join(u',');
}

QString number(double value, int decimals) {
    // QString::number is the C locale's, whatever the program's.
    return QString::number(value, 'f', decimals);
}

} // namespace vistrel::csv

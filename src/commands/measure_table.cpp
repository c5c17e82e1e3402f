/*
 * Writes the figure table as CSV bytes: a header, one line per figure built field by field, and
 * csvField to quote a text field such as a file path.
 */
#include "measure_table.h"

namespace vistrel {

QByteArray figureTableHeader(bool withFile) {
    return (withFile ? QByteArrayLiteral("file,") : QByteArray()) +
           QByteArrayLiteral("id,area,left,top,width,height,cx,cy,holes,perimeter\n");
}

QByteArray figureTableRow(const Figure& figure) {
    // QByteArray::number never reads the locale.
    QByteArray row;
    for (const std::uint64_t whole :
         {std::uint64_t{figure.id}, figure.area, std::uint64_t{figure.left},
          std::uint64_t{figure.top}, std::uint64_t{figure.width}, std::uint64_t{figure.height}})
        row += QByteArray::number(whole) + ',';
    // cx, cy and perimeter get three decimals, so a cx of 12.5 is written "12.500". holes is
    // written as a whole number.
    row += QByteArray::number(figure.cx, 'f', 3) + ',' + QByteArray::number(figure.cy, 'f', 3) +
           ',' + QByteArray::number(figure.holes) + ',' +
           QByteArray::number(figure.perimeter, 'f', 3) + '\n';
    return row;
}

QByteArray figureTableRows(const std::vector<Figure>& figures) {
    QByteArray rows;
    for (const Figure& figure : figures)
        rows += figureTableRow(figure);
    return rows;
}

QByteArray csvField(const QString& text) {
    QByteArray bytes = text.toUtf8();
    if (!bytes.contains(',') && !bytes.contains('"') && !bytes.contains('\n') &&
        !bytes.contains('\r'))
        return bytes;
    // Quotes are doubled before the field is wrapped, so a"b becomes "a""b".
    bytes.replace('"', QByteArrayLiteral("\"\""));
    return '"' + bytes + '"';
}

} // namespace vistrel

/*
 * Checks the figure table's text: csvField quotes a file name only when it holds a comma, a double
 * quote, a line feed or a carriage return, and doubles any inner quote, while figureTableRow
 * writes fixed three-decimal numbers with a point even under a German locale, and
 * figureTableHeader gains a leading file column when asked.
 */
#include "commands/measure_table.h"

#include <clocale>

#include <QLocale>

#include <gtest/gtest.h>

namespace vistrel {
namespace {

TEST(MeasureTable, FieldsAreQuotedAsRfc4180AsksAndOnlyThen) {
    const struct {
        QString text;
        QByteArray field;
    } cases[] = {
        {QStringLiteral("/data/page 1.bmp"), "/data/page 1.bmp"},
        {QStringLiteral("写真/一枚目.bmp"), "写真/一枚目.bmp"},
        {QStringLiteral("a,b.bmp"), "\"a,b.bmp\""},
        {QStringLiteral("say \"cheese\".bmp"), "\"say \"\"cheese\"\".bmp\""},
        {QStringLiteral("two\nlines.bmp"), "\"two\nlines.bmp\""},
        {QStringLiteral("return\r.bmp"), "\"return\r.bmp\""},
        {QString(), ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(csvField(c.text), c.field) << c.text.toStdString();
}

TEST(MeasureTable, RowsWriteThreeDecimalsWithAPointWhateverTheLocale) {
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Both Qt's default locale and the C library's numeric locale are switched, so either
    // formatting path would show a decimal comma; both are put back at the end.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    // Braces fill the fields in header order; cx and cy are then replaced so the row shows
    // rounding (11.666… to 11.667, 2/3 to 0.667) and padding (123456.5 to 123456.500).
    Figure figure{7, 3, 10, 20, 3, 1, 11, 20, 0, 2.0 / 3};
    figure.cx = 11.0 + 2.0 / 3;
    figure.cy = 123456.5;
    EXPECT_EQ(figureTableRow(figure), "7,3,10,20,3,1,11.667,123456.500,0,0.667\n");
    EXPECT_EQ(figureTableHeader(false), "id,area,left,top,width,height,cx,cy,holes,perimeter\n");
    EXPECT_EQ(figureTableHeader(true),
              "file,id,area,left,top,width,height,cx,cy,holes,perimeter\n");
    std::setlocale(LC_NUMERIC, "C");
    QLocale::setDefault(before);
}

} // namespace
} // namespace vistrel

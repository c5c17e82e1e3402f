#include "commands/arguments.h"

#include <gtest/gtest.h>

namespace vistrel {
namespace {

// A name is kept only when its bytes come back from the text unchanged;
// the message shows the bytes no character holds as \ooo.
TEST(Arguments, ANameIsKeptOnlyWhenItsBytesSurvive) {
    const struct {
        QByteArray bytes;
        const char* shown; // nullptr: kept
    } cases[] = {
        {"photo.jpg", nullptr},
        {"/写真/ü €.jpg", nullptr},
        {"\xef\xbf\xbd.jpg", nullptr}, // a real replacement character
        {"o\xff.bmp", "o\\377.bmp"},
        // ファイル.jpg in Shift_JIS
        {"\x83t\x83@\x83"
         "C\x83\x8b.jpg",
         "\\203t\\203@\\203C\\203\\213.jpg"},
        {"\xc0\xaf.jpg", "\\300\\257.jpg"},          // an overlong '/'
        {"\xed\xa0\x80.jpg", "\\355\\240\\200.jpg"}, // a surrogate
        {"写\xe7\x9c.jpg", "写\\347\\234.jpg"},      // a character cut short
        {"a\\b\t\xc2\x9b\xff", "a\\\\b\\011\\302\\233\\377"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes.toStdString());
        QString why;
        const std::optional<QString> text = argumentText(c.bytes, why);
        EXPECT_EQ(text.has_value(), c.shown == nullptr);
        if (text) {
            EXPECT_EQ(*text, QString::fromUtf8(c.bytes));
        } else {
            EXPECT_TRUE(why.contains(QString::fromUtf8(c.shown))) << why.toStdString();
            EXPECT_EQ(escapedBytes(c.bytes), QString::fromUtf8(c.shown));
        }
    }
}

} // namespace
} // namespace vistrel

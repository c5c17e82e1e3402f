// Every text the program shows has its English translation, and the
// desktop's languages choose between the two.

#include "commands/language.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace vistrel {
namespace {

struct Message {
    QString context, source, translation, type;
};

std::vector<Message> messagesOf(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    std::vector<Message> messages;
    QXmlStreamReader xml(&file);
    QString context;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("name")) {
            context = xml.readElementText();
        } else if (xml.name() == QLatin1String("message")) {
            Message message{context, {}, {}, {}};
            while (xml.readNextStartElement()) {
                if (xml.name() == QLatin1String("source")) {
                    message.source = xml.readElementText();
                } else if (xml.name() == QLatin1String("translation")) {
                    message.type = xml.attributes().value(QLatin1String("type")).toString();
                    message.translation = xml.readElementText();
                } else {
                    xml.skipCurrentElement();
                }
            }
            messages.push_back(message);
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return messages;
}

QSet<QString> placeholders(const QString& text) {
    QSet<QString> found;
    QRegularExpressionMatchIterator it =
        QRegularExpression(QStringLiteral("%\\d")).globalMatch(text);
    while (it.hasNext())
        found.insert(it.next().captured());
    return found;
}

// The texts of the sources now, as the update script gathers them, against
// the translations in the repository: a text new since the last update, or
// one left unfinished, has no English yet.
TEST(Translations, EveryTextInTheSourcesHasAFinishedEnglishTranslation) {
    test::TempDir dir;
    const QString ts = dir.file(QStringLiteral("vistrel_en.ts"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(VISTREL_SOURCE_DIR "/translations/vistrel_en.ts"), ts));
    QProcess lupdate;
    lupdate.start(QStringLiteral(VISTREL_LUPDATE),
                  {QStringLiteral("-silent"), QStringLiteral("-locations"), QStringLiteral("none"),
                   QStringLiteral("-source-language"), QStringLiteral("ja"),
                   QStringLiteral("-target-language"), QStringLiteral("en"),
                   QStringLiteral(VISTREL_SOURCE_DIR "/src"), QStringLiteral("-ts"), ts});
    ASSERT_TRUE(lupdate.waitForFinished(120000));
    ASSERT_EQ(lupdate.exitCode(), 0) << lupdate.readAllStandardError().toStdString();

    const std::vector<Message> messages = messagesOf(ts);
    EXPECT_GT(messages.size(), 100u);
    for (const Message& m : messages) {
        const std::string where = m.context.toStdString() + ": " + m.source.toStdString();
        EXPECT_NE(m.type, QLatin1String("unfinished"))
            << "no English yet (scripts/update-translations): " << where;
        EXPECT_NE(m.type, QLatin1String("vanished")) << "no longer in the sources: " << where;
        EXPECT_NE(m.type, QLatin1String("obsolete")) << "no longer in the sources: " << where;
        EXPECT_FALSE(m.translation.isEmpty()) << where;
        EXPECT_EQ(placeholders(m.translation), placeholders(m.source)) << where;
        // An access key in the menus is one in English too.
        EXPECT_EQ(m.source.contains(u'&'), m.translation.contains(u'&')) << where;
    }
}

TEST(Translations, TheFirstOfTheUsersLanguagesTheProgramHasIsChosen) {
    const struct {
        QStringList languages;
        Language chosen;
    } cases[] = {
        {{"en-US"}, Language::English},
        {{"en-GB", "ja-JP"}, Language::English},
        {{"ja-JP", "en-US"}, Language::Japanese},
        {{"fr-FR", "de-DE", "en-US"}, Language::English},
        {{"de", "ja", "ja-JP"}, Language::Japanese},
        {{"ja-JP", "ja-Jpan-JP", "ja"}, Language::Japanese},
        // A language the program does not have: English is read far more.
        {{"fr-FR"}, Language::English},
        {{"de-DE", "de-Latn-DE", "de"}, Language::English},
        {{"C", "de-DE"}, Language::English},
        // A desktop that names no language: the program's own.
        {{"C"}, Language::Japanese},
        {{"POSIX"}, Language::Japanese},
        {{"C.UTF-8"}, Language::Japanese},
        {{}, Language::Japanese},
    };
    for (const auto& c : cases)
        EXPECT_EQ(languageOf(c.languages), c.chosen) << c.languages.join(u',').toStdString();
}

} // namespace
} // namespace vistrel

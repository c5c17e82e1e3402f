/*
 * Checks the text form of processing steps. stepWord writes each step as a word that parseStep
 * reads back, and parseStep refuses bad words with a reason that names them. refusalOf refuses
 * Otsu when no gray conversion comes before it, and shellQuoted and commandLineOf turn a picture
 * and its steps into a shell command.
 */
#include "commands/steps.h"

#include <vector>

#include <gtest/gtest.h>

namespace vistrel {
namespace {

// Builds every plain step, thresholds at both ends of 0..255, each automatic method and three
// local thresholds, then requires parseStep(stepWord(step)) to succeed and to equal the step.
TEST(Steps, EveryStepReadsBackFromItsWord) {
    const Step steps[] = {
        {Step::Kind::Revert},        {Step::Kind::GrayAverage},    {Step::Kind::GrayWeighted},
        {Step::Kind::Threshold, 0},  {Step::Kind::Threshold, 255}, {Step::Kind::Threshold, 120},
        {Step::Kind::Otsu},          {Step::Kind::Contour},        {Step::Kind::Thinning},
        {Step::Kind::MovingAverage},
    };
    std::vector<Step> all(std::begin(steps), std::end(steps));
    for (const ThresholdMethod method : kThresholdMethods) {
        Step step{Step::Kind::AutoThreshold};
        step.method = method;
        all.push_back(step);
    }
    // Windows 3 and 255 and k 10 sit on the limits the parser's messages state; -0.125 is exact in
    // binary, so its word reads back equal.
    for (const LocalThreshold local : {LocalThreshold{LocalMethod::Sauvola, 25, 0.2},
                                       LocalThreshold{LocalMethod::Niblack, 3, -0.125},
                                       LocalThreshold{LocalMethod::Sauvola, 255, 10}}) {
        Step step{Step::Kind::LocalThreshold};
        step.local = local;
        all.push_back(step);
    }
    for (const Step& step : all) {
        QString why;
        const std::optional<Step> read = parseStep(stepWord(step), why);
        ASSERT_TRUE(read) << stepWord(step).toStdString() << why.toStdString();
        EXPECT_EQ(*read, step) << stepWord(step).toStdString();
    }
    EXPECT_EQ(stepWord({Step::Kind::Threshold, 120}), "threshold=120");
    EXPECT_EQ(stepWord({Step::Kind::GrayWeighted}), "gray-weighted");
    // Counted from the end: the last four entries are the last automatic method, then the three
    // local thresholds in the order pushed.
    EXPECT_EQ(stepWord(all[all.size() - 4]), "auto=otsu-full");
    EXPECT_EQ(stepWord(all[all.size() - 3]), "sauvola=25,0.2");
    EXPECT_EQ(stepWord(all[all.size() - 2]), "niblack=3,-0.125");
}

// Each refusal gives an empty result and a reason ending in the word's value after the colon, an
// empty value included; words are case-sensitive, so "Otsu" is unknown while "otsu" is a step
// word.
TEST(Steps, OtherWordsSayWhatIsWrong) {
    const struct {
        const char* word;
        const char* why;
    } cases[] = {
        {"sharpen", "知らない処理です: sharpen"},
        {"threshold=256", "threshold は 0 から 255 の整数です: 256"},
        {"threshold=-1", "threshold は 0 から 255 の整数です: -1"},
        {"threshold=", "threshold は 0 から 255 の整数です: "},
        {"Otsu", "知らない処理です: Otsu"},
        {"auto=otsu", "知らない自動しきい値です: otsu"},
        {"auto=", "知らない自動しきい値です: "},
        {"sauvola=24,0.2", "窓は 3 から 255 の奇数、k は -10 から 10 の数です（窓,k）: 24,0.2"},
        {"niblack=257,0.2", "窓は 3 から 255 の奇数、k は -10 から 10 の数です（窓,k）: 257,0.2"},
        {"niblack=25", "窓は 3 から 255 の奇数、k は -10 から 10 の数です（窓,k）: 25"},
        {"sauvola=25,11", "窓は 3 から 255 の奇数、k は -10 から 10 の数です（窓,k）: 25,11"},
        {"sauvola=25,x", "窓は 3 から 255 の奇数、k は -10 から 10 の数です（窓,k）: 25,x"},
    };
    for (const auto& c : cases) {
        QString why;
        EXPECT_FALSE(parseStep(QString::fromUtf8(c.word), why)) << c.word;
        EXPECT_EQ(why, QString::fromUtf8(c.why));
    }
}

// 判別分析法 reads the bars a gray conversion drew; no other step draws them.
TEST(Steps, OtsuIsRefusedOnlyBeforeAGrayConversion) {
    using K = Step::Kind;
    EXPECT_EQ(refusalOf({{K::Otsu}}), noHistogramMessage());
    // A Threshold undone by Revert still counts as no gray conversion.
    EXPECT_EQ(refusalOf({{K::Threshold, 9}, {K::Revert}, {K::Otsu}}), noHistogramMessage());
    EXPECT_FALSE(refusalOf({{K::GrayAverage}, {K::Otsu}}));
    // A gray conversion anywhere earlier satisfies Otsu, even with Revert and Thinning between
    // them.
    EXPECT_FALSE(refusalOf({{K::GrayWeighted}, {K::Revert}, {K::Thinning}, {K::Otsu}}));
    EXPECT_FALSE(refusalOf({}));
}

TEST(Steps, ACommandLineQuotesWhatAShellWouldReadOtherwise) {
    const struct {
        const char* word;
        const char* quoted;
    } cases[] = {
        {"/photos/a_b-1.jpg", "/photos/a_b-1.jpg"},
        {"threshold=120", "threshold=120"},
        {"/photos/my photo.jpg", "'/photos/my photo.jpg'"},
        {"/photos/写真.jpg", "'/photos/写真.jpg'"},
        {"/photos/it's $HOME;`x`*.jpg", "'/photos/it'\\''s $HOME;`x`*.jpg'"},
        {"", "''"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shellQuoted(QString::fromUtf8(c.word)), QString::fromUtf8(c.quoted)) << c.word;

    using K = Step::Kind;
    // The output takes the input's stem with "-vistrel.bmp", and the Otsu step's value 97 is not
    // written, only its word.
    EXPECT_EQ(commandLineOf(QStringLiteral("/photos/my photo.jpg"),
                            {{K::GrayWeighted}, {K::Otsu, 97}, {K::Thinning}}),
              QStringLiteral("vistrel-cli run '/photos/my photo.jpg' -o "
                             "'/photos/my photo-vistrel.bmp' gray-weighted otsu thinning"));
}

} // namespace
} // namespace vistrel

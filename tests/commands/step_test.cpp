/*
 * Tests the steps a history is made of and the shell line that repeats them. Each step becomes a
 * word that parseStep reads back unchanged, a bad word gets a message quoting only the start of
 * the word, and each step has a label. commandLineOf builds a vistrel-cli line whose words
 * shellQuoted protects, refusing any word with a line feed. The last test runs interactive sh and
 * bash on a pseudo-terminal through typeIntoTerminal, pastes a line for each awkward file name,
 * and checks through a fake vistrel-cli that records its arguments that each line runs the tool on
 * exactly its file and nothing else.
 */
#include "commands/step.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include "commands/messages.h"
#include "support/temp_dir.h"

namespace vistrel {
namespace {

// Every code a terminal may act on: 1 to 31 and 127.
std::vector<char16_t> controlCodes() {
    std::vector<char16_t> codes;
    for (char16_t code = 1; code < 32; ++code)
        codes.push_back(code);
    codes.push_back(127);
    return codes;
}

// exited is false both when the deadline ended the run and when the shell ended on a signal rather
// than by exiting.
struct Session {
    bool exited = false; // by itself, within the generous bound
    QByteArray output;   // what the terminal showed
};

// Runs the program in argv on a new pseudo-terminal in folder and writes
// `typed` to the terminal as a paste would, reading what it shows
// meanwhile, until the program has ended and nothing holds the terminal.
Session typeIntoTerminal(const std::vector<QByteArray>& argv,
                         const std::vector<QByteArray>& environment, const QByteArray& folder,
                         const QByteArray& typed) {
    // execve wants arrays of char* ending in a null pointer; these point into the caller's byte
    // arrays, which stay alive for the whole call.
    std::vector<char*> args;
    for (const QByteArray& arg : argv)
        args.push_back(const_cast<char*>(arg.constData()));
    args.push_back(nullptr);
    std::vector<char*> env;
    for (const QByteArray& variable : environment)
        env.push_back(const_cast<char*>(variable.constData()));
    env.push_back(nullptr);

    Session session;
    int terminal = -1;
    // forkpty gives the child the pseudo-terminal as its standard input, output and error and
    // hands the parent the other end in terminal.
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid < 0) {
        ADD_FAILURE() << "forkpty: " << std::strerror(errno);
        return session;
    }
    if (pid == 0) {
        // A failed chdir or execve ends the child with status 127; _exit skips the exit handlers
        // and flushes the child inherited from the test process.
        if (chdir(folder.constData()) == 0)
            execve(args[0], args.data(), env.data());
        _exit(127);
    }
    // Non-blocking, so a read or write that cannot proceed returns at once instead of stalling the
    // loop after poll.
    fcntl(terminal, F_SETFL, fcntl(terminal, F_GETFL) | O_NONBLOCK);
    // Only a safety net: the shell ends when it reads the last line.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    qsizetype written = 0;
    bool open = true;
    // Reading and writing happen in one loop because the terminal echoes what is typed, and output
    // left unread could stop it from taking more input.
    while (open) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // A passed deadline leaves the loop with open still true, so the child is killed below.
        if (left.count() <= 0)
            break;
        // Room to write is asked for only while typed bytes remain; otherwise poll would wake at
        // once on every round.
        pollfd wanted{terminal, short(POLLIN | (written < typed.size() ? POLLOUT : 0)), 0};
        // An interrupted poll is simply retried; any other failure ends the loop as the deadline
        // does.
        if (poll(&wanted, 1, static_cast<int>(left.count())) < 0 && errno != EINTR)
            break;
        if (wanted.revents & POLLIN) {
            char buffer[4096];
            // EAGAIN and EINTR are only an empty round; a zero read or any other error means the
            // session is over.
            const ssize_t n = read(terminal, buffer, sizeof buffer);
            if (n > 0)
                session.output.append(buffer, n);
            else if (n == 0 || (errno != EAGAIN && errno != EINTR))
                open = false; // EIO: nothing holds the terminal any more
        } else if (wanted.revents & (POLLHUP | POLLERR)) {
            // A hang-up with nothing to read ends the session; when data comes with it, the read
            // branch runs first so the last output is kept.
            open = false;
        }
        if (open && (wanted.revents & POLLOUT)) {
            // A partial write advances written and the rest goes out on a later round; a failed
            // write is tried again next time.
            const ssize_t n = write(terminal, typed.constData() + written,
                                    static_cast<std::size_t>(typed.size() - written));
            if (n > 0)
                written += n;
        }
    }
    if (open)
        kill(pid, SIGKILL);
    int status = 0;
    // waitpid reaps the child in every case, so none is left behind whether it exited or was
    // killed.
    waitpid(pid, &status, 0);
    close(terminal);
    // Only the fact of a normal exit is kept; the exit code itself is not looked at.
    session.exited = !open && WIFEXITED(status);
    return session;
}

TEST(Steps, EveryStepReadsBackFromItsWord) {
    const Step steps[] = {
        {Step::Kind::Revert},        {Step::Kind::GrayAverage},    {Step::Kind::GrayWeighted},
        {Step::Kind::Threshold, 0},  {Step::Kind::Threshold, 255}, {Step::Kind::Threshold, 120},
        {Step::Kind::Otsu},          {Step::Kind::Contour},        {Step::Kind::Thinning},
        {Step::Kind::MovingAverage},
    };
    std::vector<Step> all(std::begin(steps), std::end(steps));
    // One automatic threshold step for each method in kThresholdMethods.
    for (const ThresholdMethod method : kThresholdMethods) {
        Step step{Step::Kind::AutoThreshold};
        step.method = method;
        all.push_back(step);
    }
    // Windows 3 and 255, k at -0.125 and at its bound 10, and both local methods.
    for (const LocalThreshold local : {LocalThreshold{LocalMethod::Sauvola, 25, 0.2},
                                       LocalThreshold{LocalMethod::Niblack, 3, -0.125},
                                       LocalThreshold{LocalMethod::Sauvola, 255, 10}}) {
        Step step{Step::Kind::LocalThreshold};
        step.local = local;
        all.push_back(step);
    }
    // Lengths at both bounds, 1 and 10000, and one in between.
    for (const std::int32_t length : {1, 10000, 12}) {
        Step step{Step::Kind::PruneSpurs};
        step.spurLength = length;
        all.push_back(step);
    }
    for (const Step& step : all) {
        QString why;
        // The word of every step must parse back to an equal step, with why naming the reason if
        // it does not.
        const std::optional<Step> read = parseStep(stepWord(step), why);
        ASSERT_TRUE(read) << stepWord(step).toStdString() << why.toStdString();
        EXPECT_EQ(*read, step) << stepWord(step).toStdString();
    }
    EXPECT_EQ(stepWord({Step::Kind::Threshold, 120}), "threshold=120");
    EXPECT_EQ(stepWord({Step::Kind::GrayWeighted}), "gray-weighted");
    // Counting back, the last three entries are prune steps and the three before them local
    // thresholds, so size − 7 is the last method in kThresholdMethods, whose word is
    // auto=otsu-full.
    EXPECT_EQ(stepWord(all[all.size() - 7]), "auto=otsu-full");
    EXPECT_EQ(stepWord(all[all.size() - 6]), "sauvola=25,0.2");
    EXPECT_EQ(stepWord(all[all.size() - 5]), "niblack=3,-0.125");
    EXPECT_EQ(stepWord(all.back()), "prune=12");
    EXPECT_EQ(stepLabel(all.back()), QStringLiteral("ひげ除去 12"));
}

// Both Otsus are in the history: 判別分析法 on the drawn bars and the
// gallery's on the full counts, each named by what it reads.
TEST(Steps, TheTwoOtsusAreLabelledApart) {
    Step full{Step::Kind::AutoThreshold, 128};
    full.method = ThresholdMethod::OtsuFull;
    Step li{Step::Kind::AutoThreshold, 97};
    li.method = ThresholdMethod::Li;
    // The second brace value is the number the label shows in parentheses; the two Otsu kinds get
    // different names so the history tells them apart.
    const struct {
        Step step;
        const char* label;
    } cases[] = {
        {{Step::Kind::Otsu, 133}, "判別分析法（しきい値 133）"},
        {full, "自動しきい値 大津（全ヒストグラム）（しきい値 128）"},
        {li, "自動しきい値 Li（しきい値 97）"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stepLabel(c.step), QString::fromUtf8(c.label));
    EXPECT_EQ(methodName(ThresholdMethod::OtsuFull), QStringLiteral("大津（全ヒストグラム）"));
    // methodName gives the Japanese name shown in labels, thresholdMethodName the English one.
    EXPECT_EQ(thresholdMethodName(ThresholdMethod::OtsuFull), "Otsu (full histogram)");
}

TEST(Steps, OtherWordsSayWhatIsWrong) {
    const struct {
        const char* word;
        const char* why;
    } cases[] = {
        {"sharpen", "知らない処理です: sharpen（revert gray-average gray-weighted threshold=N otsu "
                    "contour thinning moving-average auto=METHOD sauvola=W,K niblack=W,K "
                    "prune=L のどれかです）"},
        {"threshold=256", "threshold は 0 から 255 の整数です: 256"},
        {"threshold=-1", "threshold は 0 から 255 の整数です: -1"},
        {"threshold=", "threshold は 0 から 255 の整数です: "},
        {"auto=otsu", "知らない自動しきい値です: otsu（isodata li mean minimum intermodes triangle "
                      "yen huang maxentropy moments minerror percentile otsu-full のどれかです）"},
        {"sauvola=24,0.2", "窓は 3 から 255 の奇数、k は -10 から 10 の数です（窓,k）: 24,0.2"},
        {"niblack=257,0.2", "窓は 3 から 255 の奇数、k は -10 から 10 の数です（窓,k）: 257,0.2"},
        {"niblack=25", "窓は 3 から 255 の奇数、k は -10 から 10 の数です（窓,k）: 25"},
        {"sauvola=25,11", "窓は 3 から 255 の奇数、k は -10 から 10 の数です（窓,k）: 25,11"},
        {"sauvola=25,x", "窓は 3 から 255 の奇数、k は -10 から 10 の数です（窓,k）: 25,x"},
        {"prune=0", "prune は 1 から 10000 の整数です: 0"},
        {"prune=10001", "prune は 1 から 10000 の整数です: 10001"},
        {"prune=-3", "prune は 1 から 10000 の整数です: -3"},
        {"prune=2.5", "prune は 1 から 10000 の整数です: 2.5"},
        {"prune=", "prune は 1 から 10000 の整数です: "},
    };
    for (const auto& c : cases) {
        QString why;
        // Each bad word yields no step and exactly this message.
        EXPECT_FALSE(parseStep(QString::fromUtf8(c.word), why)) << c.word;
        EXPECT_EQ(why, QString::fromUtf8(c.why));
    }
}

// Every step reads its numbers alike: whole numbers are plain ASCII digits,
// a k an optional '-', digits and optionally '.' and digits.
TEST(Steps, NumbersAreReadAlikeInEveryStep) {
    const auto local = [](LocalMethod method, int window, double k) {
        Step step{Step::Kind::LocalThreshold};
        step.local = {method, window, k};
        return step;
    };
    // Leading zeros are read (0255 is 255), yet ten digits are refused though their value fits;
    // signs, spaces, other scripts' digits, hex, exponents, inf and nan are refused, and k needs
    // digits on both sides of its point.
    const struct {
        const char* word;
        std::optional<Step> step;
    } cases[] = {
        {"threshold=120", Step{Step::Kind::Threshold, 120}},
        {"threshold=0", Step{Step::Kind::Threshold, 0}},
        {"threshold=0255", Step{Step::Kind::Threshold, 255}},
        {"sauvola=25,0.2", local(LocalMethod::Sauvola, 25, 0.2)},
        {"niblack=3,-0.2", local(LocalMethod::Niblack, 3, -0.2)},
        {"niblack=255,-10", local(LocalMethod::Niblack, 255, -10)},
        {"sauvola=25,0", local(LocalMethod::Sauvola, 25, 0)},
        {"sauvola=25,10.000", local(LocalMethod::Sauvola, 25, 10)},
        {"threshold= 5", std::nullopt},
        {"threshold=+5", std::nullopt},
        {"threshold=5 ", std::nullopt},
        {"threshold=\u0665", std::nullopt}, // an Arabic-Indic five
        {"threshold=\uff15", std::nullopt}, // a full-width five
        {"threshold=0x10", std::nullopt},
        {"threshold=0000000120", std::nullopt},
        {"sauvola= 25,0.2", std::nullopt},
        {"sauvola=+25,0.2", std::nullopt},
        {"sauvola=25 ,0.2", std::nullopt},
        {"sauvola=25,+0.2", std::nullopt},
        {"sauvola=25, 0.2", std::nullopt},
        {"sauvola=25,0.2 ", std::nullopt},
        {"sauvola=25,.2", std::nullopt},
        {"sauvola=25,2.", std::nullopt},
        {"sauvola=25,-", std::nullopt},
        {"sauvola=25,--1", std::nullopt},
        {"sauvola=25,1e-1", std::nullopt},
        {"sauvola=25,inf", std::nullopt},
        {"sauvola=25,nan", std::nullopt},
        {"sauvola=25,0,2", std::nullopt},
        {"sauvola=25,0.20000000000000000000001", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        QString why;
        const std::optional<Step> read = parseStep(QString::fromUtf8(c.word), why);
        EXPECT_EQ(read, c.step) << why.toStdString();
        // why is filled exactly when the word is refused.
        EXPECT_EQ(why.isEmpty(), c.step.has_value());
    }

    // What Qt writes for a small k reads back.
    for (const double k : {0.00001, -0.000123, 1e-9}) {
        // The parser refuses exponent forms, so stepWord must write even 1e-9 in plain decimals
        // for the step to read back.
        const Step step = local(LocalMethod::Sauvola, 25, k);
        QString why;
        EXPECT_EQ(parseStep(stepWord(step), why), step) << stepWord(step).toStdString();
    }
}

// A message quotes no more of a word than fits on a line.
TEST(Steps, MessagesQuoteTheStartOfALongWord) {
    const QString long40 = QString(40, u'7');
    for (const QString& prefix : {QStringLiteral("threshold="), QStringLiteral("sauvola="),
                                  QStringLiteral("auto="), QStringLiteral("7")}) {
        SCOPED_TRACE(prefix.toStdString());
        // Whether the word is unknown or only its value is bad, the quote stops after 40
        // characters with an ellipsis, keeping the message under 400 characters for a word over
        // 100000 long.
        QString word = prefix + QString(100000, u'7');
        QString why;
        EXPECT_FALSE(parseStep(word, why));
        EXPECT_TRUE(why.contains(long40 + u'…')) << why.toStdString();
        EXPECT_FALSE(why.contains(long40 + u'7'));
        EXPECT_LT(why.size(), 400);
    }
    // A character outside the BMP is never cut in half.
    QString why;
    // Each emoji takes two UTF-16 units, so a 40-unit cut would split the first one; the quote
    // stops after the 39 x's instead.
    EXPECT_FALSE(parseStep(QString(39, u'x') + QStringLiteral("😀😀"), why));
    EXPECT_TRUE(why.contains(QString(39, u'x') + u'…')) << why.toStdString();
}

// 判別分析法 reads the bars a gray conversion drew; no other step draws them.
TEST(Steps, OtsuIsRefusedOnlyBeforeAGrayConversion) {
    using K = Step::Kind;
    // Otsu needs a gray conversion somewhere earlier; a threshold or revert does not count, and
    // later steps after a conversion do not undo it.
    EXPECT_EQ(refusalOf({{K::Otsu}}), noHistogramMessage());
    EXPECT_EQ(refusalOf({{K::Threshold, 9}, {K::Revert}, {K::Otsu}}), noHistogramMessage());
    EXPECT_FALSE(refusalOf({{K::GrayAverage}, {K::Otsu}}));
    EXPECT_FALSE(refusalOf({{K::GrayWeighted}, {K::Revert}, {K::Thinning}, {K::Otsu}}));
    // An empty list of steps is never refused.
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
        {"/a\x15"
         "b.jpg",
         "'/a'\"$(printf '\\025')\"'b.jpg'"},
        {"\x01\x7f'\t", "\"$(printf '\\001\\177')\"''\\'''\"$(printf '\\011')\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shellQuoted(QString::fromUtf8(c.word)), QString::fromUtf8(c.quoted)) << c.word;

    using K = Step::Kind;
    QString why;
    // The output path is the input's base name with -vistrel.bmp, each step becomes its word, and
    // Otsu's 97 is not carried into its word.
    EXPECT_EQ(commandLineOf(QStringLiteral("/photos/my photo.jpg"),
                            {{K::GrayWeighted}, {K::Otsu, 97}, {K::Thinning}}, why),
              QStringLiteral("vistrel-cli run '/photos/my photo.jpg' -o "
                             "'/photos/my photo-vistrel.bmp' gray-weighted otsu thinning"));
}

// The line runs the program it is given, quoted as any other word; one
// whose path holds a line feed cannot be written.
TEST(Steps, ACommandLineStartsWithTheProgramGiven) {
    const QString file = QStringLiteral("/photos/a.jpg");
    const std::vector<Step> steps = {{Step::Kind::Thinning}};
    const QString rest = QStringLiteral(" run /photos/a.jpg -o /photos/a-vistrel.bmp thinning");
    QString why;
    // Without a program given the line starts with vistrel-cli.
    EXPECT_EQ(commandLineOf(file, steps, why), QStringLiteral("vistrel-cli") + rest);
    EXPECT_EQ(commandLineOf(file, steps, why, QStringLiteral("/opt/vistrel/vistrel-cli")),
              QStringLiteral("/opt/vistrel/vistrel-cli") + rest);
    // A program path with a space is quoted like any other word.
    EXPECT_EQ(commandLineOf(file, steps, why, QStringLiteral("/opt/my tools/vistrel-cli")),
              QStringLiteral("'/opt/my tools/vistrel-cli'") + rest);
    const QString broken = QStringLiteral("/opt/two\nlines/vistrel-cli");
    // A line feed in the program path refuses the whole line, and why names the path.
    EXPECT_FALSE(commandLineOf(file, steps, why, broken));
    EXPECT_TRUE(why.contains(broken)) << why.toStdString();
    // Only the last suffix is replaced, so my.photo.jpg becomes my.photo-vistrel.bmp.
    EXPECT_EQ(vistrelOutputPath(QStringLiteral("/photos/my.photo.jpg")),
              QStringLiteral("/photos/my.photo-vistrel.bmp"));
}

// No control character reaches the line raw, where a terminal would act on
// it as the line is pasted; a line feed, which a command's output cannot
// end with, refuses the whole line.
TEST(Steps, ACommandLineHoldsNoControlCharacter) {
    for (const char16_t code : controlCodes()) {
        SCOPED_TRACE(int(code));
        const QString name = QStringLiteral("/photos/a") + QChar(code) + QStringLiteral("b.jpg");
        const std::optional<QString> quoted = shellQuoted(name);
        QString why;
        const std::optional<QString> line = commandLineOf(name, {{Step::Kind::Thinning}}, why);
        // A line feed cannot be quoted, so both the word and the line are refused, with the name
        // in why.
        if (code == u'\n') {
            EXPECT_FALSE(quoted);
            EXPECT_FALSE(line);
            EXPECT_TRUE(why.contains(name)) << why.toStdString();
            continue;
        }
        ASSERT_TRUE(quoted);
        ASSERT_TRUE(line) << why.toStdString();
        for (const QString& text : {*quoted, *line}) {
            // Every other code must have become printable text in both the quoted word and the
            // full line.
            EXPECT_TRUE(std::none_of(text.begin(), text.end(), [](QChar c) {
                return c.unicode() < 0x20 || c.unicode() == 0x7f;
            })) << text.toStdString();
        }
    }
}

// The copied line, pasted into an interactive sh and an interactive bash on
// a terminal, runs vistrel-cli alone, on exactly the file and its output:
// a fake vistrel-cli first on PATH records its arguments, and the names
// made to run `touch PWNED` must not.
TEST(Steps, APastedCommandLineRunsTheToolOnTheFileAndNothingElse) {
    test::TempDir dir;
    const QDir root(dir.path());
    for (const char* folder : {"bin", "records", "work"})
        ASSERT_TRUE(root.mkdir(QString::fromLatin1(folder)));
    {
        QFile script(root.filePath(QStringLiteral("bin/vistrel-cli")));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // The fake tool writes each argument followed by a NUL byte to a file named by CASE, so
        // each pasted line leaves its own record.
        script.write(
            "#!/bin/sh\n"
            "for word in \"$@\"; do printf '%s\\000' \"$word\"; done >\"$RECORDS/$CASE\"\n");
        script.close();
        // Owner-only permissions, with execute set so the shell can run the script from PATH.
        ASSERT_TRUE(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    QStringList names;
    // Every control code except the line feed, which commandLineOf refuses, placed inside a name.
    for (const char16_t code : controlCodes()) {
        if (code != u'\n')
            names << QStringLiteral("a") + QChar(code) + QStringLiteral("b.jpg");
    }
    // Names with quotes, $(), backticks, globs, spaces and control codes, several built to run
    // touch PWNED if the quoting failed.
    names << QStringLiteral("x\x15touch PWNED; echo '.jpg") << QStringLiteral("\x15touch PWNED.jpg")
          << QStringLiteral("it's.jpg") << QStringLiteral("'\\''.jpg")
          << QStringLiteral("$(touch PWNED).jpg") << QStringLiteral("`touch PWNED`.jpg")
          << QStringLiteral("a b  \"c\" \\d.jpg") << QStringLiteral("写真 ü!x*.jpg")
          << QStringLiteral("\x01\x02'\x7f;touch PWNED\t.jpg") << QStringLiteral("~x.jpg.\x15");

    using K = Step::Kind;
    Step local{K::LocalThreshold};
    local.local = {LocalMethod::Sauvola, 25, 0.2};
    const std::vector<Step> steps = {{K::GrayWeighted}, local, {K::Thinning}};
    QByteArray typed;
    std::vector<QByteArray> expected;
    for (qsizetype i = 0; i < names.size(); ++i) {
        // The photos folder is never made; only the fake tool runs, so the file need not exist.
        const QString file = root.filePath(QStringLiteral("photos/") + names[i]);
        QString why;
        const std::optional<QString> line = commandLineOf(file, steps, why);
        ASSERT_TRUE(line) << why.toStdString();
        // Each case exports its index first so the fake tool's record lands under that index.
        typed += "export CASE=" + QByteArray::number(i) + '\n' + line->toUtf8() + '\n';
        const QFileInfo input(file);
        QByteArray arguments;
        // The expected arguments are what the shell should pass: the absolute input path, the
        // output beside it, and the step words, encoded to bytes and NUL-ended as the script
        // writes them.
        for (const QString& argument :
             {QStringLiteral("run"), input.absoluteFilePath(), QStringLiteral("-o"),
              input.dir().filePath(input.completeBaseName() + QStringLiteral("-vistrel.bmp")),
              QStringLiteral("gray-weighted"), QStringLiteral("sauvola=25,0.2"),
              QStringLiteral("thinning")})
            arguments += QFile::encodeName(argument) + '\0';
        expected.push_back(arguments);
    }
    // exit makes the shell end on its own, which the loop sees as the terminal closing.
    typed += "exit\n";

    // The fake bin comes first on PATH; HOME and HISTFILE point into the temporary folder but
    // outside work, so a history written on exit cannot make work non-empty.
    const std::vector<QByteArray> environment = {
        "PATH=" + QFile::encodeName(root.filePath(QStringLiteral("bin"))) + ":/usr/bin:/bin",
        "HOME=" + QFile::encodeName(dir.path()),
        "HISTFILE=" + QFile::encodeName(root.filePath(QStringLiteral("history"))),
        "RECORDS=" + QFile::encodeName(root.filePath(QStringLiteral("records"))),
        "LC_ALL=C.UTF-8",
        "TERM=dumb",
    };
    // Both an interactive sh and a bash without start-up files, since each reads pasted text its
    // own way.
    const std::vector<std::vector<QByteArray>> shells = {
        {"/bin/sh", "-i"},
        {"/bin/bash", "--norc", "--noprofile", "-i"},
    };
    const QDir work(root.filePath(QStringLiteral("work")));
    for (const std::vector<QByteArray>& shell : shells) {
        SCOPED_TRACE(shell[0].constData());
        const Session session =
            typeIntoTerminal(shell, environment, QFile::encodeName(work.path()), typed);
        // exited shows the shell reached the final exit line rather than hitting the deadline.
        EXPECT_TRUE(session.exited) << session.output.toStdString();
        for (qsizetype i = 0; i < names.size(); ++i) {
            SCOPED_TRACE(names[i].toStdString());
            QFile record(root.filePath(QStringLiteral("records/%1").arg(i)));
            EXPECT_TRUE(record.open(QIODevice::ReadOnly));
            EXPECT_EQ(record.readAll(), expected[static_cast<std::size_t>(i)]);
            // Each record is removed so the second shell must write its own.
            record.remove();
        }
        // Nothing may have been made in the working folder, so no PWNED file nor any other stray
        // entry, hidden ones included.
        EXPECT_EQ(work.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden)
                      .join(u'\n')
                      .toStdString(),
                  "");
    }
}

} // namespace
} // namespace vistrel

/*
 * Checks how arguments become a CommandLine value and how a capture format is picked for a
 * requested size, by calling the parsing and choosing code directly, with no program run and no
 * camera opened. Most tests send a list of arguments through the local Parse helper, look at the
 * command that comes back, and only then at the snap options, test cameras or error message that
 * belong to it. Refused input shows up as Command::UsageError with a message, so a bad value is
 * tested like any other result. The last table skips parsing and hands HeadlessSnap::NearestFormat
 * a fixed list of formats.
 */
#include <gtest/gtest.h>

#include "app/CommandLine.h"
#include "app/HeadlessSnap.h"

namespace {

using Command = CommandLine::Command;

// Puts a program name in front, because CommandLine::Parse takes the list as a process receives
// it, with the options starting at the second entry. The list is taken by value, so the caller's
// copy stays as it was.
CommandLine Parse(QStringList args) {
    args.prepend(QStringLiteral("quensel"));
    return CommandLine::Parse(args);
}

TEST(CommandLineTest, SnapOptionsAreReadWithTheirValues) {
    // The camera name holds a space and a comma and must arrive whole. The timeout is a decimal
    // number of seconds kept in milliseconds, so 2.5 becomes 2500.
    const CommandLine line = Parse({"--snap", "out.jpg", "--camera", "Desk cam, left", "--size",
                                    "1280x720", "--skip", "3", "--quality", "90", "--timeout",
                                    "2.5", "--test-camera=name=A", "--test-camera"});
    ASSERT_EQ(line.command, Command::Snap) << line.errorMessage.toStdString();
    EXPECT_EQ(line.snap.file, "out.jpg");
    EXPECT_EQ(line.snap.camera, "Desk cam, left");
    EXPECT_EQ(line.snap.size, QSize(1280, 720));
    EXPECT_EQ(line.snap.skip, 3);
    EXPECT_EQ(line.snap.quality, 90);
    EXPECT_EQ(line.snap.timeout, std::chrono::milliseconds(2500));
    ASSERT_EQ(line.testCameras.size(), 2u);
    EXPECT_EQ(line.testCameras[0].name, "A");
    // A bare --test-camera still adds a camera, under the default name, and the cameras keep the
    // order of the command line.
    EXPECT_EQ(line.testCameras[1].name, "Test Camera");
}

TEST(CommandLineTest, SeriesAverageAndFormatAreRead) {
    CommandLine line = Parse(
        {"--snap", "cam-%Y%m%d-%H%M%S.PNG", "--every", "60", "--count", "3", "--average", "8"});
    ASSERT_EQ(line.command, Command::Snap) << line.errorMessage.toStdString();
    // The format comes from the file name's ending, whatever its case: .PNG here and .JpEg below.
    // The % fields of the name don't get in the way.
    EXPECT_EQ(line.snap.format, SnapOptions::Format::Png);
    EXPECT_EQ(line.snap.every, std::chrono::seconds(60));
    EXPECT_EQ(line.snap.count, 3);
    EXPECT_EQ(line.snap.average, 8);
    // skipGiven tells a skip that was asked for from the default one; the --skip 0 below must set
    // it even though its value is zero.
    EXPECT_FALSE(line.snap.skipGiven);
    line = Parse({"--snap", "a.JpEg", "--skip", "0"});
    ASSERT_EQ(line.command, Command::Snap) << line.errorMessage.toStdString();
    EXPECT_EQ(line.snap.format, SnapOptions::Format::Jpeg);
    // Without their options, every and count are unset rather than zero, while average has the
    // plain value 1.
    EXPECT_FALSE(line.snap.every);
    EXPECT_FALSE(line.snap.count);
    EXPECT_EQ(line.snap.average, 1);
    EXPECT_TRUE(line.snap.skipGiven);
    // Standard output has no ending to go by, so it gets JPEG.
    EXPECT_EQ(Parse({"--snap", "-"}).snap.format, SnapOptions::Format::Jpeg);
}

// Spaces around the numbers and a capital X are taken; spaces inside a number are not.
TEST(CommandLineTest, SizeIsReadWithSpacesAroundTheNumbersAndEitherX) {
    for (const char* size : {"1280x720", "1280X720", " 1280 x 720 ", "\t1280\tX720"}) {
        const CommandLine line = Parse({"--snap", "a.jpg", "--size", size});
        ASSERT_EQ(line.command, Command::Snap) << size << ": " << line.errorMessage.toStdString();
        EXPECT_EQ(line.snap.size, QSize(1280, 720)) << size;
    }
    // In turn: a space inside the width, a space inside the height, two separators, no width, no
    // height, and a separator that isn't an x.
    for (const char* size : {"12 80x720", "1280x7 20", "1280xx720", "x720", "1280x", "1280*720"})
        EXPECT_EQ(Parse({"--snap", "a.jpg", "--size", size}).command, Command::UsageError) << size;
}

// Every whole number is read alike: plain digits with spaces around them, no sign, no
// spaces inside, nothing after.
TEST(CommandLineTest, NumbersAreReadAlikeInEveryOption) {
    struct Case {
        const char* option;
        const char* text;
        bool taken;
    };
    // Two kinds of refusal are mixed here. 101 is well formed but above the quality range, whereas
    // 1e2 would be 100, inside the range, and is refused for how it is written.
    const Case cases[] = {
        {"--skip", "50", true},          {"--skip", " 50 ", true},
        {"--skip", "+50", false},        {"--skip", "-1", false},
        {"--skip", "5 0", false},        {"--skip", "50f", false},
        {"--skip", "0x10", false},       {"--quality", "100", true},
        {"--quality", "\t9 ", true},     {"--quality", "+50", false},
        {"--quality", "101", false},     {"--quality", "1e2", false},
        {"--size", "+640x480", false},   {"--size", "640x+480", false},
        {"--size", " 640 x 480 ", true},
    };
    for (const Case& c : cases) {
        // The file name is valid in each case, so only the option under test can cause a usage
        // error.
        const CommandLine line = Parse({"--snap", "a.jpg", c.option, c.text});
        EXPECT_EQ(line.command, c.taken ? Command::Snap : Command::UsageError)
            << c.option << " \"" << c.text << "\"";
    }
}

TEST(CommandLineTest, SnapDefaults) {
    const CommandLine line = Parse({"--snap=-"});
    ASSERT_EQ(line.command, Command::Snap);
    EXPECT_TRUE(line.snap.ToStandardOutput());
    EXPECT_TRUE(line.snap.camera.isEmpty());
    EXPECT_FALSE(line.snap.size);
    // Compared with the constant, so changing the default skip doesn't break this test; the
    // quality of 70 is written out and has to be changed here too.
    EXPECT_EQ(line.snap.skip, SnapOptions::kDefaultSkip);
    EXPECT_EQ(line.snap.quality, 70);
    EXPECT_GT(line.snap.timeout, std::chrono::milliseconds(1000));
}

struct CommandCase {
    QStringList args;
    Command command;
    const char* mentions;  // for a usage error: the message names what is wrong
};

// Test names in ctest show the arguments.
void PrintTo(const CommandCase& c, std::ostream* os) {
    *os << (c.args.isEmpty() ? std::string("(no arguments)") : c.args.join(' ').toStdString());
}

// Needs no set-up of its own; it only ties the parameter type to the TEST_P below.
class CommandTable : public ::testing::TestWithParam<CommandCase> {};

TEST_P(CommandTable, IsRecognised) {
    const CommandCase& c = GetParam();
    const CommandLine line = Parse(c.args);
    EXPECT_EQ(line.command, c.command) << line.errorMessage.toStdString();
    EXPECT_TRUE(line.errorMessage.contains(QString::fromUtf8(c.mentions)))
        << line.errorMessage.toStdString();
}

// Some rows fix precedence and context. --help wins even beside a --snap name without a usable
// ending. After "--", --test-camera is a stray argument and no longer an option. The ending is
// taken from the file name, not the folder, so pictures.png/shot is refused. An option can also be
// wrong only for its company: --count needs --every, and --every can't go with standard output.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandTable,
    ::testing::Values(
        CommandCase{{}, Command::Window, ""},
        CommandCase{{"--test-camera", "--test-camera=name=B"}, Command::Window, ""},
        CommandCase{{"--help", "--snap", "x"}, Command::Help, ""},
        CommandCase{{"-h"}, Command::Help, ""}, CommandCase{{"--version"}, Command::Version, ""},
        CommandCase{{"--list-cameras", "--verbose"}, Command::ListCameras, ""},
        CommandCase{{"--snap", "-"}, Command::Snap, ""},
        CommandCase{{"--frobnicate"}, Command::UsageError, "frobnicate"},
        CommandCase{{"stray"}, Command::UsageError, "stray"},
        CommandCase{{"--", "--test-camera"}, Command::UsageError, "--test-camera"},
        CommandCase{{"--snap"}, Command::UsageError, "snap"},
        CommandCase{{"--snap", "a.jpg", "--snap", "b.jpg"}, Command::UsageError, "more than once"},
        CommandCase{{"--list-cameras", "--snap", "a.jpg"}, Command::UsageError, "--snap"},
        CommandCase{{"--verbose"}, Command::UsageError, "--verbose"},
        CommandCase{{"--camera", "A"}, Command::UsageError, "--camera"},
        CommandCase{{"--list-cameras", "--size", "640x480"}, Command::UsageError, "--size"},
        CommandCase{{"--snap", "a", "--camera", ""}, Command::UsageError, "camera"},
        CommandCase{{"--snap", "a", "--size", "640"}, Command::UsageError, "640"},
        CommandCase{{"--snap", "a", "--size", "0x480"}, Command::UsageError, "0x480"},
        CommandCase{{"--snap", "a", "--size", "640x480x3"}, Command::UsageError, "640x480x3"},
        CommandCase{{"--snap", "a", "--skip", "-1"}, Command::UsageError, "-1"},
        CommandCase{{"--snap", "a", "--skip", "many"}, Command::UsageError, "many"},
        CommandCase{{"--snap", "a", "--quality", "101"}, Command::UsageError, "101"},
        CommandCase{{"--snap", "a", "--quality", "7.5"}, Command::UsageError, "7.5"},
        CommandCase{{"--snap", "a", "--timeout", "0"}, Command::UsageError, "timeout"},
        CommandCase{{"--snap", "a", "--timeout", "nan"}, Command::UsageError, "nan"},
        CommandCase{{"--snap", "a", "--test-camera=fps=0"}, Command::UsageError, "fps"},
        // Only the endings whose format is written: a PNG name never gets JPEG bytes.
        CommandCase{{"--snap", "y.gif"}, Command::UsageError, ".jpg, .jpeg or .png"},
        CommandCase{{"--snap", "shot"}, Command::UsageError, "'shot'"},
        CommandCase{{"--snap", "pictures.png/shot"}, Command::UsageError, "pictures.png/shot"},
        CommandCase{{"--snap", "shot.png.txt"}, Command::UsageError, "shot.png.txt"},
        CommandCase{{"--snap", "a.jpg", "--count", "3"}, Command::UsageError, "--every"},
        CommandCase{{"--every", "5"}, Command::UsageError, "--snap"},
        CommandCase{{"--snap", "a.jpg", "--every", "0"}, Command::UsageError, "every"},
        CommandCase{{"--snap", "a.jpg", "--every", "1.5"}, Command::UsageError, "1.5"},
        CommandCase{{"--snap", "-", "--every", "5"}, Command::UsageError, "--every"},
        CommandCase{
            {"--snap", "a.jpg", "--every", "5", "--count", "0"}, Command::UsageError, "count"},
        CommandCase{{"--snap", "a.jpg", "--average", "0"}, Command::UsageError, "average"},
        CommandCase{{"--snap", "a.jpg", "--average", "257"}, Command::UsageError, "257"}));

TEST(CommandLineTest, UsageErrorIsOneLineAndTheHint) {
    const CommandLine line = Parse({"--frobnicate"});
    const QStringList lines = line.UsageErrorText().split('\n', Qt::SkipEmptyParts);
    // Must stop the test on failure, since both entries are indexed below. Empty parts are
    // dropped, so a final line break doesn't count as a third line.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith("quensel: "));
    EXPECT_TRUE(lines[1].contains("Try 'quensel --help'"));
}

TEST(CommandLineTest, HelpListsEveryOptionAndFitsATerminal) {
    const QString help = CommandLine::HelpText();
    for (const char* option :
         {"--help", "--version", "--list-cameras", "--verbose", "--snap FILE", "--camera NAME",
          "--size WxH", "--skip N", "--quality Q", "--timeout SECONDS", "--test-camera[=SPEC]"})
        EXPECT_TRUE(help.contains(QLatin1String(option))) << option;
    // A heading must fill a line by itself, which keeps a word within the text from passing for
    // one. The first heading has no line break before it, hence the second condition.
    for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS"})
        EXPECT_TRUE(help.contains(QLatin1String("\n") + section + "\n") ||
                    help.startsWith(QLatin1String(section)))
            << section;
    for (const QString& line : help.split('\n')) EXPECT_LE(line.size(), 80) << line.toStdString();
}

struct NearestCase {
    int width, height;
    const char* expected;  // CaptureFormat::Describe() of the format taken
};

// Has to stay in the namespace of NearestCase, where GoogleTest finds it by argument-dependent
// lookup.
void PrintTo(const NearestCase& c, std::ostream* os) {
    *os << c.width << 'x' << c.height;
}

class NearestTable : public ::testing::TestWithParam<NearestCase> {};

TEST_P(NearestTable, TakesTheNearestSizeThenTheUsualChoiceAtThatSize) {
    // The sizes are deliberately out of order, so position in the list can't pass for nearness.
    // Two sizes appear twice: 1280 x 720 as MJPG at 30 fps and YUY2 at 10, and 640 x 480 as YUY2
    // at 30 and 15. These test the second step, the choice among formats of one size.
    const std::vector<CaptureFormat> formats{
        {true, "MJPG", 1280, 720, 30, 1},  {false, "YUY2", 1280, 720, 10, 1},
        {false, "YUY2", 640, 480, 30, 1},  {false, "YUY2", 640, 480, 15, 1},
        {true, "MJPG", 1920, 1080, 30, 1}, {false, "YUY2", 320, 240, 30, 1}};
    const NearestCase& c = GetParam();
    EXPECT_EQ(HeadlessSnap::NearestFormat(formats, c.width, c.height).Describe(),
              QString::fromUtf8(c.expected));
}

// 1300 x 700 is 20 off 1280 x 720 in both directions, so that size wins, and then MJPG at 30 fps
// beats YUY2 at 10. Requests beyond either end of the list aren't refused: 4000 x 3000 takes the
// largest size and 1 x 1 the smallest.
INSTANTIATE_TEST_SUITE_P(
    Cases, NearestTable,
    ::testing::Values(NearestCase{640, 480, "YUY2  640 x 480  30 fps"},
                      NearestCase{1280, 720, "MJPG  1280 x 720  30 fps"},  // raw is too slow
                      NearestCase{1300, 700, "MJPG  1280 x 720  30 fps"},
                      NearestCase{4000, 3000, "MJPG  1920 x 1080  30 fps"},
                      NearestCase{1, 1, "YUY2  320 x 240  30 fps"}));

}  // namespace

/*
 * Runs argument lists through GstMediaServices::ParseTestCameraArgs and compares the cameras or
 * the error text that come back. Accepted and refused arguments stand in two tables, each row its
 * own test, so a new spelling needs a row and no new code. The plain tests after them cover what a
 * row cannot hold: the flash interval, several cameras in one list, and arguments that are not for
 * this parser. A result has three outcomes to keep apart: a filled list, an empty list, and no
 * list at all, which means a refusal explained in `error`.
 */
#include <gtest/gtest.h>

#include "preview/gst/GstMediaServices.h"

namespace {

using Format = TestCameraSpec::Format;

struct GoodCase {
    const char* arg;
    const char* name;
    int width, height;
    Format format;
    int fpsN, fpsD;
    const char* pattern;
    int failAfter;  // -1: never
};

class GoodSpec : public ::testing::TestWithParam<GoodCase> {};

TEST_P(GoodSpec, IsRead) {
    const GoodCase& c = GetParam();
    QString error;
    auto cameras =
        GstMediaServices::ParseTestCameraArgs({"quensel", QString::fromUtf8(c.arg)}, error);
    // ASSERT, since the lines below dereference the result and its first element; the parser's own
    // message explains a failed row.
    ASSERT_TRUE(cameras) << error.toStdString();
    ASSERT_EQ(cameras->size(), 1u);
    const TestCameraSpec& cam = cameras->front();
    EXPECT_EQ(cam.name, QString::fromUtf8(c.name));
    EXPECT_EQ(cam.width, c.width);
    EXPECT_EQ(cam.height, c.height);
    EXPECT_EQ(cam.format, c.format);
    EXPECT_EQ(cam.fpsNumerator, c.fpsN);
    EXPECT_EQ(cam.fpsDenominator, c.fpsD);
    EXPECT_EQ(cam.pattern, QString::fromUtf8(c.pattern));
    // An absent limit is read as -1, so a row can state "never" in a plain int.
    EXPECT_EQ(cam.failAfter.value_or(-1), c.failAfter);
}

// Keys left out keep the defaults of the bare argument: 640x480, YUY2, 30/1 and no pattern. Blanks
// around keys and values are dropped, while those inside quotes stay. The last row sits just under
// the 240 limit: 240 * 8947849 = 2147483760, which is more than 2147483647. That product is also
// past a 32-bit int, so the limit cannot be checked by multiplying in int.
INSTANTIATE_TEST_SUITE_P(
    Cases, GoodSpec,
    ::testing::Values(
        GoodCase{"--test-camera", "Test Camera", 640, 480, Format::Yuy2, 30, 1, "", -1},
        GoodCase{"--test-camera=", "Test Camera", 640, 480, Format::Yuy2, 30, 1, "", -1},
        GoodCase{"--test-camera=name=\"Desk cam, left\",size=1280x720", "Desk cam, left", 1280, 720,
                 Format::Yuy2, 30, 1, "", -1},
        GoodCase{"--test-camera=format=mjpeg,fps=15", "Test Camera", 640, 480, Format::Mjpeg, 15, 1,
                 "", -1},
        GoodCase{"--test-camera=format=BGRX,fps=30000/1001,pattern=ball", "Test Camera", 640, 480,
                 Format::Bgrx, 30000, 1001, "ball", -1},
        GoodCase{"--test-camera=fail-after=100, name=Cam2", "Cam2", 640, 480, Format::Yuy2, 30, 1,
                 "", 100},
        GoodCase{"--test-camera=name=\"  spaced  \"", "  spaced  ", 640, 480, Format::Yuy2, 30, 1,
                 "", -1},
        GoodCase{"--test-camera=name=(string)42,size=(string)320x240", "42", 320, 240, Format::Yuy2,
                 30, 1, "", -1},
        // A name is the text written, whatever else it could be read as.
        GoodCase{"--test-camera=name=\"F\"", "F", 640, 480, Format::Yuy2, 30, 1, "", -1},
        GoodCase{"--test-camera=name=\"Yes\",fps=5", "Yes", 640, 480, Format::Yuy2, 5, 1, "", -1},
        GoodCase{"--test-camera=fps=10, name = true", "true", 640, 480, Format::Yuy2, 10, 1, "",
                 -1},
        GoodCase{"--test-camera=name=007,size=320x240", "007", 320, 240, Format::Yuy2, 30, 1, "",
                 -1},
        GoodCase{"--test-camera=name=\"a, name=1\",pattern=ball", "a, name=1", 640, 480,
                 Format::Yuy2, 30, 1, "ball", -1},
        GoodCase{"--test-camera=name=\"{Desk} [left] <1>\"", "{Desk} [left] <1>", 640, 480,
                 Format::Yuy2, 30, 1, "", -1},
        // Any positive rate up to 240, however small.
        GoodCase{"--test-camera=fps=1/10000000", "Test Camera", 640, 480, Format::Yuy2, 1, 10000000,
                 "", -1},
        GoodCase{"--test-camera=fps=2147483647/8947849", "Test Camera", 640, 480, Format::Yuy2,
                 2147483647, 8947849, "", -1}));

struct BadCase {
    const char* arg;
    const char* mentions;  // the message names the bad key or value
};

// Test names in ctest show the argument.
void PrintTo(const BadCase& c, std::ostream* os) {
    *os << c.arg;
}

class BadSpec : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadSpec, IsRefusedWithAMessageNamingIt) {
    const BadCase& c = GetParam();
    QString error;
    // A good bare camera comes before the bad one: a single bad argument refuses the whole list,
    // not just its own camera.
    auto cameras = GstMediaServices::ParseTestCameraArgs(
        {"quensel", "--test-camera", QString::fromUtf8(c.arg)}, error);
    EXPECT_FALSE(cameras);
    EXPECT_TRUE(error.contains(QString::fromUtf8(c.mentions))) << error.toStdString();
}

// Several rows are the near side of a limit whose other side is accepted elsewhere. The rate
// 2147483647/8947848 is just over 240, as 240 * 8947848 = 2147483520 is below the numerator; one
// more in the denominator and it passes. Flash 99 and 60001 lie one outside the 100 and 60000 read
// below.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadSpec,
    ::testing::Values(
        BadCase{"--test-camera=colour=red", "colour"}, BadCase{"--test-camera=size=640", "640"},
        BadCase{"--test-camera=size=640x", "640x"}, BadCase{"--test-camera=size=0x480", "0x480"},
        BadCase{"--test-camera=size=641x480", "641x480"},
        BadCase{"--test-camera=size=99999x480", "99999x480"},
        BadCase{"--test-camera=format=h264", "h264"}, BadCase{"--test-camera=fps=0", "fps"},
        BadCase{"--test-camera=fps=fast", "fast"}, BadCase{"--test-camera=fps=1000", "1000"},
        BadCase{"--test-camera=fps=2147483647/8947848", "2147483647/8947848"},
        BadCase{"--test-camera=name=\"\"", "name"},
        BadCase{"--test-camera=pattern=stripes", "stripes"},
        BadCase{"--test-camera=fail-after=-3", "-3"},
        BadCase{"--test-camera=fail-after=soon", "soon"}, BadCase{"--test-camera=name=", "name"},
        BadCase{"--test-camera=flash=99", "flash"}, BadCase{"--test-camera=flash=60001", "60001"},
        BadCase{"--test-camera=flash=often", "often"},
        BadCase{"--test-camera=name=\"unclosed", "unclosed"}, BadCase{"--test-camera=size", "size"},
        BadCase{"--test-camera=name={ a, \"\"\" },fps=5", "no key takes a list"},
        BadCase{"--test-camera=fps=[1,30]", "[1,30]"},
        BadCase{"--test-camera=size=<640x480>", "<640x480>"},
        BadCase{"--test-camera=name=(string){a}", "{a}"}));

TEST(TestCameraArgs, FlashIsAnIntervalInMillisecondsAndOffUnlessGiven) {
    QString error;
    // No program name here: the first element is parsed like the others, hence three cameras.
    auto cameras = GstMediaServices::ParseTestCameraArgs(
        {"--test-camera=flash=100", "--test-camera=flash=60000,name=Slow", "--test-camera"}, error);
    ASSERT_TRUE(cameras) << error.toStdString();
    ASSERT_EQ(cameras->size(), 3u);
    EXPECT_EQ((*cameras)[0].flashMs, 100);
    EXPECT_EQ((*cameras)[1].flashMs, 60000);
    // Not given is an empty optional, not an interval of 0.
    EXPECT_FALSE((*cameras)[2].flashMs);
}

TEST(TestCameraArgs, RepeatsAddCamerasInOrderAndOtherArgumentsAreLeftAlone) {
    QString error;
    // "file.txt" follows a bare "--test-camera" and is not taken as its value: that camera keeps
    // its default name.
    auto cameras = GstMediaServices::ParseTestCameraArgs(
        {"quensel", "--test-camera=name=A", "--verbose", "--test-camera", "file.txt",
         "--test-camera=name=B,format=mjpeg"},
        error);
    ASSERT_TRUE(cameras) << error.toStdString();
    ASSERT_EQ(cameras->size(), 3u);
    EXPECT_EQ((*cameras)[0].name, "A");
    EXPECT_EQ((*cameras)[1].name, "Test Camera");
    EXPECT_EQ((*cameras)[2].name, "B");
    EXPECT_EQ((*cameras)[2].format, Format::Mjpeg);

    // Sharing the prefix is not enough to match. With no camera asked for, the result is an empty
    // list, which callers can tell from a refusal.
    auto none = GstMediaServices::ParseTestCameraArgs({"quensel", "--test-cameras"}, error);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

}  // namespace

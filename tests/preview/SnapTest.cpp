// Snap: the frame buffer's size, the overflow checks, the codes 200 and 600, and the
// picture it gives.
#include <gtest/gtest.h>

#include <QImage>

#include "PreviewFixture.h"
#include "common/RaisedError.h"
#include "imaging/Picture.h"
#include "imaging/PictureDrawing.h"

namespace {

// Every test starts the scripted camera and then calls Snap, often changing the script in between
// to steer the outcome. Snap answers in three ways: a picture, a raised error that leaves Error as
// it was, or null with a code in Error. Some tests put a known value in Error first, to show that
// it stays. The name must equal the fixture's kCamera, the one camera registered.
const QString kCam = QStringLiteral("Test Cam");

TEST_F(PreviewFixture, SnapAsksOnceWithTheBufferSizedFromTheVideo) {
    ASSERT_TRUE(control->StartCamera(kCam));
    int32_t sizeAsked = 0;
    int calls = 0;
    Script().SetImageFiller([&](int32_t& size, int32_t* buffer) {
        ++calls;
        sizeAsked = size;
        // 307,240 integers: the last one is writable, and the header fits.
        buffer[307240 - 1] = 0;
        MediaScript fresh;
        fresh.FillImage(size, buffer);
    });
    Script().ClearLog();
    PicturePtr picture = control->Snap();
    EXPECT_EQ(calls, 1);
    // 640 * 480 pixels plus 40 is 307240 integers, and 4 bytes each make 1228960. The 40 is added
    // before the multiplication, so it takes 160 bytes.
    EXPECT_EQ(sizeAsked, 1228960);
    EXPECT_EQ(Script().CallLog(),
              (QStringList{"VideoWidth", "VideoHeight", "GetCurrentImage 1228960"}));
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->Width(), 640);
    EXPECT_EQ(picture->Height(), 480);
}

TEST_F(PreviewFixture, SnapPictureIsTheFrameTheRightWayUp) {
    ASSERT_TRUE(control->StartCamera(kCam));
    control->Error = 5;
    PicturePtr picture = control->Snap();
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(control->Error, 5);  // a successful snapshot leaves Error alone
    control->StopCamera();
    // Still valid once the camera is gone.
    const QImage image = PictureDrawing::ToImage(*picture);
    ASSERT_EQ(image.size(), QSize(640, 480));
    for (const QPoint p :
         {QPoint(0, 0), QPoint(639, 0), QPoint(10, 100), QPoint(300, 400), QPoint(639, 479)}) {
        SCOPED_TRACE(testing::Message() << p.x() << "," << p.y());
        // The top byte of a QImage pixel is alpha; the mask drops it so that only the colour is
        // compared.
        EXPECT_EQ(image.pixel(p) & 0xFFFFFFu, MediaScript::PatternPixel(p.x(), p.y()));
    }
}

struct OverflowCase {
    int32_t width, height;
};

// Test names in ctest show the video size.
void PrintTo(const OverflowCase& c, std::ostream* os) {
    *os << c.width << "x" << c.height;
}

class SnapOverflowTest : public PreviewFixture,
                         public ::testing::WithParamInterface<OverflowCase> {};

TEST_P(SnapOverflowTest, OverflowIsRaisedBeforeAnyRequest) {
    ASSERT_TRUE(control->StartCamera(kCam));
    // Set after the start, so Snap must read the size when it is called.
    Script().SetVideoSize(GetParam().width, GetParam().height);
    control->Error = 3;
    try {
        control->Snap();
        FAIL() << "no error raised";
    } catch (const RaisedError& e) {
        EXPECT_EQ(e.Number(), RaisedError::kOverflow);
    }
    EXPECT_EQ(Script().Count("GetCurrentImage"), 0);
    EXPECT_EQ(control->Error, 3);
}

// The limit is 2147483647. 65536 * 65536 is 4294967296, and 2147483620 + 40 is 2147483660. In the
// last two the sum still fits and only the final step overflows: (32768 * 16384 + 40) * 4 is
// 2147483808, (23171 * 23170 + 40) * 4 is 2147488440.
INSTANTIATE_TEST_SUITE_P(Sizes, SnapOverflowTest,
                         ::testing::Values(OverflowCase{65536, 65536},    // w * h
                                           OverflowCase{1, 2147483620},   // + 40
                                           OverflowCase{32768, 16384},    // 4 * n
                                           OverflowCase{23171, 23170}));  // 4 * n

TEST_F(PreviewFixture, RefusedImageRequestIsRaisedAndErrorKept) {
    ASSERT_TRUE(control->StartCamera(kCam));
    Script().FailOn("GetCurrentImage", hr::E_OUTOFMEMORY);
    control->Error = 0;
    try {
        control->Snap();
        FAIL() << "no error raised";
    } catch (const RaisedError& e) {
        // The failed call's own code becomes the error number.
        EXPECT_EQ(e.Number(), hr::E_OUTOFMEMORY);
    }
    EXPECT_EQ(control->Error, 0);
}

TEST_F(PreviewFixture, ImageThatGivesNoPictureSets600AndASuccessKeepsIt) {
    ASSERT_TRUE(control->StartCamera(kCam));
    Script().SetImageFiller([](int32_t& size, int32_t* buffer) {
        MediaScript().FillImage(size, buffer);
        // Integer 4 is byte 16 of the header, its compression field. It is changed after the fill,
        // which would overwrite it.
        buffer[4] = 1;  // BI_RLE8: no DIB section takes it
    });
    EXPECT_EQ(control->Snap(), nullptr);
    EXPECT_EQ(control->Error, 600);
    Script().SetImageFiller(nullptr);
    EXPECT_NE(control->Snap(), nullptr);
    EXPECT_EQ(control->Error, 600);
}

TEST_F(PreviewFixture, SnapAfterStopGives200WithoutMediaCalls) {
    ASSERT_TRUE(control->StartCamera(kCam));
    control->StopCamera();
    // Cleared after the stop, so the empty log below speaks for Snap alone.
    Script().ClearLog();
    EXPECT_EQ(control->Snap(), nullptr);
    EXPECT_EQ(control->Error, 200);
    EXPECT_TRUE(Script().CallLog().isEmpty());
}

}  // namespace

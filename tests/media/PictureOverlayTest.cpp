// What is drawn over the live picture: made into each finished picture of every window.
#include <gtest/gtest.h>

#include <QTest>
#include <chrono>

#include "WindowFrameSamples.h"
#include "preview/gst/WindowFrames.h"
#include "preview/media/PictureOverlay.h"
#include "preview/widgets/TextOverlayPainter.h"
#include "support/Wait.h"

using namespace mediatest;
using namespace std::chrono_literals;

namespace {

bool Reddish(QRgb c) {
    return qRed(c) > 180 && qGreen(c) < 90 && qBlue(c) < 90;
}
bool Whitish(QRgb c) {
    return qRed(c) > 200 && qGreen(c) > 200 && qBlue(c) > 200;
}

// Counts the pixels of `image` inside `area` that `is` holds for.
template <typename Is>
int Count(const QImage& image, QRect area, Is is) {
    int n = 0;
    area &= image.rect();
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) n += is(image.pixel(x, y)) ? 1 : 0;
    return n;
}

// The area the corner's items take: everything differing from the grey of the frame.
QRect Changed(const QImage& image) {
    QRect area;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != qRgb(128, 128, 128)) area |= QRect(x, y, 1, 1);
    return area;
}

class PictureOverlayTest : public ::testing::Test {
  protected:
    void SetUp() override { frames_.SetOverlay(overlay_, std::make_shared<TextOverlayPainter>()); }
    QImage Picture(QSize size) {
        frames_.SetSize(size);
        frames_.Render(grey_.get());
        return ImageOf(frames_.Take()).copy();
    }

    std::shared_ptr<PictureOverlay> overlay_ = std::make_shared<PictureOverlay>();
    WindowFrames frames_;
    GstSamplePtr grey_ = SolidFrame(QColor(128, 128, 128));
};

TEST_F(PictureOverlayTest, RedDotAndTimeShowInTheTopLeftCornerAndGo) {
    const QSize size(320, 240);
    EXPECT_TRUE(Changed(Picture(size)).isNull());

    overlay_->SetCorner(QStringLiteral("0:12"), /*redDot=*/true);
    const QImage shown = Picture(size);
    const QRect corner = Changed(shown);
    ASSERT_FALSE(corner.isNull());
    // In the top left corner, a little in from the edges, small beside the picture.
    EXPECT_GT(corner.left(), 0);
    EXPECT_GT(corner.top(), 0);
    EXPECT_LT(corner.right(), size.width() / 3);
    EXPECT_LT(corner.bottom(), size.height() / 6);
    // The dot on the left, the time in white after it: text never reads mirrored.
    const QRect left(corner.left(), corner.top(), corner.width() / 3, corner.height());
    const QRect right(corner.left() + corner.width() / 3, corner.top(), corner.width() * 2 / 3,
                      corner.height());
    EXPECT_GT(Count(shown, left, Reddish), 10);
    EXPECT_EQ(Count(shown, right, Reddish), 0);
    EXPECT_GT(Count(shown, right, Whitish), 10);

    overlay_->ClearCorner();
    EXPECT_TRUE(Changed(Picture(size)).isNull());
}

TEST_F(PictureOverlayTest, TextWithATimeoutGoesByItself) {
    overlay_->SetCorner(QStringLiteral("Quensel 2026-12-16 19-40-05.mp4"), false, 300ms);
    const QImage shown = Picture(QSize(320, 240));
    EXPECT_FALSE(Changed(shown).isNull());
    EXPECT_EQ(Count(shown, shown.rect(), Reddish), 0);
    QTest::qWait(400);
    EXPECT_TRUE(Changed(Picture(QSize(320, 240))).isNull());
}

TEST_F(PictureOverlayTest, TextGrowsWithThePicture) {
    overlay_->SetCorner(QStringLiteral("0:12"), true);
    const QRect small = Changed(Picture(QSize(320, 180)));
    const QRect large = Changed(Picture(QSize(1280, 720)));
    EXPECT_GT(large.height(), small.height() * 2);
    // A picture too small for the whole corner gets what fits.
    EXPECT_FALSE(Changed(Picture(QSize(24, 12))).isNull());
}

// A countdown's seconds: large, in the middle, white on the picture, drawn anew when the
// digit changes, gone when cleared; the corner's text stays beside it.
TEST_F(PictureOverlayTest, CentreTextShowsLargeInTheMiddle) {
    const QSize size(320, 240);
    overlay_->SetCentre(QStringLiteral("3"));
    const QImage three = Picture(size);
    const QRect area = Changed(three);
    ASSERT_FALSE(area.isNull());
    EXPECT_NEAR(area.center().x(), size.width() / 2, size.width() / 20);
    EXPECT_NEAR(area.center().y(), size.height() / 2, size.height() / 10);
    EXPECT_GT(area.height(), size.height() / 4);
    EXPECT_LT(area.height(), size.height());
    EXPECT_GT(Count(three, area, Whitish), area.width() * area.height() / 10);

    overlay_->SetCentre(QStringLiteral("1"));
    const QImage one = Picture(size);
    EXPECT_NE(one, three);
    EXPECT_LT(Count(one, one.rect(), Whitish), Count(three, three.rect(), Whitish));

    overlay_->SetCorner(QStringLiteral("0:12"), true);
    const QImage both = Picture(size);
    EXPECT_GT(Count(both, QRect(0, 0, size.width() / 3, size.height() / 6), Reddish), 10);
    EXPECT_GT(Count(both, Changed(one), Whitish), Count(one, Changed(one), Whitish) / 2);

    overlay_->ClearCentre();
    overlay_->ClearCorner();
    EXPECT_TRUE(Changed(Picture(size)).isNull());
}

// A photo's flash: the whole picture close to white at once, fading evenly, gone at the
// end of its length.
TEST_F(PictureOverlayTest, AFlashWhitensThePictureAndFades) {
    EXPECT_EQ(overlay_->FlashAt(PictureOverlay::Clock::now()), 0.0);
    const auto before = PictureOverlay::Clock::now();
    overlay_->Flash(std::chrono::milliseconds(1000));
    const auto after = PictureOverlay::Clock::now();
    const QImage flashed = Picture(QSize(160, 120));
    const QRgb middle = flashed.pixel(80, 60);
    EXPECT_GT(qRed(middle), 200);
    EXPECT_EQ(flashed.pixel(3, 3), middle);
    EXPECT_EQ(flashed.pixel(156, 116), middle);
    const double half = overlay_->FlashAt(after + std::chrono::milliseconds(500));
    EXPECT_GT(half, PictureOverlay::kFlashStrength * 0.45);
    EXPECT_LT(half, PictureOverlay::kFlashStrength * 0.55);
    EXPECT_EQ(overlay_->FlashAt(after + std::chrono::milliseconds(1000)), 0.0);
    EXPECT_GT(overlay_->FlashAt(before + std::chrono::milliseconds(900)), 0.0);

    overlay_->Flash(std::chrono::milliseconds(30));
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] { return overlay_->FlashAt(PictureOverlay::Clock::now()) == 0.0; }, 5000));
    EXPECT_TRUE(Changed(Picture(QSize(160, 120))).isNull());
}

}  // namespace

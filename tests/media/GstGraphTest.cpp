#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <cstring>

#include "MediaTestSupport.h"
#include "preview/media/GstFilgraphManager.h"
#include "preview/media/GstMediaServices.h"
#include "preview/media/PinFormatDialog.h"
#include "preview/media/VideoWindowWidget.h"

using namespace mediatest;

namespace {

struct Rgb {
    int r, g, b;
};

// One camera -> decompressor -> renderer graph, built by name.
struct PreviewGraph {
    FilgraphManagerPtr graph;
    FilterInfoPtr camera, decompressor, renderer;
    PinInfoPtr capture, xformIn, xformOut, vmrIn;
};

PreviewGraph AddFilters(MediaServices& services, const QString& cameraName) {
    PreviewGraph g;
    g.graph = services.CreateFilgraphManager();
    g.camera = AddFilter(*g.graph, cameraName);
    g.decompressor = AddFilter(*g.graph, QStringLiteral("AVI Decompressor"));
    g.renderer = AddFilter(*g.graph, QStringLiteral("Video Renderer"));
    if (!g.camera || !g.decompressor || !g.renderer) return g;
    g.capture = FindPin(g.camera, QStringLiteral("Capture"));
    g.xformIn = FindPin(g.decompressor, QStringLiteral("XForm In"));
    g.xformOut = FindPin(g.decompressor, QStringLiteral("XForm Out"));
    g.vmrIn = FindPin(g.renderer, QStringLiteral("VMR Input0"));
    return g;
}

void ConnectAll(PreviewGraph& g) {
    g.capture->Connect(*g.xformIn);
    g.xformOut->Connect(*g.vmrIn);
}

Rgb PixelAt(const std::vector<int32_t>& dib, int width, int height, int x, int y) {
    // Rows are stored bottom-up: row 0 of the data is the bottom of the picture.
    const auto* bytes = reinterpret_cast<const uint8_t*>(dib.data());
    const uint8_t* p = bytes + 40 + (static_cast<size_t>(height - 1 - y) * width + x) * 4;
    return Rgb{p[2], p[1], p[0]};
}

int32_t HeaderField(const std::vector<int32_t>& dib, int offset, int bytes) {
    int32_t value = 0;
    std::memcpy(&value, reinterpret_cast<const uint8_t*>(dib.data()) + offset, bytes);
    return value;
}

class GstGraphTest : public ::testing::TestWithParam<const char*> {
  protected:
    std::shared_ptr<GstMediaServices> Services(const QString& extra = {}) {
        QString error;
        const QString spec =
            QStringLiteral("name=\"Cam, test\",format=%1,pattern=smpte%2").arg(GetParam(), extra);
        auto camera = GstMediaServices::ParseTestCameraSpec(spec, error);
        EXPECT_TRUE(camera) << error.toStdString();
        return std::make_shared<GstMediaServices>(std::vector<TestCameraSpec>{*camera});
    }
};

TEST_P(GstGraphTest, BuildsByNameKnowsTheSizeBeforeRunAndRuns) {
    auto services = Services();
    PreviewGraph g = AddFilters(*services, QStringLiteral("Cam, test"));
    ASSERT_TRUE(g.camera && g.decompressor && g.renderer);
    ASSERT_TRUE(g.capture && g.xformIn && g.xformOut && g.vmrIn);
    ConnectAll(g);

    auto video = std::dynamic_pointer_cast<IBasicVideo2>(g.graph);
    ASSERT_TRUE(video);
    EXPECT_EQ(video->VideoWidth(), 640);
    EXPECT_EQ(video->VideoHeight(), 480);
    int32_t state = -1;
    EXPECT_EQ(g.graph->GetState(0, state), hr::S_OK);
    EXPECT_EQ(state, State_Stopped);

    g.graph->Run();
    EXPECT_TRUE(WaitForState(*g.graph, State_Running, 10000));
    g.graph->Pause();
    EXPECT_TRUE(WaitForState(*g.graph, State_Paused, 10000));
    g.graph->Stop();
    EXPECT_TRUE(WaitForState(*g.graph, State_Stopped, 10000));
}

TEST_P(GstGraphTest, CurrentImageIsABottomUpDibOfTheFrame) {
    auto services = Services();
    PreviewGraph g = AddFilters(*services, QStringLiteral("Cam, test"));
    ConnectAll(g);
    auto video = std::dynamic_pointer_cast<IBasicVideo2>(g.graph);
    const int w = video->VideoWidth();
    const int h = video->VideoHeight();
    g.graph->Run();  // no wait: the image request waits for the first frame

    std::vector<int32_t> dib(static_cast<size_t>(w) * h + 40);
    int32_t size = static_cast<int32_t>(dib.size() * 4);
    ASSERT_EQ(size, 1228960);
    video->GetCurrentImage(size, dib.data());
    EXPECT_EQ(size, 40 + w * h * 4);
    EXPECT_EQ(HeaderField(dib, 0, 4), 40);          // biSize
    EXPECT_EQ(HeaderField(dib, 4, 4), w);           // biWidth
    EXPECT_EQ(HeaderField(dib, 8, 4), h);           // biHeight > 0: bottom-up
    EXPECT_EQ(HeaderField(dib, 12, 2), 1);          // biPlanes
    EXPECT_EQ(HeaderField(dib, 14, 2), 32);         // biBitCount
    EXPECT_EQ(HeaderField(dib, 16, 4), 0);          // BI_RGB
    EXPECT_EQ(HeaderField(dib, 20, 4), w * h * 4);  // biSizeImage
    EXPECT_EQ(HeaderField(dib, 32, 4), 0);          // biClrUsed: no colour table

    // SMPTE bars across the top two thirds, left to right; the bottom-left corner
    // is the dark blue "-I" patch. Colours that differ in one channel tell red and
    // blue apart, the corner tells top from bottom.
    const Rgb bars[] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                        {255, 0, 255},   {255, 0, 0},   {0, 0, 255}};
    for (int i = 0; i < 7; ++i) {
        const Rgb got = PixelAt(dib, w, h, (2 * i + 1) * w / 14, h / 4);
        SCOPED_TRACE(i);
        EXPECT_NEAR(got.r, bars[i].r, 24);
        EXPECT_NEAR(got.g, bars[i].g, 24);
        EXPECT_NEAR(got.b, bars[i].b, 24);
    }
    const Rgb corner = PixelAt(dib, w, h, w / 20, h - 4);
    EXPECT_LT(corner.r, 40);
    EXPECT_GT(corner.b, corner.g);
    EXPECT_GT(corner.b, 50);
    g.graph->Stop();
}

INSTANTIATE_TEST_SUITE_P(Formats, GstGraphTest, ::testing::Values("yuy2", "mjpeg"));

}  // namespace

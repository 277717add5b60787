#pragma once

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <QRect>
#include <QWidget>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <thread>

#include "preview/gst/WindowFrames.h"
#include "preview/widgets/VideoWindowWidget.h"
#include "support/Wait.h"

namespace mediatest {

// A video window at `geometry` in a shown owner of 200 x 100, showing `frames`.
struct ShownVideoWindow {
    explicit ShownVideoWindow(QRect geometry, bool border = false) {
        owner.resize(200, 100);
        window = new VideoWindowWidget(&owner);
        window->setGeometry(geometry);
        window->SetBorder(border);
        window->SetFrames(frames);
        owner.show();
    }

    std::shared_ptr<WindowFrames> frames = std::make_shared<WindowFrames>();
    QWidget owner;
    VideoWindowWidget* window = nullptr;  // a child of `owner`
};

// Renders `frame` on a thread of its own, as the streaming thread does.
inline void RenderElsewhere(WindowFrames& frames, GstSample* frame) {
    std::thread stream([&] { frames.Render(frame); });
    stream.join();
}

// Writes `colour` into every pixel of a picture of `size`.
inline void Fill(uint8_t* bits, QSize size, QRgb colour) {
    auto* pixels = reinterpret_cast<uint32_t*>(bits);
    std::fill(pixels, pixels + size.width() * size.height(), colour);
}

// A video window made, showing three frames put by the streaming thread itself, and
// closed, as each camera start and stop does.
inline void ShowThreeFramesInAWindowThatGoes(GstSample* frame) {
    ShownVideoWindow shown(QRect(0, 0, 40, 20));
    ASSERT_TRUE(
        testsupport::WaitUntil([&] { return shown.window->ShownByStreamingThread(); }, 5000));
    for (int i = 0; i < 3; ++i) RenderElsewhere(*shown.frames, frame);
    ASSERT_EQ(shown.window->PaintedFrames(), 3u);
}

}  // namespace mediatest

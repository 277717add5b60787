#pragma once

#include <gst/video/video.h>

#include <memory>

#include "GstFilterBase.h"
#include "LatestFrame.h"

// "Video Renderer": input pin "VMR Input0", an appsink that keeps only the latest frame
// in its native raw format. The graph's video window paints it, scaled to the window,
// and GetCurrentImage converts it at full size only when asked.
class GstRendererFilter : public GstFilterBase {
  public:
    explicit GstRendererFilter(GstFilgraphManager* graph);
    static std::shared_ptr<GstRendererFilter> Create(GstFilgraphManager* graph);

    GstCapsPtr AcceptedCaps(const GstPin& input) override;
    void OnConnected(GstPin& pin, const GstCaps* caps) override;
    void OnDisconnected(GstPin& pin) override;

    bool IsConnected() const { return width_ > 0; }
    int VideoWidth() const { return width_; }
    int VideoHeight() const { return height_; }
    const std::shared_ptr<LatestFrame>& Frames() const { return frames_; }

  private:
    std::shared_ptr<LatestFrame> frames_ = std::make_shared<LatestFrame>();
    GstElement* sink_ = nullptr;  // owned by the bin
    int width_ = 0;
    int height_ = 0;
};

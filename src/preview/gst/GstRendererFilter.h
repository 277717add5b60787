#pragma once

#include <gst/video/video.h>

#include <memory>

#include "GstFilterBase.h"
#include "LatestFrame.h"
#include "WindowFrames.h"

// "Video Renderer": input pin "VMR Input0", an appsink whose streaming thread makes
// each frame into a picture of the video window's size for the window to show, and
// keeps the latest frame in its native raw format, which GetCurrentImage converts at
// full size only when asked. A second window may show the same video at another size
// (the large view): its pictures are made from the same frames, when it asks for a size.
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
    // The media type of the connection; null while not connected.
    const GstCaps* Caps() const { return caps_.get(); }
    const std::shared_ptr<LatestFrame>& Frames() const { return frames_; }
    const std::shared_ptr<WindowFrames>& Pictures() const { return pictures_; }
    const std::shared_ptr<WindowFrames>& SecondPictures() const { return secondPictures_; }
    // UI thread: both windows' pictures are made mirrored (or not) from the next frame on;
    // the frames kept for GetCurrentImage stay as the camera sent them.
    void SetMirrored(bool mirrored);
    // UI thread, with the stream stopped: forgets the frames and pictures.
    void ClearFrames();
    // Where a recording of the raw frames branches off: every frame shown passes it.
    GstElement* Tee() const { return tee_; }

  private:
    std::shared_ptr<LatestFrame> frames_ = std::make_shared<LatestFrame>();
    std::shared_ptr<WindowFrames> pictures_ = std::make_shared<WindowFrames>();
    std::shared_ptr<WindowFrames> secondPictures_ = std::make_shared<WindowFrames>();
    GstElement* sink_ = nullptr;  // owned by the bin
    GstElement* tee_ = nullptr;   // owned by the bin
    GstCapsPtr caps_;
    int width_ = 0;
    int height_ = 0;
};

#pragma once

#include "GstFilterBase.h"

// "AVI Decompressor": input pin "XForm In" accepting raw video and MJPEG, output pin
// "XForm Out" giving raw video. Its inner chain is chosen when the input is connected:
// jpegdec ! videoconvert (to I420) for MJPEG, a pass-through for raw video.
class GstDecompressorFilter : public GstFilterBase {
  public:
    explicit GstDecompressorFilter(GstFilgraphManager* graph);
    static std::shared_ptr<GstDecompressorFilter> Create(GstFilgraphManager* graph);

    GstCapsPtr OfferedCaps(const GstPin& output) override;
    GstCapsPtr AcceptedCaps(const GstPin& input) override;
    void OnConnected(GstPin& pin, const GstCaps* caps) override;
    void OnDisconnected(GstPin& pin) override;

  private:
    void TearDownChain();

    std::shared_ptr<GstPin> input_;
    std::shared_ptr<GstPin> output_;
    std::vector<GstElement*> chain_;  // owned by the bin
    GstCapsPtr outputCaps_;
};

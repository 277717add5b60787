#include "GstRendererFilter.h"

#include <gst/app/gstappsink.h>

#include <cstring>

namespace {

// What the appsink's callback works with on the streaming thread. The appsink owns it
// and frees it with its callbacks, so the callback never reaches a filter that is gone.
struct SinkState {
    std::shared_ptr<LatestFrame> frames;
    std::shared_ptr<WindowFrames> pictures;
    std::shared_ptr<WindowFrames> secondPictures;
    GstBufferPoolPtr copyPool;
    GstVideoInfo copyInfo{};
};

// A frame that lives in a capture device's own buffers is copied into buffers of our
// own pool, so that keeping it does not starve the device.
GstSamplePtr DetachFromDevice(SinkState& state, GstSamplePtr sample) {
    GstBuffer* buffer = gst_sample_get_buffer(sample.get());
    if (!buffer || !buffer->pool || !g_str_has_prefix(G_OBJECT_TYPE_NAME(buffer->pool), "GstV4l2"))
        return sample;

    GstCaps* caps = gst_sample_get_caps(sample.get());
    GstVideoInfo info;
    if (!caps || !gst_video_info_from_caps(&info, caps)) return sample;
    if (!state.copyPool || !gst_video_info_is_equal(&info, &state.copyInfo)) {
        state.copyPool.reset(gst_video_buffer_pool_new());
        GstStructure* config = gst_buffer_pool_get_config(state.copyPool.get());
        gst_buffer_pool_config_set_params(config, caps, static_cast<guint>(info.size), 2, 0);
        if (!gst_buffer_pool_set_config(state.copyPool.get(), config) ||
            !gst_buffer_pool_set_active(state.copyPool.get(), TRUE)) {
            state.copyPool.reset();
            return sample;
        }
        state.copyInfo = info;
    }
    GstBuffer* copy = nullptr;
    if (gst_buffer_pool_acquire_buffer(state.copyPool.get(), &copy, nullptr) != GST_FLOW_OK)
        return sample;
    GstBufferPtr owned(copy);
    GstVideoFrame from;
    GstVideoFrame to;
    if (!gst_video_frame_map(&from, &info, buffer, GST_MAP_READ)) return sample;
    if (!gst_video_frame_map(&to, &info, owned.get(), GST_MAP_WRITE)) {
        gst_video_frame_unmap(&from);
        return sample;
    }
    gst_video_frame_copy(&to, &from);
    gst_video_frame_unmap(&to);
    gst_video_frame_unmap(&from);
    gst_buffer_copy_into(owned.get(), buffer, GST_BUFFER_COPY_TIMESTAMPS, 0, -1);
    return GstSamplePtr(gst_sample_new(owned.get(), caps, nullptr, nullptr));
}

GstFlowReturn OnNewSample(GstAppSink* sink, gpointer data) {
    auto& state = *static_cast<SinkState*>(data);
    GstSamplePtr sample(gst_app_sink_pull_sample(sink));
    if (!sample) return GST_FLOW_EOS;
    // Once the frames wanted have arrived, the camera is told to stop delivering: a
    // snapshot taken without a window makes and decodes no frame it does not keep.
    if (!state.frames->Wanted()) return GST_FLOW_EOS;
    GstSamplePtr frame = DetachFromDevice(state, std::move(sample));
    state.pictures->Render(frame.get());
    // Nothing is made while no second window asks for a size.
    state.secondPictures->Render(frame.get());
    return state.frames->Store(std::move(frame)) ? GST_FLOW_OK : GST_FLOW_EOS;
}

}  // namespace

GstRendererFilter::GstRendererFilter(GstFilgraphManager* graph)
    : GstFilterBase(QStringLiteral("Video Renderer"), graph) {}

std::shared_ptr<GstRendererFilter> GstRendererFilter::Create(GstFilgraphManager* graph) {
    auto filter = std::make_shared<GstRendererFilter>(graph);
    filter->sink_ = filter->AddElement("appsink");
    g_object_set(filter->sink_, "max-buffers", 1u, "drop", TRUE, "sync", FALSE,
                 "enable-last-sample", FALSE, "qos", FALSE, nullptr);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = &OnNewSample;
    auto state = std::make_unique<SinkState>();
    state->frames = filter->frames_;
    state->pictures = filter->pictures_;
    state->secondPictures = filter->secondPictures_;
    gst_app_sink_set_callbacks(
        GST_APP_SINK(filter->sink_), &callbacks, state.release(),
        [](gpointer data) { std::unique_ptr<SinkState> owned(static_cast<SinkState*>(data)); });
    // The frames reach the appsink through a tee, where a recording can join and leave
    // while the camera runs.
    filter->tee_ = filter->AddElement("tee");
    g_object_set(filter->tee_, "allow-not-linked", TRUE, nullptr);
    gst_element_link(filter->tee_, filter->sink_);
    auto pin = filter->AddPin(QStringLiteral("VMR Input0"), PinDirection::Input);
    GstPadPtr sinkPad(gst_element_get_static_pad(filter->tee_, "sink"));
    SetTarget(*pin, sinkPad.get());
    return filter;
}

GstCapsPtr GstRendererFilter::AcceptedCaps(const GstPin&) {
    return GstCapsPtr(gst_caps_from_string("video/x-raw"));
}

void GstRendererFilter::OnConnected(GstPin&, const GstCaps* caps) {
    g_object_set(sink_, "caps", caps, nullptr);
    caps_.reset(gst_caps_copy(caps));
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    gst_structure_get_int(s, "width", &width_);
    gst_structure_get_int(s, "height", &height_);
}

void GstRendererFilter::OnDisconnected(GstPin&) {
    caps_.reset();
    width_ = 0;
    height_ = 0;
    ClearFrames();
}

void GstRendererFilter::SetMirrored(bool mirrored) {
    pictures_->SetMirrored(mirrored);
    secondPictures_->SetMirrored(mirrored);
}

void GstRendererFilter::ClearFrames() {
    frames_->Clear();
    pictures_->Clear();
    secondPictures_->Clear();
}

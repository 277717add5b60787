/*
 * Takes raw video from an appsink and keeps the newest frame in frames_ for the graph's readers.
 * Create builds the sink and its pin, OnConnected records the negotiated size, and OnDisconnected
 * clears size and frame. While streaming, OnNewSample passes each sample through DetachFromDevice,
 * which copies frames held in V4L2 buffers; when no copy can be made, the original sample is kept
 * instead.
 */
#include "GstRendererFilter.h"

#include <gst/app/gstappsink.h>

#include <cstring>

GstRendererFilter::GstRendererFilter(GstFilgraphManager* graph)
    : GstFilterBase(QStringLiteral("Video Renderer"), graph) {}

std::shared_ptr<GstRendererFilter> GstRendererFilter::Create(GstFilgraphManager* graph) {
    auto filter = std::make_shared<GstRendererFilter>(graph);
    filter->sink_ = filter->AddElement("appsink");
    // One queued buffer with dropping means a slow reader loses old frames instead of holding up
    // the camera. Without sync, frames pass on arrival, not by the clock; without a last sample,
    // the sink holds no extra reference to a device buffer.
    g_object_set(filter->sink_, "max-buffers", 1u, "drop", TRUE, "sync", FALSE,
                 "enable-last-sample", FALSE, "qos", FALSE, nullptr);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = [](GstAppSink* sink, gpointer self) {
        return OnNewSample(GST_ELEMENT(sink), self);
    };
    // The sink gets a bare pointer and no destroy notify, so it does not keep the filter alive:
    // streaming must end before the filter goes.
    gst_app_sink_set_callbacks(GST_APP_SINK(filter->sink_), &callbacks, filter.get(), nullptr);
    auto pin = filter->AddPin(QStringLiteral("VMR Input0"), PinDirection::Input);
    GstPadPtr sinkPad(gst_element_get_static_pad(filter->sink_, "sink"));
    SetTarget(*pin, sinkPad.get());
    return filter;
}

GstCapsPtr GstRendererFilter::AcceptedCaps(const GstPin&) {
    return GstCapsPtr(gst_caps_from_string("video/x-raw"));
}

void GstRendererFilter::OnConnected(GstPin&, const GstCaps* caps) {
    g_object_set(sink_, "caps", caps, nullptr);
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    // Needs fixed caps: a range is not an int and would leave the old value. IsConnected() rests
    // on width_ being above zero.
    gst_structure_get_int(s, "width", &width_);
    gst_structure_get_int(s, "height", &height_);
}

void GstRendererFilter::OnDisconnected(GstPin&) {
    width_ = 0;
    height_ = 0;
    frames_->Clear();
}

GstFlowReturn GstRendererFilter::OnNewSample(GstElement* sink, gpointer self) {
    auto* renderer = static_cast<GstRendererFilter*>(self);
    GstSamplePtr sample(gst_app_sink_pull_sample(GST_APP_SINK(sink)));
    // A null sample means the sink has stopped or reached end of stream.
    if (!sample) return GST_FLOW_EOS;
    renderer->frames_->Store(renderer->DetachFromDevice(std::move(sample)));
    return GST_FLOW_OK;
}

GstSamplePtr GstRendererFilter::DetachFromDevice(GstSamplePtr sample) {
    GstBuffer* buffer = gst_sample_get_buffer(sample.get());
    // A V4L2 pool has a limited set of buffers that the driver refills; keeping one on show would
    // leave it fewer. Other buffers pass through uncopied.
    if (!buffer || !buffer->pool || !g_str_has_prefix(G_OBJECT_TYPE_NAME(buffer->pool), "GstV4l2"))
        return sample;

    GstCaps* caps = gst_sample_get_caps(sample.get());
    GstVideoInfo info;
    if (!caps || !gst_video_info_from_caps(&info, caps)) return sample;
    if (!copyPool_ || !gst_video_info_is_equal(&info, &copyInfo_)) {
        copyPool_.reset(gst_video_buffer_pool_new());
        GstStructure* config = gst_buffer_pool_get_config(copyPool_.get());
        // Two buffers are allocated ahead and 0 sets no upper limit, so acquiring does not wait
        // for readers still holding earlier copies.
        gst_buffer_pool_config_set_params(config, caps, static_cast<guint>(info.size), 2, 0);
        if (!gst_buffer_pool_set_config(copyPool_.get(), config) ||
            !gst_buffer_pool_set_active(copyPool_.get(), TRUE)) {
            copyPool_.reset();
            return sample;
        }
        copyInfo_ = info;
    }
    GstBuffer* copy = nullptr;
    if (gst_buffer_pool_acquire_buffer(copyPool_.get(), &copy, nullptr) != GST_FLOW_OK)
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
    // The frame copy moves pixels only, so the timestamps are carried over separately.
    gst_buffer_copy_into(owned.get(), buffer, GST_BUFFER_COPY_TIMESTAMPS, 0, -1);
    // The sample takes its own reference to the buffer; `owned` drops the first one on return, and
    // the buffer goes back to the pool with its last reader.
    return GstSamplePtr(gst_sample_new(owned.get(), caps, nullptr, nullptr));
}

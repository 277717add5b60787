#pragma once

#include <gst/gst.h>

#include <QString>
#include <atomic>
#include <memory>

#include "preview/gst/GstHandles.h"

// What a recorded file holds, as GStreamer decodes it from start to end.
namespace mediatest {

struct DecodedFile {
    bool decoded = false;  // reached its end without an error
    QString error;
    int videoFrames = 0;
    int soundBuffers = 0;
    int width = 0;
    int height = 0;
    GstClockTime firstVideo = GST_CLOCK_TIME_NONE;
    GstClockTime lastVideo = GST_CLOCK_TIME_NONE;
    GstClockTime lastSound = GST_CLOCK_TIME_NONE;
};

namespace detail {

struct DecodeCounts {
    std::atomic<int> video{0};
    std::atomic<int> sound{0};
    std::atomic<int> width{0};
    std::atomic<int> height{0};
    std::atomic<GstClockTime> firstVideo{GST_CLOCK_TIME_NONE};
    std::atomic<GstClockTime> lastVideo{GST_CLOCK_TIME_NONE};
    std::atomic<GstClockTime> lastSound{GST_CLOCK_TIME_NONE};
};

inline GstPadProbeReturn CountBuffer(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
    auto& counts = *static_cast<DecodeCounts*>(data);
    GstCapsPtr caps(gst_pad_get_current_caps(pad));
    const GstStructure* s = caps ? gst_caps_get_structure(caps.get(), 0) : nullptr;
    const GstClockTime pts = GST_BUFFER_PTS(GST_PAD_PROBE_INFO_BUFFER(info));
    if (s && g_str_has_prefix(gst_structure_get_name(s), "video/")) {
        int w = 0;
        int h = 0;
        gst_structure_get_int(s, "width", &w);
        gst_structure_get_int(s, "height", &h);
        counts.width = w;
        counts.height = h;
        if (counts.video++ == 0) counts.firstVideo = pts;
        counts.lastVideo = pts;
    } else if (s) {
        ++counts.sound;
        counts.lastSound = pts;
    }
    return GST_PAD_PROBE_OK;
}

inline void LinkDecoded(GstElement* decoder, GstPad* pad, gpointer data) {
    GstObjectPtr parent(gst_object_get_parent(GST_OBJECT(decoder)));
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    g_object_set(sink, "sync", FALSE, nullptr);
    gst_bin_add(GST_BIN(parent.get()), sink);
    gst_element_sync_state_with_parent(sink);
    GstPadPtr sinkPad(gst_element_get_static_pad(sink, "sink"));
    gst_pad_add_probe(sinkPad.get(), GST_PAD_PROBE_TYPE_BUFFER, &CountBuffer, data, nullptr);
    gst_pad_link(pad, sinkPad.get());
}

}  // namespace detail

// Decodes every stream of `path` with GStreamer's own decoders, as fast as it can.
inline DecodedFile DecodeFile(const QString& path) {
    DecodedFile result;
    detail::DecodeCounts counts;
    GstElementPtr pipeline = RefObject(gst_pipeline_new(nullptr));
    GstElement* source = gst_element_factory_make("filesrc", nullptr);
    GstElement* decoder = gst_element_factory_make("decodebin", nullptr);
    g_object_set(source, "location", path.toUtf8().constData(), nullptr);
    gst_bin_add_many(GST_BIN(pipeline.get()), source, decoder, nullptr);
    gst_element_link(source, decoder);
    g_signal_connect(decoder, "pad-added", G_CALLBACK(&detail::LinkDecoded), &counts);
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    GstBusPtr bus(gst_element_get_bus(pipeline.get()));
    GstMessage* message = gst_bus_timed_pop_filtered(
        bus.get(), 30 * GST_SECOND,
        static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    if (message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) {
        result.decoded = true;
    } else if (message) {
        GError* error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        result.error = QString::fromUtf8(error ? error->message : "error");
        if (error) g_error_free(error);
    } else {
        result.error = QStringLiteral("no end within 30 s");
    }
    if (message) gst_message_unref(message);
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    result.videoFrames = counts.video;
    result.soundBuffers = counts.sound;
    result.width = counts.width;
    result.height = counts.height;
    result.firstVideo = counts.firstVideo;
    result.lastVideo = counts.lastVideo;
    result.lastSound = counts.lastSound;
    return result;
}

}  // namespace mediatest

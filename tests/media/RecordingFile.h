#pragma once

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <QString>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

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
    double fps = 0;  // the frame rate the file gives its video, 0 when it gives none
    GstClockTime firstVideo = GST_CLOCK_TIME_NONE;
    GstClockTime lastVideo = GST_CLOCK_TIME_NONE;
    GstClockTime firstSound = GST_CLOCK_TIME_NONE;
    GstClockTime lastSound = GST_CLOCK_TIME_NONE;
    GstClockTime soundEnd = GST_CLOCK_TIME_NONE;  // the end of the last sound
    // The times of the white frames (a test camera's flashes) and of the sound's clicks
    // (the test microphone's: sound after silence).
    std::vector<GstClockTime> flashes;
    std::vector<GstClockTime> clicks;
};

namespace detail {

// A frame this bright on average is a flash; the test pictures stay far below it.
constexpr int kFlashLuma = 200;
// A sample this loud after silence starts a click (the test microphone clicks at half
// the full scale); clicks are at least 100 ms apart.
constexpr int kClickLevel = 32767 / 10;
constexpr GstClockTime kClicksApart = 100 * GST_MSECOND;

struct DecodeCounts {
    std::mutex mutex;
    DecodedFile file;
    GstClockTime loud = GST_CLOCK_TIME_NONE;  // the latest loud sample
};

inline void CountFrame(DecodeCounts& counts, const GstStructure* s, GstBuffer* buffer) {
    DecodedFile& file = counts.file;
    const GstClockTime pts = GST_BUFFER_PTS(buffer);
    gst_structure_get_int(s, "width", &file.width);
    gst_structure_get_int(s, "height", &file.height);
    int num = 0;
    int den = 0;
    if (gst_structure_get_fraction(s, "framerate", &num, &den) && den > 0)
        file.fps = double(num) / den;
    if (file.videoFrames++ == 0) file.firstVideo = pts;
    file.lastVideo = pts;
    // The frame is grey, one byte a pixel, rows padded to four bytes.
    GstMapInfo map;
    if (file.width <= 0 || !gst_buffer_map(buffer, &map, GST_MAP_READ)) return;
    const int stride = (file.width + 3) / 4 * 4;
    uint64_t sum = 0;
    uint64_t count = 0;
    for (int y = 0; y < file.height; y += 4) {
        for (int x = 0; x < file.width; x += 4) {
            const size_t at = static_cast<size_t>(y) * stride + x;
            if (at >= map.size) break;
            sum += map.data[at];
            ++count;
        }
    }
    gst_buffer_unmap(buffer, &map);
    if (count > 0 && sum / count >= kFlashLuma) file.flashes.push_back(pts);
}

inline void CountSound(DecodeCounts& counts, const GstStructure* s, GstBuffer* buffer) {
    DecodedFile& file = counts.file;
    const GstClockTime pts = GST_BUFFER_PTS(buffer);
    if (file.soundBuffers++ == 0) file.firstSound = pts;
    file.lastSound = pts;
    file.soundEnd = pts + GST_BUFFER_DURATION(buffer);
    // Mono 16-bit samples.
    int rate = 0;
    GstMapInfo map;
    if (!gst_structure_get_int(s, "rate", &rate) || rate <= 0 ||
        !gst_buffer_map(buffer, &map, GST_MAP_READ))
        return;
    const auto* samples = reinterpret_cast<const int16_t*>(map.data);
    for (size_t i = 0; i < map.size / 2; ++i) {
        if (std::abs(samples[i]) < kClickLevel) continue;
        const GstClockTime at = pts + gst_util_uint64_scale_int(i, GST_SECOND, rate);
        if (!GST_CLOCK_TIME_IS_VALID(counts.loud) || at >= counts.loud + kClicksApart)
            file.clicks.push_back(at);
        counts.loud = at;
    }
    gst_buffer_unmap(buffer, &map);
}

inline GstPadProbeReturn CountBuffer(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
    auto& counts = *static_cast<DecodeCounts*>(data);
    GstCapsPtr caps(gst_pad_get_current_caps(pad));
    const GstStructure* s = caps ? gst_caps_get_structure(caps.get(), 0) : nullptr;
    if (!s) return GST_PAD_PROBE_OK;
    std::lock_guard lock(counts.mutex);
    if (g_str_has_prefix(gst_structure_get_name(s), "video/"))
        CountFrame(counts, s, GST_PAD_PROBE_INFO_BUFFER(info));
    else
        CountSound(counts, s, GST_PAD_PROBE_INFO_BUFFER(info));
    return GST_PAD_PROBE_OK;
}

// Each decoded stream goes through a converter to a form easy to look at (grey frames,
// mono 16-bit sound) and into a sink that counts it.
inline void LinkDecoded(GstElement* decoder, GstPad* pad, gpointer data) {
    GstObjectPtr parent(gst_object_get_parent(GST_OBJECT(decoder)));
    GstCapsPtr caps(gst_pad_get_current_caps(pad));
    const bool video =
        caps &&
        g_str_has_prefix(gst_structure_get_name(gst_caps_get_structure(caps.get(), 0)), "video/");
    GstElement* convert =
        gst_element_factory_make(video ? "videoconvert" : "audioconvert", nullptr);
    GstElement* format = gst_element_factory_make("capsfilter", nullptr);
    GstCapsPtr wanted(gst_caps_from_string(video ? "video/x-raw,format=GRAY8"
                                                 : "audio/x-raw,format=S16LE,channels=1"));
    g_object_set(format, "caps", wanted.get(), nullptr);
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    g_object_set(sink, "sync", FALSE, nullptr);
    gst_bin_add_many(GST_BIN(parent.get()), convert, format, sink, nullptr);
    gst_element_link_many(convert, format, sink, nullptr);
    for (GstElement* element : {sink, format, convert}) gst_element_sync_state_with_parent(element);
    GstPadPtr sinkPad(gst_element_get_static_pad(sink, "sink"));
    gst_pad_add_probe(sinkPad.get(), GST_PAD_PROBE_TYPE_BUFFER, &CountBuffer, data, nullptr);
    GstPadPtr convertPad(gst_element_get_static_pad(convert, "sink"));
    gst_pad_link(pad, convertPad.get());
}

}  // namespace detail

// The file's sound runs from its first frame to the end of its last one, `videoEnd`: no
// more sound than video, and not less than the video less a frame.
inline void ExpectSoundAlongTheVideo(const DecodedFile& file, GstClockTime videoEnd,
                                     GstClockTime frame) {
    EXPECT_LE(file.firstSound, GST_MSECOND);
    EXPECT_LE(file.soundEnd, videoEnd + GST_MSECOND)
        << "sound to " << file.soundEnd << " ns, video to " << videoEnd;
    EXPECT_GE(file.soundEnd + frame, videoEnd)
        << "sound to " << file.soundEnd << " ns, video to " << videoEnd;
}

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
    const bool decoded = result.decoded;
    const QString error = result.error;
    result = std::move(counts.file);
    result.decoded = decoded;
    result.error = error;
    return result;
}

}  // namespace mediatest

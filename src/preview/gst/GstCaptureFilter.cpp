#include "GstCaptureFilter.h"

#include <gst/video/video.h>
#include <linux/videodev2.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

#include "CaptureFormatCaps.h"
#include "GstFilgraphManager.h"
#include "PipeWireDaemon.h"
#include "common/RaisedError.h"
#include "preview/v4l2/DeviceFailureReason.h"
#include "preview/v4l2/V4l2Controls.h"

namespace {

const char* RawFormatOf(TestCameraSpec::Format format) {
    switch (format) {
        case TestCameraSpec::Format::Yuy2:
            return "YUY2";
        case TestCameraSpec::Format::Bgrx:
            return "BGRx";
        case TestCameraSpec::Format::Mjpeg:
            break;
    }
    return "I420";  // what the encoder of an MJPEG test camera is fed
}

// A test camera's flash: the raw frame nearest a whole multiple of the interval of the
// graph's time (within half a frame of it) is painted white, in the formats the test
// camera makes.
GstPadProbeReturn Flash(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
    const GstClockTime interval = *static_cast<GstClockTime*>(data);
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    const GstClockTime pts = GST_BUFFER_PTS(buffer);
    const GstClockTime duration = GST_BUFFER_DURATION(buffer);
    if (!GST_CLOCK_TIME_IS_VALID(pts) || !GST_CLOCK_TIME_IS_VALID(duration))
        return GST_PAD_PROBE_OK;
    // The frame flashes when a multiple lies in [pts - half, pts + half).
    const GstClockTime half = duration / 2;
    const GstClockTime multiple = (pts + half) / interval * interval;
    if (multiple + half < pts || multiple == pts + half) return GST_PAD_PROBE_OK;
    GstCapsPtr caps(gst_pad_get_current_caps(pad));
    GstVideoInfo format;
    if (!caps || !gst_video_info_from_caps(&format, caps.get())) return GST_PAD_PROBE_OK;
    buffer = gst_buffer_make_writable(buffer);
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    GstVideoFrame frame;
    if (!gst_video_frame_map(&frame, &format, buffer, GST_MAP_WRITE)) return GST_PAD_PROBE_OK;
    for (guint plane = 0; plane < GST_VIDEO_FRAME_N_PLANES(&frame); ++plane) {
        auto* row = static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, plane));
        const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, plane);
        const int rows = GST_VIDEO_FRAME_COMP_HEIGHT(&frame, plane);
        const int bytes =
            GST_VIDEO_FRAME_COMP_WIDTH(&frame, plane) * GST_VIDEO_FRAME_COMP_PSTRIDE(&frame, plane);
        for (int y = 0; y < rows; ++y, row += stride) {
            switch (GST_VIDEO_FRAME_FORMAT(&frame)) {
                case GST_VIDEO_FORMAT_YUY2:
                    // Y U Y V: white luma, neutral colour.
                    for (int x = 0; x + 1 < bytes; x += 2) {
                        row[x] = 235;
                        row[x + 1] = 128;
                    }
                    break;
                case GST_VIDEO_FORMAT_I420:
                    std::memset(row, plane == 0 ? 235 : 128, static_cast<size_t>(bytes));
                    break;
                default:  // BGRx
                    std::memset(row, 255, static_cast<size_t>(bytes));
                    break;
            }
        }
    }
    gst_video_frame_unmap(&frame);
    return GST_PAD_PROBE_OK;
}

}  // namespace

GstCaptureFilter::GstCaptureFilter(QString name, GstFilgraphManager* graph)
    : GstFilterBase(std::move(name), graph), settings_(graph ? graph->CameraSettings() : nullptr) {}

std::shared_ptr<GstCaptureFilter> GstCaptureFilter::ForTestCamera(GstFilgraphManager* graph,
                                                                  const TestCameraSpec& spec) {
    auto filter = std::make_shared<GstCaptureFilter>(spec.name, graph);
    filter->BuildTestCamera(spec);
    return filter;
}

std::shared_ptr<GstCaptureFilter> GstCaptureFilter::ForDevice(GstFilgraphManager* graph,
                                                              const VideoDevice& device) {
    auto filter = std::make_shared<GstCaptureFilter>(device.name, graph);
    filter->BuildDevice(device);
    return filter;
}

void GstCaptureFilter::BuildTestCamera(const TestCameraSpec& spec) {
    testCamera_ = spec;
    RecallSettings();
    const bool jpeg = spec.format == TestCameraSpec::Format::Mjpeg;
    const QString pixelFormat =
        jpeg ? QStringLiteral("MJPG") : QString::fromUtf8(RawFormatOf(spec.format));

    // The camera's own size first (its default), then the other sizes it offers.
    std::vector<std::pair<int, int>> sizes{{spec.width, spec.height}};
    for (auto size : {std::pair{1280, 720}, std::pair{640, 480}, std::pair{320, 240}}) {
        if (std::find(sizes.begin(), sizes.end(), size) == sizes.end()) sizes.push_back(size);
    }
    for (auto [w, h] : sizes) {
        formats_.push_back(
            CaptureFormat{jpeg, pixelFormat, w, h, spec.fpsNumerator, spec.fpsDenominator});
    }
    defaultIndex_ = 0;
    TakeRememberedFormat();

    source_ = AddElement("videotestsrc");
    g_object_set(source_, "is-live", TRUE, nullptr);
    // The pattern set in the camera's page last time, else the one asked for.
    const QString pattern = remembered_.pattern.isEmpty() ? spec.pattern : remembered_.pattern;
    if (!pattern.isEmpty())
        gst_util_set_object_arg(G_OBJECT(source_), "pattern", pattern.toUtf8().constData());
    capsFilter_ = AddElement("capsfilter");
    gst_element_link(source_, capsFilter_);
    if (spec.flashMs) {
        GstPadPtr raw(gst_element_get_static_pad(capsFilter_, "src"));
        auto interval = std::make_unique<GstClockTime>(GstClockTime(*spec.flashMs) * GST_MSECOND);
        gst_pad_add_probe(raw.get(), GST_PAD_PROBE_TYPE_BUFFER, &Flash, interval.release(),
                          [](gpointer data) {
                              std::unique_ptr<GstClockTime> owned(static_cast<GstClockTime*>(data));
                          });
    }
    GstElement* last = capsFilter_;
    if (jpeg) {
        GstElement* encoder = AddElement("jpegenc");
        gst_element_link(capsFilter_, encoder);
        last = encoder;
    }
    AddOutput(last);
    GstPadPtr out(gst_element_get_static_pad(last, "src"));
    if (spec.failAfter) {
        // The probe owns its count of the frames a failing test camera still delivers.
        auto framesLeft = std::make_unique<std::atomic<int>>(*spec.failAfter);
        gst_pad_add_probe(
            out.get(), GST_PAD_PROBE_TYPE_BUFFER, &GstCaptureFilter::CountFrame,
            framesLeft.release(), [](gpointer data) {
                std::unique_ptr<std::atomic<int>> owned(static_cast<std::atomic<int>*>(data));
            });
    }
}

void GstCaptureFilter::BuildDevice(const VideoDevice& device) {
    devicePath_ = device.path;
    identity_ = device.identity;
    RecallSettings();
    GstCapsPtr caps(gst_device_get_caps(device.device.get()));
    formats_ = CaptureFormatCaps::List(caps.get());
    if (!formats_.empty()) {
        const CaptureFormat& best = CaptureFormat::ChooseDefault(formats_);
        defaultIndex_ = static_cast<size_t>(&best - formats_.data());
        TakeRememberedFormat();
    }

    source_ = gst_device_create_element(device.device.get(), nullptr);
    if (!source_)
        throw RaisedError::FromHResult(hr::E_FAIL, Name(),
                                       QStringLiteral("The camera cannot be opened."));
    gst_bin_add(GST_BIN(Bin()), source_);
    if (device.source == VideoDevice::Source::PipeWire) {
        // A source handed a connection of its own (by a sandbox's portal) does not talk
        // to the daemon found by its socket.
        gint fd = -1;
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(source_), "fd"))
            g_object_get(source_, "fd", &fd, nullptr);
        throughPipeWireDaemon_ = fd < 0;
    }
    capsFilter_ = AddElement("capsfilter");
    gst_element_link(source_, capsFilter_);
    AddOutput(capsFilter_);
    ApplyRememberedControls();
}

void GstCaptureFilter::AddOutput(GstElement* last) {
    // The frames leave through a tee, where a recording of the camera's own stream can
    // join and leave while the camera runs.
    tee_ = AddElement("tee");
    g_object_set(tee_, "allow-not-linked", TRUE, nullptr);
    gst_element_link(last, tee_);
    auto pin = AddPin(QStringLiteral("Capture"), PinDirection::Output);
    GstPadPtr out(gst_element_request_pad_simple(tee_, "src_%u"));
    SetTarget(*pin, out.get());
}

void GstCaptureFilter::RecallSettings() {
    remembered_ = settings_ ? settings_->SettingsOf(Memory()) : CameraSettingsStore::Entry{};
}

bool GstCaptureFilter::Remember(const std::function<void(CameraSettingsStore::Entry&)>& change,
                                QString& error) {
    return !settings_ || settings_->ChangeSettings(Memory(), change, error);
}

void GstCaptureFilter::TakeRememberedFormat() {
    // A format the camera no longer offers is passed over without a word.
    if (!remembered_.format) return;
    const auto at = std::find(formats_.begin(), formats_.end(), *remembered_.format);
    if (at != formats_.end()) defaultIndex_ = static_cast<size_t>(at - formats_.begin());
}

void GstCaptureFilter::ApplyRememberedControls() {
    const std::map<uint32_t, int32_t>& values = remembered_.controls;
    if (values.empty() || devicePath_.isEmpty()) return;
    V4l2Controls controls(devicePath_);
    if (!controls.IsOpen()) return;
    // In the device's order, so an automatic control is set before its manual partner (a
    // control inactive when listed may be active by the time its turn comes); a value the
    // device refuses is skipped.
    for (const V4l2Controls::Control& control : controls.List()) {
        const auto value = values.find(control.id);
        const bool locked = control.flags & (V4L2_CTRL_FLAG_READ_ONLY | V4L2_CTRL_FLAG_GRABBED);
        if (value != values.end() && !locked) controls.Set(control.id, value->second);
    }
}

QString GstCaptureFilter::StallReason() const {
    return throughPipeWireDaemon_ && PipeWireDaemon::Gone() ? DeviceFailureReason::Disconnected()
                                                            : DeviceFailureReason::Stalled();
}

QString GstCaptureFilter::DefaultPattern() const {
    return testCamera_ ? testCamera_->pattern : QString();
}

const CaptureFormat& GstCaptureFilter::CurrentFormat() const {
    if (chosen_) return *chosen_;
    if (formats_.empty())
        throw RaisedError::FromHResult(hr::VFW_E_NO_ACCEPTABLE_TYPES, Name(),
                                       QStringLiteral("The camera reports no usable format."));
    return formats_[defaultIndex_];
}

void GstCaptureFilter::ChooseFormat(const CaptureFormat& format) {
    chosen_ = format;
}

QString GstCaptureFilter::Pattern() const {
    if (!testCamera_) return {};
    gint value = 0;
    g_object_get(source_, "pattern", &value, nullptr);
    GParamSpec* spec = g_object_class_find_property(G_OBJECT_GET_CLASS(source_), "pattern");
    GEnumValue* entry = g_enum_get_value(G_PARAM_SPEC_ENUM(spec)->enum_class, value);
    return entry ? QString::fromUtf8(entry->value_nick) : QString();
}

void GstCaptureFilter::SetPattern(const QString& nick) {
    if (testCamera_)
        gst_util_set_object_arg(G_OBJECT(source_), "pattern", nick.toUtf8().constData());
}

GstCapsPtr GstCaptureFilter::OfferedCaps(const GstPin&) {
    return CaptureFormatCaps::Of(CurrentFormat());
}

void GstCaptureFilter::OnConnected(GstPin&, const GstCaps* caps) {
    // Pin the negotiated format, so the device delivers exactly that; an MJPEG test
    // camera's source makes raw frames of that size for its encoder.
    GstCapsPtr pinned(gst_caps_copy(caps));
    if (testCamera_ && testCamera_->format == TestCameraSpec::Format::Mjpeg) {
        GstStructure* s = gst_caps_get_structure(pinned.get(), 0);
        gst_structure_set_name(s, "video/x-raw");
        gst_structure_set(s, "format", G_TYPE_STRING, "I420", nullptr);
    }
    g_object_set(capsFilter_, "caps", pinned.get(), nullptr);
}

GstPadProbeReturn GstCaptureFilter::CountFrame(GstPad* pad, GstPadProbeInfo* info,
                                               gpointer framesLeft) {
    // Runs on the streaming thread. After the set number of frames the camera fails
    // as an unplugged one does: an error on the bus, and no more pictures. Started
    // again (its first buffer is marked as a discontinuity) it fails at once.
    auto& count = *static_cast<std::atomic<int>*>(framesLeft);
    const int left = count.fetch_sub(1);
    if (left > 0) return GST_PAD_PROBE_OK;
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (left == 0 || (buffer && GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DISCONT))) {
        GstElementPtr element(gst_pad_get_parent_element(pad));
        if (element) {
            GST_ELEMENT_ERROR(element.get(), RESOURCE, READ,
                              ("The camera stopped delivering pictures."),
                              ("test camera set to fail after its frame count"));
        }
    }
    count = -1;  // keeps the count from running down any further
    return GST_PAD_PROBE_DROP;
}

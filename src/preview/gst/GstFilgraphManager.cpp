#include "GstFilgraphManager.h"

#include <QMetaObject>
#include <algorithm>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "GstCaptureFilter.h"
#include "GstDecompressorFilter.h"
#include "GstMediaServices.h"
#include "GstRecorder.h"
#include "GstRegFilter.h"
#include "GstRendererFilter.h"
#include "GstVideoDevices.h"
#include "StreamErrorReason.h"
#include "common/RaisedError.h"
#include "preview/v4l2/DeviceFailureReason.h"

namespace {

int32_t GraphStateOf(GstState state) {
    switch (state) {
        case GST_STATE_PLAYING:
            return State_Running;
        case GST_STATE_PAUSED:
            return State_Paused;
        default:
            return State_Stopped;
    }
}

// The 40-byte BITMAPINFOHEADER of a bottom-up 32-bit DIB without colour table.
void WriteDibHeader(uint8_t* out, int32_t width, int32_t height) {
    auto put32 = [&](size_t at, int32_t v) { std::memcpy(out + at, &v, 4); };
    auto put16 = [&](size_t at, int16_t v) { std::memcpy(out + at, &v, 2); };
    std::memset(out, 0, 40);
    put32(0, 40);                   // biSize
    put32(4, width);                // biWidth
    put32(8, height);               // biHeight: positive, rows bottom-up
    put16(12, 1);                   // biPlanes
    put16(14, 32);                  // biBitCount
    put32(16, 0);                   // biCompression: BI_RGB
    put32(20, width * height * 4);  // biSizeImage
}

}  // namespace

GstFilgraphManager::GstFilgraphManager(std::vector<TestCameraSpec> testCameras,
                                       MediaWindowsPtr windows,
                                       CameraSettingsStorePtr cameraSettings)
    : testCameras_(std::move(testCameras)),
      windows_(std::move(windows)),
      cameraSettings_(std::move(cameraSettings)) {
    GstMediaServices::InitGStreamer();
    pipeline_ = RefObject(gst_pipeline_new(nullptr));
    bus_.reset(gst_pipeline_get_bus(GST_PIPELINE(pipeline_.get())));
    // The first failure of a run reaches the host once, unless the graph was stopped
    // before the signal is delivered.
    failure_->SetNotifier([this](const QString& reason, uint64_t run) {
        PostDeviceFailed(hr::E_FAIL, reason,
                         [failure = failure_, run] { return !failure->IsCurrentRun(run); });
    });
    // A failure of the recording branch ends the recording, not the camera.
    recordingFailure_->SetNotifier([this](const QString&, uint64_t) {
        QMetaObject::invokeMethod(
            this,
            [self = QPointer<GstFilgraphManager>(this)] {
                if (self) self->EndFailedRecording();
            },
            Qt::QueuedConnection);
    });
    // The bus handler holds the failure records; the bus lets go of them with the handler.
    auto handlerData = std::make_unique<BusRoutes>(BusRoutes{failure_, recordingFailure_});
    gst_bus_set_sync_handler(
        bus_.get(), &GstFilgraphManager::OnBusMessage, handlerData.release(),
        [](gpointer data) { std::unique_ptr<BusRoutes> owned(static_cast<BusRoutes*>(data)); });
    watchTimer_ = new QTimer(this);
    watchTimer_->setInterval(kWatchInterval);
    connect(watchTimer_, &QTimer::timeout, this, &GstFilgraphManager::WatchFrames);
}

GstFilgraphManager::~GstFilgraphManager() {
    // Failures reported from now on (the streaming threads are still running) no
    // longer reach this graph.
    failure_->SetNotifier({});
    recordingFailure_->SetNotifier({});
    // A recording's file is finished before the camera goes.
    StopRecording();
    // Stopping joins the streaming threads; only then can the bus handler go.
    gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
    gst_bus_set_sync_handler(bus_.get(), nullptr, nullptr, nullptr);
    gst_bus_set_flushing(bus_.get(), TRUE);
    window_.reset();
}

// ---- registered filters, filters and pins ----

std::vector<RegFilterInfoPtr> GstFilgraphManager::RegFilterCollection() {
    std::vector<RegFilterInfoPtr> list;
    QPointer<GstFilgraphManager> self(this);
    auto graph = [self](const QString& name) {
        if (!self)
            throw RaisedError::FromHResult(hr::VFW_E_NOT_IN_GRAPH, name,
                                           QStringLiteral("The graph is gone."));
        return self.data();
    };
    for (const VideoDevice& device : GstVideoDevices::List()) {
        list.push_back(std::make_shared<GstRegFilter>(device.name, [graph, device] {
            GstFilgraphManager* g = graph(device.name);
            auto filter = GstCaptureFilter::ForDevice(g, device);
            g->AddFilter(filter);
            return FilterInfoPtr(filter);
        }));
    }
    for (const TestCameraSpec& spec : testCameras_) {
        list.push_back(std::make_shared<GstRegFilter>(spec.name, [graph, spec] {
            GstFilgraphManager* g = graph(spec.name);
            auto filter = GstCaptureFilter::ForTestCamera(g, spec);
            g->AddFilter(filter);
            return FilterInfoPtr(filter);
        }));
    }
    list.push_back(std::make_shared<GstRegFilter>(QStringLiteral("AVI Decompressor"), [graph] {
        GstFilgraphManager* g = graph(QStringLiteral("AVI Decompressor"));
        auto filter = GstDecompressorFilter::Create(g);
        g->AddFilter(filter);
        return FilterInfoPtr(filter);
    }));
    list.push_back(std::make_shared<GstRegFilter>(QStringLiteral("Video Renderer"), [graph] {
        GstFilgraphManager* g = graph(QStringLiteral("Video Renderer"));
        auto filter = GstRendererFilter::Create(g);
        g->AddFilter(filter);
        return FilterInfoPtr(filter);
    }));
    return list;
}

void GstFilgraphManager::AddFilter(const std::shared_ptr<GstFilterBase>& filter) {
    gst_bin_add(GST_BIN(pipeline_.get()), filter->Bin());
    filters_.push_back(filter);
    UpdateIdleFilter(*filter);
    if (auto renderer = std::dynamic_pointer_cast<GstRendererFilter>(filter);
        renderer && !renderer_) {
        renderer_ = renderer;
        renderer_->SetMirrored(mirrored_);
        if (window_) window_->SetFrames(renderer_->Pictures());
        // The overlay shows in both windows' pictures, each stream with its own painter.
        if (windows_) {
            renderer_->Pictures()->SetOverlay(overlay_, windows_->CreateOverlayPainter());
            renderer_->SecondPictures()->SetOverlay(overlay_, windows_->CreateOverlayPainter());
        }
    }
}

void GstFilgraphManager::ConnectPins(GstPin& a, GstPin& b) {
    const QString source = QStringLiteral("IPinInfo.Connect");
    GstPin* out = &a;
    GstPin* in = &b;
    if (a.Direction() == PinDirection::Input && b.Direction() == PinDirection::Output)
        std::swap(out, in);
    if (out->Direction() != PinDirection::Output || in->Direction() != PinDirection::Input)
        throw RaisedError::FromHResult(hr::VFW_E_CANNOT_CONNECT, source,
                                       QStringLiteral("Both pins have the same direction."));
    auto outFilter = out->Filter();
    auto inFilter = in->Filter();
    if (!outFilter || !inFilter || outFilter->Graph() != this || inFilter->Graph() != this)
        throw RaisedError::FromHResult(hr::VFW_E_NOT_IN_GRAPH, source);
    if (outFilter == inFilter)
        throw RaisedError::FromHResult(hr::VFW_E_CANNOT_CONNECT, source,
                                       QStringLiteral("A filter cannot be joined to itself."));
    if (out->IsConnected() || in->IsConnected())
        throw RaisedError::FromHResult(hr::VFW_E_ALREADY_CONNECTED, source);
    RequireStopped(source);

    GstCapsPtr offered = outFilter->OfferedCaps(*out);
    GstCapsPtr accepted = inFilter->AcceptedCaps(*in);
    GstCapsPtr common(gst_caps_intersect(offered.get(), accepted.get()));
    if (!common || gst_caps_is_empty(common.get()))
        throw RaisedError::FromHResult(
            hr::VFW_E_NO_ACCEPTABLE_TYPES, source,
            QStringLiteral("\"%1\" cannot take what \"%2\" gives.").arg(in->Name(), out->Name()));
    common.reset(gst_caps_fixate(common.release()));

    outFilter->OnConnected(*out, common.get());
    inFilter->OnConnected(*in, common.get());
    if (GST_PAD_LINK_FAILED(gst_pad_link_full(out->Pad(), in->Pad(), GST_PAD_LINK_CHECK_NOTHING))) {
        outFilter->OnDisconnected(*out);
        inFilter->OnDisconnected(*in);
        throw RaisedError::FromHResult(hr::VFW_E_CANNOT_CONNECT, source);
    }
    out->SetConnection(in->shared_from_this(), common.get());
    in->SetConnection(out->shared_from_this(), common.get());
    UpdateIdleFilter(*outFilter);
    UpdateIdleFilter(*inFilter);

    // Outputs of the receiving filter that are joined already now carry what follows
    // from the new input.
    for (const auto& pin : inFilter->PinList()) {
        if (pin->Direction() == PinDirection::Output && pin->IsConnected()) Renegotiate(*pin);
    }
}

void GstFilgraphManager::Renegotiate(GstPin& output) {
    auto peer = output.Peer();
    auto filter = output.Filter();
    auto peerFilter = peer ? peer->Filter() : nullptr;
    if (!peer || !filter || !peerFilter) return;
    GstCapsPtr offered = filter->OfferedCaps(output);
    GstCapsPtr accepted = peerFilter->AcceptedCaps(*peer);
    GstCapsPtr common(gst_caps_intersect(offered.get(), accepted.get()));
    if (!common || gst_caps_is_empty(common.get())) {
        DisconnectPin(output);
        return;
    }
    common.reset(gst_caps_fixate(common.release()));
    peerFilter->OnConnected(*peer, common.get());
    output.SetConnection(peer, common.get());
    peer->SetConnection(output.shared_from_this(), common.get());
    for (const auto& pin : peerFilter->PinList()) {
        if (pin->Direction() == PinDirection::Output && pin->IsConnected()) Renegotiate(*pin);
    }
}

void GstFilgraphManager::DisconnectPin(GstPin& pin) {
    if (!pin.IsConnected()) return;
    RequireStopped(QStringLiteral("IPinInfo.Disconnect"));
    auto peer = pin.Peer();
    GstPin* out = pin.Direction() == PinDirection::Output ? &pin : peer.get();
    GstPin* in = pin.Direction() == PinDirection::Output ? peer.get() : &pin;
    gst_pad_unlink(out->Pad(), in->Pad());
    out->ClearConnection();
    in->ClearConnection();
    if (auto filter = out->Filter()) {
        filter->OnDisconnected(*out);
        UpdateIdleFilter(*filter);
    }
    if (auto filter = in->Filter()) {
        filter->OnDisconnected(*in);
        UpdateIdleFilter(*filter);
    }
}

void GstFilgraphManager::UpdateIdleFilter(GstFilterBase& filter) {
    // A filter with a pin left open takes no part in running the graph, as a
    // capture device whose pin is not connected delivers nothing. Its bin is kept
    // stopped; a stream pushed into it ends quietly rather than with an error.
    const auto& pins = filter.PinList();
    const bool idle =
        std::any_of(pins.begin(), pins.end(), [](const auto& pin) { return !pin->IsConnected(); });
    GstElement* bin = filter.Bin();
    if (idle) {
        gst_element_set_locked_state(bin, TRUE);
        gst_element_set_state(bin, GST_STATE_NULL);
    } else if (gst_element_is_locked_state(bin)) {
        gst_element_set_locked_state(bin, FALSE);
        gst_element_sync_state_with_parent(bin);
    }
}

void GstFilgraphManager::RequireStopped(const QString& source) const {
    GstState current = GST_STATE_NULL;
    GstState pending = GST_STATE_VOID_PENDING;
    gst_element_get_state(pipeline_.get(), &current, &pending, 0);
    if (current > GST_STATE_READY || pending > GST_STATE_READY)
        throw RaisedError::FromHResult(hr::VFW_E_WRONG_STATE, source,
                                       QStringLiteral("The graph must be stopped first."));
}

// ---- states ----

namespace {
const QString kCannotReachState = QStringLiteral("The graph cannot reach the state asked for.");
// How long a failed state change waits for the error message on its way to the bus.
constexpr std::chrono::milliseconds kErrorOnItsWay{250};
const QString kNoPicture = QStringLiteral("The camera delivered no picture.");
}  // namespace

namespace {

// Whether `object` is the recording branch's bin or inside it.
bool InRecording(GstObject* object) {
    GstObjectPtr at(object ? static_cast<GstObject*>(gst_object_ref(object)) : nullptr);
    while (at) {
        GCharPtr name(gst_object_get_name(at.get()));
        if (name && std::strcmp(name.get(), GstRecorder::kBinName) == 0) return true;
        at.reset(gst_object_get_parent(at.get()));
    }
    return false;
}

}  // namespace

GstBusSyncReply GstFilgraphManager::OnBusMessage(GstBus*, GstMessage* message, gpointer routes) {
    // Any thread. The handler's data holds its own references to the failure records.
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        GError* error = nullptr;
        gchar* debug = nullptr;
        gst_message_parse_error(message, &error, &debug);
        GErrorPtr errorOwner(error);
        GCharPtr debugOwner(debug);
        const auto& to = *static_cast<BusRoutes*>(routes);
        // A device's reason names what happened to it where it tells; asked once a run.
        if (InRecording(GST_MESSAGE_SRC(message)))
            to.recording->Fail(GstRecorder::ReasonOf(error, debug));
        else if (!to.device->Failed())
            to.device->Fail(StreamErrorReason::ForError(
                error, StreamErrorReason::DevicePathOf(GST_MESSAGE_SRC(message))));
    }
    // Nobody reads the bus, so every message ends here. A handler that drops a message
    // owns it: a message left unreferenced keeps its source, and through it the whole
    // pipeline with its threads and descriptors, alive for ever.
    gst_message_unref(message);
    return GST_BUS_DROP;
}

void GstFilgraphManager::Fail(const QString& reason) {
    failure_->Fail(reason);
}

void GstFilgraphManager::RaiseFailure(const QString& source, const QString& reason) {
    // A state change can fail before its error message reaches the graph's bus: an
    // element's error wakes the waiting caller as soon as the bin it sits in hears it,
    // while the message still goes up through the outer bins on the streaming thread.
    // That message names what happened (the camera is in use), so it is waited for a
    // little.
    if (!failure_->Failed()) failure_->WaitFailed(kErrorOnItsWay);
    // A failure first seen here (a state change that failed with no error message) is
    // signalled like one from the bus: the caller may not be the host. The camera's
    // device is asked first, so that an unplug racing the state change is named as such.
    QString deviceReason;
    if (!failure_->Failed()) {
        for (const auto& filter : filters_) {
            const auto capture = std::dynamic_pointer_cast<GstCaptureFilter>(filter);
            if (capture && !capture->DevicePath().isEmpty())
                deviceReason = DeviceFailureReason::OfDevice(capture->DevicePath(), false);
        }
    }
    const QString first = failure_->Fail(deviceReason.isEmpty() ? reason : deviceReason);
    watchdog_.Stop();
    throw RaisedError::FromHResult(hr::E_FAIL, source, first);
}

void GstFilgraphManager::SetTimeouts(std::chrono::milliseconds start,
                                     std::chrono::milliseconds firstFrame) {
    watchdog_.SetStartBound(start);
    firstFrameTimeout_ = firstFrame;
}

void GstFilgraphManager::Run() {
    const QString source = QStringLiteral("IMediaControl.Run");
    if (failure_->Failed()) RaiseFailure(source, kCannotReachState);
    const GstStateChangeReturn result = gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING);
    if (result == GST_STATE_CHANGE_FAILURE) RaiseFailure(source, kCannotReachState);
    // Only the renderer counts pictures: a graph without one is not watched. The timer
    // notices a camera that stops delivering even while nobody asks the graph anything.
    if (!renderer_) return;
    watchdog_.Start(StartWatchdog::Clock::now(), FramesRendered());
    watchTimer_->start();
}

void GstFilgraphManager::WatchFrames() {
    if (failure_->Failed()) watchdog_.Stop();
    if (!watchdog_.Watching()) {
        watchTimer_->stop();
        return;
    }
    const StartWatchdog::Verdict verdict =
        watchdog_.Check(StartWatchdog::Clock::now(), FramesRendered());
    if (verdict == StartWatchdog::Verdict::Fine) return;
    watchTimer_->stop();
    Fail(verdict == StartWatchdog::Verdict::Stalled ? StallReason() : kNoPicture);
}

QString GstFilgraphManager::StallReason() const {
    for (const auto& filter : filters_) {
        if (const auto capture = std::dynamic_pointer_cast<GstCaptureFilter>(filter))
            return capture->StallReason();
    }
    return DeviceFailureReason::Stalled();
}

void GstFilgraphManager::Pause() {
    watchTimer_->stop();
    watchdog_.Stop();
    const QString source = QStringLiteral("IMediaControl.Pause");
    if (failure_->Failed()) RaiseFailure(source, kCannotReachState);
    if (gst_element_set_state(pipeline_.get(), GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE)
        RaiseFailure(source, kCannotReachState);
}

void GstFilgraphManager::Stop() {
    watchTimer_->stop();
    watchdog_.Stop();
    // A recording's file is finished before the camera stops.
    StopRecording();
    gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
    if (renderer_) renderer_->ClearFrames();
    // A failure queued before the stop is stale now.
    failure_->Reset();
    // The camera adjusts its picture again when it is started again.
    settle_.Reset();
    settled_ = false;
}

HRESULT GstFilgraphManager::GetState(int32_t timeoutMs, int32_t& state) {
    const QString source = QStringLiteral("IMediaControl.GetState");
    if (failure_->Failed()) RaiseFailure(source, kCannotReachState);
    const auto wait = timeoutMs < 0 ? watchdog_.StartBound() : std::chrono::milliseconds(timeoutMs);
    GstState current = GST_STATE_NULL;
    GstState pending = GST_STATE_VOID_PENDING;
    GstStateChangeReturn result = gst_element_get_state(
        pipeline_.get(), &current, &pending, static_cast<GstClockTime>(wait.count()) * GST_MSECOND);
    if (result == GST_STATE_CHANGE_FAILURE && !failure_->Failed() && EndFailedRecording())
        result = gst_element_get_state(pipeline_.get(), &current, &pending, 0);
    if (failure_->Failed() || result == GST_STATE_CHANGE_FAILURE)
        RaiseFailure(source, kCannotReachState);
    // A caller that only polls the state (no event loop runs the watchdog's timer) hears
    // the watchdog's verdict here.
    WatchFrames();
    if (failure_->Failed()) RaiseFailure(source, kCannotReachState);
    if (result != GST_STATE_CHANGE_ASYNC) {
        state = GraphStateOf(current);
        return hr::S_OK;
    }
    const GstState target = pending != GST_STATE_VOID_PENDING ? pending : current;
    state = GraphStateOf(target);
    return hr::VFW_S_STATE_INTERMEDIATE;
}

// ---- video ----

GstRendererFilter& GstFilgraphManager::Renderer(const QString& source) const {
    if (!renderer_)
        throw RaisedError::FromHResult(hr::E_NOINTERFACE, source,
                                       QStringLiteral("The graph has no video renderer."));
    return *renderer_;
}

std::shared_ptr<WindowFrames> GstFilgraphManager::SecondPictures() const {
    return renderer_ ? renderer_->SecondPictures() : nullptr;
}

void GstFilgraphManager::SetMirrored(bool mirrored) {
    mirrored_ = mirrored;
    if (renderer_) renderer_->SetMirrored(mirrored);
}

int32_t GstFilgraphManager::VideoWidth() {
    GstRendererFilter& renderer = Renderer(QStringLiteral("IBasicVideo2.VideoWidth"));
    if (!renderer.IsConnected())
        throw RaisedError::FromHResult(hr::VFW_E_NOT_CONNECTED,
                                       QStringLiteral("IBasicVideo2.VideoWidth"));
    return renderer.VideoWidth();
}

int32_t GstFilgraphManager::VideoHeight() {
    GstRendererFilter& renderer = Renderer(QStringLiteral("IBasicVideo2.VideoHeight"));
    if (!renderer.IsConnected())
        throw RaisedError::FromHResult(hr::VFW_E_NOT_CONNECTED,
                                       QStringLiteral("IBasicVideo2.VideoHeight"));
    return renderer.VideoHeight();
}

GstFilgraphManager::ImageSize GstFilgraphManager::ImageGeometry(const QString& source) {
    GstRendererFilter& renderer = Renderer(source);
    if (!renderer.IsConnected()) throw RaisedError::FromHResult(hr::VFW_E_NOT_CONNECTED, source);
    const int32_t width = renderer.VideoWidth();
    const int32_t height = renderer.VideoHeight();
    // The bitmap's header, then its 32-bit pixels.
    return {width, height, 40 + int64_t{width} * height * 4};
}

void GstFilgraphManager::GetCurrentImage(int32_t& size, int32_t* buffer) {
    const QString source = QStringLiteral("IBasicVideo2.GetCurrentImage");
    GstRendererFilter& renderer = Renderer(source);
    const auto [width, height, needed] = ImageGeometry(source);
    if (needed > std::numeric_limits<int32_t>::max())
        throw RaisedError::FromHResult(hr::E_OUTOFMEMORY, source);
    if (!buffer) {  // a size query
        size = static_cast<int32_t>(needed);
        return;
    }
    if (size < needed)
        throw RaisedError::FromHResult(
            hr::E_OUTOFMEMORY, source,
            QStringLiteral("The buffer holds %1 bytes; the image needs %2.").arg(size).arg(needed));
    if (failure_->Failed()) RaiseFailure(source, kCannotReachState);

    // Right after Run the first frame may still be on its way.
    GstState current = GST_STATE_NULL;
    GstState pending = GST_STATE_VOID_PENDING;
    gst_element_get_state(pipeline_.get(), &current, &pending, 0);
    const bool starting = current == GST_STATE_PLAYING || pending == GST_STATE_PLAYING;
    GstSamplePtr sample =
        renderer.Frames()->WaitFor(starting ? firstFrameTimeout_ : std::chrono::milliseconds(0));
    if (!sample) {
        if (failure_->Failed()) RaiseFailure(source, kCannotReachState);
        throw RaisedError::FromHResult(starting ? hr::VFW_E_TIMEOUT : hr::VFW_E_WRONG_STATE, source,
                                       QStringLiteral("No frame has arrived."));
    }

    WriteImage(sample.get(), width, height, buffer, source);
    size = static_cast<int32_t>(needed);
}

GstSamplePtr GstFilgraphManager::LatestSample() const {
    return renderer_ ? renderer_->Frames()->Get() : nullptr;
}

void GstFilgraphManager::GetImageOfSample(GstSample* sample, int32_t& size, int32_t* buffer) {
    const QString source = QStringLiteral("IBasicVideo2.GetCurrentImage");
    const auto [width, height, needed] = ImageGeometry(source);
    if (!sample || !buffer || size < needed)
        throw RaisedError::FromHResult(hr::E_INVALIDARG, source);
    WriteImage(sample, width, height, buffer, source);
    size = static_cast<int32_t>(needed);
}

void GstFilgraphManager::WriteImage(GstSample* sample, int32_t width, int32_t height,
                                    int32_t* buffer, const QString& source) {
    auto* bytes = reinterpret_cast<uint8_t*>(buffer);
    uint8_t* pixels = bytes + 40;
    const int stride = width * 4;
    // A DIB with a positive height is stored bottom-up: the converter writes the top row
    // last in the buffer and goes upwards, in its one pass over the frame.
    uint8_t* topRow = pixels + static_cast<size_t>(height - 1) * stride;
    if (!imageConverter_.Convert(sample, width, height, topRow, -stride))
        throw RaisedError::FromHResult(hr::E_FAIL, source,
                                       QStringLiteral("The frame cannot be converted."));
    WriteDibHeader(bytes, width, height);
}

void GstFilgraphManager::PrepareCurrentImage() {
    if (!renderer_ || !renderer_->Caps()) return;
    // A small frame of the same format through a converter of the same kind: the code
    // for each step of the conversion is made then, once for the process.
    constexpr int kWidth = 16;
    constexpr int kHeight = 2;
    GstCapsPtr caps(gst_caps_copy(renderer_->Caps()));
    gst_caps_set_simple(caps.get(), "width", G_TYPE_INT, kWidth, "height", G_TYPE_INT, kHeight,
                        nullptr);
    GstVideoInfo info;
    if (!gst_video_info_from_caps(&info, caps.get())) return;
    GstBufferPtr buffer(gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&info), nullptr));
    if (!buffer) return;
    gst_buffer_memset(buffer.get(), 0, 0x80, GST_VIDEO_INFO_SIZE(&info));
    GstSamplePtr sample(gst_sample_new(buffer.get(), caps.get(), nullptr, nullptr));
    std::vector<uint8_t> image(kWidth * kHeight * 4);
    FrameConverter(false, FrameConverter::Route::Libyuv)
        .Convert(sample.get(), kWidth, kHeight, image.data(), kWidth * 4);
}

uint64_t GstFilgraphManager::FramesRendered() const {
    return renderer_ ? renderer_->Frames()->Count() : 0;
}

uint64_t GstFilgraphManager::WaitForFramesRendered(uint64_t count,
                                                   std::chrono::milliseconds timeout) const {
    if (!renderer_) {
        std::this_thread::sleep_for(timeout);
        return 0;
    }
    return renderer_->Frames()->WaitForCount(count, timeout);
}

static_assert(ISettledPicture::kLimit == ExposureSettle::kLimit,
              "the window's photos and --snap wait as long for a settled picture");

bool GstFilgraphManager::PictureSettled() {
    if (settled_) return true;
    const uint64_t frames = FramesRendered();
    if (frames == settleMeasured_) return false;
    settleMeasured_ = frames;
    const GstSamplePtr latest = LatestSample();
    if (!latest) return false;
    const std::optional<ExposureSettle::Levels> levels = settle_.Measure(latest.get());
    settled_ = !levels || settle_.Add(*levels);
    return settled_;
}

void GstFilgraphManager::StopAfterFrames(uint64_t count) {
    if (renderer_) renderer_->Frames()->StopAfter(count);
}

// ---- video window ----

GraphWindow& GstFilgraphManager::Window(const QString& source) {
    GstRendererFilter& renderer = Renderer(source);
    if (!window_ || !window_->Exists()) {
        if (!windows_)
            throw RaisedError::FromHResult(hr::E_NOINTERFACE, source,
                                           QStringLiteral("The graph has no video window."));
        if (width_ <= 0 || height_ <= 0) {
            width_ = renderer.IsConnected() ? renderer.VideoWidth() : 320;
            height_ = renderer.IsConnected() ? renderer.VideoHeight() : 240;
        }
        // A window made anew keeps the owner of the one that went, while that is there.
        const WindowHandle owner = window_ ? window_->Owner() : nullptr;
        window_ = windows_->CreateVideoWindow(owner);
        window_->SetFrames(renderer.Pictures());
        window_->SetBorder((style_ & WS_BORDER) != 0);
        ApplyGeometry();
        if (fullScreen_ && !owner) window_->SetFullScreen(true);
        window_->SetVisible(visible_);
    }
    return *window_;
}

void GstFilgraphManager::ApplyGeometry() {
    if (window_) window_->SetGeometry(left_, top_, std::max(0, width_), std::max(0, height_));
}

bool GstFilgraphManager::FullScreenMode() {
    Window(QStringLiteral("IVideoWindow.FullScreenMode"));
    return fullScreen_;
}

void GstFilgraphManager::SetFullScreenMode(bool on) {
    GraphWindow& window = Window(QStringLiteral("IVideoWindow.FullScreenMode"));
    fullScreen_ = on;
    // Only a window without owner can cover the screen.
    if (!window.Owner()) window.SetFullScreen(on);
}

int32_t GstFilgraphManager::Left() {
    Window(QStringLiteral("IVideoWindow.Left"));
    return left_;
}

void GstFilgraphManager::SetLeft(int32_t pixels) {
    Window(QStringLiteral("IVideoWindow.Left"));
    left_ = pixels;
    ApplyGeometry();
}

int32_t GstFilgraphManager::Top() {
    Window(QStringLiteral("IVideoWindow.Top"));
    return top_;
}

void GstFilgraphManager::SetTop(int32_t pixels) {
    Window(QStringLiteral("IVideoWindow.Top"));
    top_ = pixels;
    ApplyGeometry();
}

int32_t GstFilgraphManager::Width() {
    Window(QStringLiteral("IVideoWindow.Width"));
    return width_;
}

void GstFilgraphManager::SetWidth(int32_t pixels) {
    Window(QStringLiteral("IVideoWindow.Width"));
    if (pixels < 0)
        throw RaisedError::FromHResult(hr::E_INVALIDARG, QStringLiteral("IVideoWindow.Width"));
    width_ = pixels;
    ApplyGeometry();
}

int32_t GstFilgraphManager::Height() {
    Window(QStringLiteral("IVideoWindow.Height"));
    return height_;
}

void GstFilgraphManager::SetHeight(int32_t pixels) {
    Window(QStringLiteral("IVideoWindow.Height"));
    if (pixels < 0)
        throw RaisedError::FromHResult(hr::E_INVALIDARG, QStringLiteral("IVideoWindow.Height"));
    height_ = pixels;
    ApplyGeometry();
}

int32_t GstFilgraphManager::WindowStyle() {
    Window(QStringLiteral("IVideoWindow.WindowStyle"));
    return style_;
}

void GstFilgraphManager::SetWindowStyle(int32_t style) {
    GraphWindow& window = Window(QStringLiteral("IVideoWindow.WindowStyle"));
    style_ = style;
    window.SetBorder((style & WS_BORDER) != 0);
}

WindowHandle GstFilgraphManager::Owner() {
    return Window(QStringLiteral("IVideoWindow.Owner")).Owner();
}

void GstFilgraphManager::SetOwner(WindowHandle owner) {
    GraphWindow& window = Window(QStringLiteral("IVideoWindow.Owner"));
    window.SetOwner(owner);  // hides the window; shown again below when visible
    if (fullScreen_ && !owner) window.SetFullScreen(true);
    ApplyGeometry();
    window.SetVisible(visible_);
}

bool GstFilgraphManager::Visible() {
    Window(QStringLiteral("IVideoWindow.Visible"));
    return visible_;
}

void GstFilgraphManager::SetVisible(bool visible) {
    GraphWindow& window = Window(QStringLiteral("IVideoWindow.Visible"));
    visible_ = visible;
    window.SetVisible(visible);
}

// ---- recording ----

void GstFilgraphManager::StartRecording(const RecordingOptions& options) {
    const QString source = QStringLiteral("Recording");
    if (recorder_)
        throw RaisedError::FromHResult(hr::VFW_E_WRONG_STATE, source,
                                       QStringLiteral("A recording runs already."));
    GstState current = GST_STATE_NULL;
    GstState pending = GST_STATE_VOID_PENDING;
    gst_element_get_state(pipeline_.get(), &current, &pending, 0);
    const bool running = current == GST_STATE_PLAYING || pending == GST_STATE_PLAYING;
    if (!running || !renderer_ || !renderer_->IsConnected() || failure_->Failed())
        throw RaisedError::FromHResult(hr::VFW_E_WRONG_STATE, source,
                                       QStringLiteral("No camera runs."));
    // The camera's own stream when it is JPEG and that is asked for, else the raw frames
    // the preview shows.
    GstElement* tee = renderer_->Tee();
    const GstCaps* caps = renderer_->Caps();
    if (options.copy) {
        for (const auto& filter : filters_) {
            auto capture = std::dynamic_pointer_cast<GstCaptureFilter>(filter);
            if (!capture || capture->PinList().empty() ||
                !capture->PinList().front()->IsConnected())
                continue;
            const GstCaps* own = capture->PinList().front()->ConnectedCaps();
            if (own && gst_structure_has_name(gst_caps_get_structure(own, 0), "image/jpeg")) {
                tee = capture->Tee();
                caps = own;
            }
        }
    }
    recordingFailure_->Reset();
    recorder_ =
        std::make_unique<GstRecorder>(pipeline_.get(), tee, caps, options, recordingFailure_);
}

std::optional<RecordingResult> GstFilgraphManager::StopRecording() {
    if (!recorder_) return std::nullopt;
    std::unique_ptr<GstRecorder> recorder = std::move(recorder_);
    RecordingResult result =
        recordingFailure_->Failed() ? recorder->Abort() : recorder->Finish(kFinishTimeout);
    recordingFailure_->Reset();
    return result;
}

std::shared_ptr<PictureOverlay> GstFilgraphManager::Overlay() const {
    return overlay_;
}

std::optional<RecordingStatus> GstFilgraphManager::RecordingNow() const {
    if (!recorder_) return std::nullopt;
    RecordingStatus status;
    status.path = recorder_->Path();
    status.copy = recorder_->Copy();
    status.sound = recorder_->Sound();
    status.soundNote = recorder_->SoundNote();
    status.elapsed = recorder_->Elapsed();
    return status;
}

bool GstFilgraphManager::EndFailedRecording() {
    if (!recorder_ || !recordingFailure_->Failed()) return false;
    const QString reason = recordingFailure_->Reason();
    std::unique_ptr<GstRecorder> recorder = std::move(recorder_);
    const RecordingResult result = recorder->Abort();
    recordingFailure_->Reset();
    // The branch's error left the pipeline's last state change marked as failed; the
    // camera runs on, and the pipeline is told so again.
    gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING);
    const QString message =
        QStringLiteral("The recording stopped: \"%1\": %2").arg(result.path, reason);
    lastRecordingFailure_ = message;
    qWarning("%s", qUtf8Printable(message));
    // Told once control is back in the event loop, never inside a call on the graph.
    QMetaObject::invokeMethod(
        this,
        [self = QPointer<GstFilgraphManager>(this), result, message] {
            if (self) Q_EMIT self->RecordingFailed(result, message);
        },
        Qt::QueuedConnection);
    return true;
}

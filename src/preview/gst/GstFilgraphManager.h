#pragma once

#include <gst/gst.h>

#include <QPointer>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "ExposureSettle.h"
#include "FrameConverter.h"
#include "GraphFailure.h"
#include "GstHandles.h"
#include "StartWatchdog.h"
#include "preview/media/CameraSettingsStore.h"
#include "preview/media/FilgraphManager.h"
#include "preview/media/GraphWindow.h"
#include "preview/media/IRecording.h"
#include "preview/media/IRenderedFrames.h"
#include "preview/media/ISettledPicture.h"
#include "preview/media/MediaWindows.h"
#include "preview/media/RecordingOptions.h"
#include "preview/media/TestCameraSpec.h"

class GstFilterBase;
class GstPin;
class GstRecorder;
class GstRendererFilter;

// The filter graph manager over a GstPipeline. Filters are bins in the pipeline; pins
// are their ghost pads, joined with the media type fixed at connection time. Every
// failure of a run (an error posted on the pipeline's bus by an unplugged camera or a
// read error, a state change that fails, a camera that delivers no picture) goes
// through Fail: the first reason is kept and reaches the UI thread through a queued
// signal; from then on GetState raises E_FAIL with that reason, until Stop.
class GstFilgraphManager : public FilgraphManager,
                           public IRenderedFrames,
                           public IRecording,
                           public ISettledPicture {
    Q_OBJECT
  public:
    // How long a started graph may wait for the camera's first picture before the
    // camera counts as failed, and how long GetCurrentImage waits for a first frame.
    static constexpr std::chrono::milliseconds kStartTimeout{10000};
    static constexpr std::chrono::milliseconds kFirstFrameTimeout{3000};
    // How long a running camera may go without a new picture before it counts as
    // failed, and how often that is checked while the graph runs.
    static constexpr std::chrono::milliseconds kStallTimeout{4000};
    static constexpr std::chrono::milliseconds kWatchInterval{250};
    // The video window's style until told otherwise: an overlapped window with its
    // caption, frame and system menu.
    static constexpr int32_t kDefaultWindowStyle = 0x06CF0000;

    // `windows` makes the video window; without it the graph has none, and the calls of
    // its video window raise E_NOINTERFACE. `cameraSettings` is what is remembered of the
    // cameras; without it every camera starts with its defaults.
    explicit GstFilgraphManager(std::vector<TestCameraSpec> testCameras = {},
                                MediaWindowsPtr windows = nullptr,
                                CameraSettingsStorePtr cameraSettings = nullptr);
    ~GstFilgraphManager() override;

    const CameraSettingsStorePtr& CameraSettings() const { return cameraSettings_; }

    // IMediaControl
    std::vector<RegFilterInfoPtr> RegFilterCollection() override;
    void Run() override;
    void Pause() override;
    void Stop() override;
    HRESULT GetState(int32_t timeoutMs, int32_t& state) override;

    // IBasicVideo2
    int32_t VideoWidth() override;
    int32_t VideoHeight() override;
    void GetCurrentImage(int32_t& size, int32_t* buffer) override;

    // IVideoWindow
    bool FullScreenMode() override;
    void SetFullScreenMode(bool on) override;
    int32_t Left() override;
    void SetLeft(int32_t pixels) override;
    int32_t Top() override;
    void SetTop(int32_t pixels) override;
    int32_t Width() override;
    void SetWidth(int32_t pixels) override;
    int32_t Height() override;
    void SetHeight(int32_t pixels) override;
    int32_t WindowStyle() override;
    void SetWindowStyle(int32_t style) override;
    WindowHandle Owner() override;
    void SetOwner(WindowHandle owner) override;
    bool Visible() override;
    void SetVisible(bool visible) override;

    std::shared_ptr<WindowFrames> SecondPictures() const override;
    void SetMirrored(bool mirrored) override;
    std::shared_ptr<PictureOverlay> Overlay() const override;

    // Why the running camera stopped sending pictures (see GstCaptureFilter::StallReason).
    QString StallReason() const;

    // Used by the filters and pins of this graph.
    GstElement* Pipeline() const { return pipeline_.get(); }
    void AddFilter(const std::shared_ptr<GstFilterBase>& filter);
    void ConnectPins(GstPin& a, GstPin& b);
    void DisconnectPin(GstPin& pin);

    // IRenderedFrames. The conversion made ready is generated code, made on first use.
    void PrepareCurrentImage() override;
    uint64_t FramesRendered() const override;
    uint64_t WaitForFramesRendered(uint64_t count,
                                   std::chrono::milliseconds timeout) const override;
    void StopAfterFrames(uint64_t count) override;

    // ISettledPicture: the frames measured since the last Run after a Stop.
    bool PictureSettled() override;

    // The frame on show, held: a command that chooses among successive frames (the one
    // where the picture has settled, or their mean) keeps the one it chose. Null when
    // none has arrived.
    GstSamplePtr LatestSample() const;
    // GetCurrentImage for a frame of this graph's video held by the caller (from
    // LatestSample, or their mean); raises as GetCurrentImage does.
    void GetImageOfSample(GstSample* sample, int32_t& size, int32_t* buffer);

    // The video window (null until used).
    GraphWindow* VideoWindow() const {
        return window_ && window_->Exists() ? window_.get() : nullptr;
    }

    // How long a started graph waits for the first picture before the camera counts
    // as failed, and how long GetCurrentImage waits for a first frame after Run.
    void SetTimeouts(std::chrono::milliseconds start, std::chrono::milliseconds firstFrame);

    // ---- recording, while the camera runs ----

    // The longest a recording's end waits for its file to be finalised.
    static constexpr std::chrono::milliseconds kFinishTimeout{10000};
    // Starts recording the running camera into the new file `options.path` (see
    // GstRecorder); the camera goes on as it is. Raises RaisedError when no camera runs,
    // a recording runs already, or the file or the branch cannot be made.
    void StartRecording(const RecordingOptions& options) override;
    // Ends the recording, finishing its file; nothing when none runs. Stop and the
    // graph's end do this first too.
    std::optional<RecordingResult> StopRecording() override;
    std::optional<RecordingStatus> RecordingNow() const override;
    bool IsRecording() const { return recorder_ != nullptr; }
    // The running recording (null when none runs).
    const GstRecorder* Recorder() const { return recorder_.get(); }
    // Ends a recording whose branch failed (a file that cannot be written), keeping what
    // was written, and signals RecordingFailed; the camera goes on. This happens by
    // itself once control is back in the event loop; a caller without one calls it.
    // False when no recording failed.
    bool EndFailedRecording();
    // What the last recording that failed was told with ("" for none).
    const QString& LastRecordingFailure() const { return lastRecordingFailure_; }

  private:
    static GstBusSyncReply OnBusMessage(GstBus* bus, GstMessage* message, gpointer failure);
    // The one way a failure is recorded: the run's first reason is kept, GetState
    // raises E_FAIL from now on, and DeviceFailed is signalled once.
    void Fail(const QString& reason);
    // Fails with `reason` unless failed already, and raises the first reason.
    [[noreturn]] void RaiseFailure(const QString& source, const QString& reason);
    void RequireStopped(const QString& source) const;
    // Writes `sample` as a packed DIB of `width` x `height` into `buffer`.
    // The renderer's picture size and the bytes GetCurrentImage writes for it; raises
    // when the renderer is not connected.
    struct ImageSize {
        int32_t width;
        int32_t height;
        int64_t needed;
    };
    ImageSize ImageGeometry(const QString& source);
    void WriteImage(GstSample* sample, int32_t width, int32_t height, int32_t* buffer,
                    const QString& source);
    GstRendererFilter& Renderer(const QString& source) const;
    GraphWindow& Window(const QString& source);
    void ApplyGeometry();
    void Renegotiate(GstPin& output);
    void UpdateIdleFilter(GstFilterBase& filter);
    // Asks the start watchdog; a verdict of failure fails the run with its reason.
    void WatchFrames();

    // Where the bus handler tells errors: the camera's, or the recording branch's.
    struct BusRoutes {
        std::shared_ptr<GraphFailure> device;
        std::shared_ptr<GraphFailure> recording;
    };

    std::vector<TestCameraSpec> testCameras_;
    MediaWindowsPtr windows_;
    CameraSettingsStorePtr cameraSettings_;
    GstElementPtr pipeline_;
    GstBusPtr bus_;
    std::vector<std::shared_ptr<GstFilterBase>> filters_;
    std::shared_ptr<GstRendererFilter> renderer_;
    bool mirrored_ = false;  // for the renderer, also one added later
    // GetCurrentImage's pictures, of the frame's own size: libyuv's for YUV frames, one
    // pass of GStreamer's converter for others; each snapshot made the same way.
    FrameConverter imageConverter_{false, FrameConverter::Route::Libyuv};

    // Shared with the bus handler, which may run on any thread.
    std::shared_ptr<GraphFailure> failure_ = std::make_shared<GraphFailure>();
    // Failures of the recording branch, told apart on the bus by where they come from.
    std::shared_ptr<GraphFailure> recordingFailure_ = std::make_shared<GraphFailure>();
    std::unique_ptr<GstRecorder> recorder_;
    // What is drawn over the pictures of the graph's windows.
    std::shared_ptr<PictureOverlay> overlay_ = std::make_shared<PictureOverlay>();
    QString lastRecordingFailure_;
    std::chrono::milliseconds firstFrameTimeout_ = kFirstFrameTimeout;
    // Whether the camera started and keeps delivering (UI thread), asked every
    // kWatchInterval while the graph runs and by GetState.
    StartWatchdog watchdog_{kStartTimeout, kStallTimeout};
    QTimer* watchTimer_ = nullptr;  // a child of this object
    // Whether the picture has settled since the camera started (UI thread).
    ExposureSettle settle_;
    uint64_t settleMeasured_ = 0;  // the frame measured last
    bool settled_ = false;

    // The video window and its properties (kept when the window has to be made anew).
    std::unique_ptr<GraphWindow> window_;
    int32_t left_ = 0;
    int32_t top_ = 0;
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t style_ = kDefaultWindowStyle;
    bool visible_ = false;
    bool fullScreen_ = false;
};

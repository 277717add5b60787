#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>
#include <vector>

#include "MediaScript.h"
#include "preview/media/FilgraphManager.h"
#include "preview/media/IRecording.h"
#include "preview/media/IRenderedFrames.h"
#include "preview/media/ISettledPicture.h"

class ScriptedFilter;

// A filter graph manager that does what its script says and logs every call. Where
// the preview control relies on it, it is as strict as the program's own graph: a
// device failure is signalled later, from the event loop, and is stale once the graph
// was stopped; the current image is there only while the graph runs or is paused.
class ScriptedGraph : public FilgraphManager,
                      public IRenderedFrames,
                      public IRecording,
                      public ISettledPicture {
    Q_OBJECT
  public:
    // The window style a new video window has: an overlapped window with caption,
    // system menu, sizing frame and both boxes, clipping siblings and children.
    static constexpr int32_t kInitialWindowStyle = 0x06CF0000;

    explicit ScriptedGraph(MediaScriptPtr script);
    ~ScriptedGraph() override;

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

    // IRenderedFrames: while the graph runs, each question about the frames finds one
    // more frame rendered (none after the one it was told to stop at).
    uint64_t FramesRendered() const override;
    uint64_t WaitForFramesRendered(uint64_t count,
                                   std::chrono::milliseconds timeout) const override;
    void StopAfterFrames(uint64_t count) override;
    void PrepareCurrentImage() override;

    // IRecording: a recording makes no file; it runs while the graph runs, and Stop
    // finishes it first, as the program's own graph does.
    void StartRecording(const RecordingOptions& options) override;
    std::optional<RecordingResult> StopRecording() override;
    std::optional<RecordingStatus> RecordingNow() const override { return recording_; }

    // ISettledPicture: as the script's unsettledAnswers say, counted from each Run after
    // a Stop; each question is counted ("PictureSettled" is not logged: it is asked often).
    bool PictureSettled() override;
    int SettledQuestions() const { return settledQuestions_; }

    // IVideoWindow
    bool FullScreenMode() override { return fullScreen_; }
    void SetFullScreenMode(bool on) override;
    int32_t Left() override { return left_; }
    void SetLeft(int32_t pixels) override;
    int32_t Top() override { return top_; }
    void SetTop(int32_t pixels) override;
    int32_t Width() override { return width_; }
    void SetWidth(int32_t pixels) override;
    int32_t Height() override { return height_; }
    void SetHeight(int32_t pixels) override;
    int32_t WindowStyle() override;
    void SetWindowStyle(int32_t style) override;
    WindowHandle Owner() override { return owner_.data(); }
    void SetOwner(WindowHandle owner) override;
    bool Visible() override { return visible_; }
    void SetVisible(bool visible) override;

    // For the tests.
    void AddFilter(std::shared_ptr<ScriptedFilter> filter) {
        filters_.push_back(std::move(filter));
    }
    // The filters added to this graph, in the order they were added.
    const std::vector<std::shared_ptr<ScriptedFilter>>& Filters() const { return filters_; }
    // The state Run, Pause or Stop asked for last (0 at first).
    int32_t RequestedState() const { return requested_; }
    // The device fails: from now on (until Stop) GetState raises E_FAIL; DeviceFailed
    // is emitted once control is back in the event loop, unless the graph was stopped.
    void FailDevice(HRESULT status, const QString& message);
    // The running recording fails (a full disk): it ends, and RecordingFailed is emitted
    // once control is back in the event loop.
    void FailRecording(const QString& reason);

  private:
    MediaScriptPtr script_;
    std::vector<std::shared_ptr<ScriptedFilter>> filters_;
    int32_t requested_ = State_Stopped;
    bool deviceFailed_ = false;
    int unsettled_ = 0;  // GetState answers still "change under way" after Run
    uint64_t run_ = 0;   // counts the stops: a failure of an earlier run is stale
    bool fullScreen_ = false;
    int32_t left_ = 0;
    int32_t top_ = 0;
    int32_t width_ = 240;
    int32_t height_ = 180;
    int32_t style_ = kInitialWindowStyle;
    QPointer<QWidget> owner_;
    bool visible_ = false;
    mutable uint64_t framesRendered_ = 0;
    uint64_t lastFrame_ = 0;  // 0: no end
    std::optional<RecordingStatus> recording_;
    int settledQuestions_ = 0;  // since the last Stop
};

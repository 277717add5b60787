#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "common/HResult.h"
#include "preview/media/DeviceEnumerator.h"
#include "preview/media/IPinInfo.h"

// What the scripted media services do: the registered filters and their pins, the
// devices, the video size, the image on show, the answers GetState gives, the calls
// that fail, and the log of every call made, in order.
//
// Log entries (also the keys for FailOn):
//   "CreateFilgraphManager", "RegFilterCollection", "Filter <registered name>",
//   "Pins <filter name>", "Connect <pin>-><pin>", "Disconnect <pin>",
//   "Run", "Pause", "Stop", "GetState <timeout>", "VideoWidth", "VideoHeight",
//   "GetCurrentImage <size>", "FullScreenMode=<false|true>", "Left=<n>", "Top=<n>",
//   "Width=<n>", "Height=<n>", "WindowStyle=0x<hex>", "Owner=<object name|0>",
//   "Visible=<false|true>", "FilterPropertyPages.Show <filter>",
//   "PinPropertyPages.Show <pin>", "CreateClassEnumerator <category>",
//   "StartRecording <file>", "StopRecording" (a failure: the file is not finished).
// Calls that are not logged but can still be made to fail: "Name <name>" (a registered
// filter's, a filter's or a pin's name read), "Get WindowStyle".
class MediaScript {
  public:
    struct RegisteredFilter {
        QString name;
        QStringList pins;
    };
    struct StateAnswer {
        HRESULT status;  // a failure is raised; VFW_S_STATE_INTERMEDIATE: change under way
        int32_t state;
    };
    // Fills `buffer` (of `size` bytes on entry) with the frame on show.
    using ImageFiller = std::function<void(int32_t& size, int32_t* buffer)>;

    // The standard names of the preview graph.
    static constexpr const char* kDecompressor = "AVI Decompressor";
    static constexpr const char* kRenderer = "Video Renderer";

    // Registered filters, in the order the collection lists them.
    void AddRegisteredFilter(const QString& name, const QStringList& pins);
    // A camera: a registered filter with the output pin "Capture", and a device.
    void AddCamera(const QString& name);
    // "AVI Decompressor" ("XForm In", "XForm Out") and "Video Renderer" ("VMR Input0").
    void AddStandardFilters();
    const std::vector<RegisteredFilter>& RegisteredFilters() const { return registered_; }

    void SetDevices(std::vector<DeviceItem> devices) { devices_ = std::move(devices); }
    const std::vector<DeviceItem>& Devices() const { return devices_; }

    // The call whose log entry is `call` (or starts with `call` and a blank or "=")
    // raises
    // `status`, after `skip` matching calls went through, `times` times (-1: always).
    void FailOn(const QString& call, HRESULT status, int skip = 0, int times = -1);
    void ClearFailures() { failures_.clear(); }

    // The next GetState calls answer these, in order.
    void QueueState(HRESULT status, int32_t state) { stateQueue_.push_back({status, state}); }
    // What GetState answers once the queue is empty; unset: the state last asked for,
    // settled.
    void SetStateDefault(std::optional<StateAnswer> answer) { stateDefault_ = answer; }
    // When set, an answer "change under way" takes the whole time-out, as the real
    // services do.
    void SetIntermediateBlocks(bool blocks) { intermediateBlocks_ = blocks; }
    bool IntermediateBlocks() const { return intermediateBlocks_; }
    // How many GetState calls after Run answer "change under way" before the graph says it
    // runs, as a camera's graph runs only once its first picture is through: 1 unless set.
    // Queued answers and a set default come first.
    void SetRunSettlesAfter(int answers) { runSettlesAfter_ = answers; }
    int RunSettlesAfter() const { return runSettlesAfter_; }
    // The answer to a GetState call; `settling`: the change Run asked for is under way.
    StateAnswer NextStateAnswer(int32_t requested, bool settling = false);

    void SetVideoSize(int32_t width, int32_t height);
    int32_t VideoWidth() const { return videoWidth_; }
    int32_t VideoHeight() const { return videoHeight_; }

    // Unset: a 32-bit bottom-up packed DIB of the video size whose pixel (x, y), y
    // counted from the top, is PatternPixel(x, y); a buffer too small raises
    // E_OUTOFMEMORY with nothing written.
    void SetImageFiller(ImageFiller filler) { imageFiller_ = std::move(filler); }
    void FillImage(int32_t& size, int32_t* buffer) const;
    static uint32_t PatternPixel(int32_t x, int32_t y);

    // Called when the pin property pages are shown (a test may change the video size
    // there, as a format chosen in the pages would).
    std::function<void(const PinInfoPtr&)> onPinPagesShow;

    // Whether a recording with sound finds a microphone.
    bool microphone = true;
    // How many questions whether the picture has settled each start of a camera answers
    // "not yet" before the picture has settled; -1: it never settles.
    int unsettledAnswers = 0;

    // Logs `entry`, then raises the failure scripted for it, if any.
    void Call(const QString& entry);
    // Raises the failure scripted for `entry`, if any, without logging it.
    void Check(const QString& entry);

    const QStringList& CallLog() const { return log_; }
    void ClearLog() { log_.clear(); }
    // The log entries equal to `entry` or starting with it and a blank or "=".
    int Count(const QString& entry) const;
    // Position of the first entry matching `entry` at or after `from`, -1 when none.
    int IndexOf(const QString& entry, int from = 0) const;

  private:
    struct Failure {
        QString call;
        HRESULT status;
        int skip;
        int times;
    };
    static bool Matches(const QString& entry, const QString& key);

    std::vector<RegisteredFilter> registered_;
    std::vector<DeviceItem> devices_;
    std::vector<Failure> failures_;
    std::deque<StateAnswer> stateQueue_;
    std::optional<StateAnswer> stateDefault_;
    bool intermediateBlocks_ = false;
    int runSettlesAfter_ = 1;
    int32_t videoWidth_ = 640;
    int32_t videoHeight_ = 480;
    ImageFiller imageFiller_;
    QStringList log_;
};
using MediaScriptPtr = std::shared_ptr<MediaScript>;

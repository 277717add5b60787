/*
 * Plays the filter graph by logging each control call through the script first and changing its
 * own state only afterwards, so a scripted failure leaves the state of that call as it was. Run,
 * Pause and Stop set the requested state, on which GetState, the current image, the frame count
 * and recordings all depend. FailDevice blocks running answers until Stop clears the flag.
 * Failures are signalled through the event loop, and Stop advances a run number that marks earlier
 * device failures as stale.
 */
#include "ScriptedGraph.h"

#include <QThread>

#include "ScriptedFilter.h"
#include "ScriptedRegFilter.h"
#include "common/RaisedError.h"

namespace {
QString Flag(bool on) {
    return on ? QStringLiteral("true") : QStringLiteral("false");
}
}  // namespace

ScriptedGraph::ScriptedGraph(MediaScriptPtr script) : script_(std::move(script)) {}

ScriptedGraph::~ScriptedGraph() = default;

std::vector<RegFilterInfoPtr> ScriptedGraph::RegFilterCollection() {
    script_->Call(QStringLiteral("RegFilterCollection"));
    std::vector<RegFilterInfoPtr> collection;
    const int count = static_cast<int>(script_->RegisteredFilters().size());
    for (int i = 0; i < count; ++i) {
        // Each entry gets a shared pointer to this graph, so the graph must itself be owned by a
        // shared_ptr when this is called.
        collection.push_back(std::make_shared<ScriptedRegFilter>(
            script_, std::static_pointer_cast<ScriptedGraph>(shared_from_this()), i));
    }
    return collection;
}

void ScriptedGraph::Run() {
    script_->Call(QStringLiteral("Run"));
    // A graph that already runs has nothing to settle.
    if (requested_ != State_Running) unsettled_ = script_->RunSettlesAfter();
    requested_ = State_Running;
}

void ScriptedGraph::Pause() {
    script_->Call(QStringLiteral("Pause"));
    requested_ = State_Paused;
    unsettled_ = 0;
}

void ScriptedGraph::Stop() {
    // Comes before the Stop entry, so the log shows the recording finished first. A scripted
    // StopRecording failure is caught there and doesn't keep the graph from stopping; a scripted
    // Stop failure leaves the graph running but the recording already ended.
    StopRecording();
    script_->Call(QStringLiteral("Stop"));
    requested_ = State_Stopped;
    unsettled_ = 0;
    deviceFailed_ = false;
    // A device failure still waiting in the event loop holds the old number and no longer counts.
    ++run_;
    settledQuestions_ = 0;
}

bool ScriptedGraph::PictureSettled() {
    ++settledQuestions_;
    // With unsettledAnswers 2, the first two questions get false and the third true. A negative
    // value never settles, though the questions are still counted.
    return script_->unsettledAnswers >= 0 && settledQuestions_ > script_->unsettledAnswers;
}

HRESULT ScriptedGraph::GetState(int32_t timeoutMs, int32_t& state) {
    script_->Call(QStringLiteral("GetState %1").arg(timeoutMs));
    // Raised before an answer is taken, so a failed device uses up neither queued answers nor the
    // settling countdown.
    if (deviceFailed_) throw RaisedError::FromHResult(hr::E_FAIL, QStringLiteral("ScriptedGraph"));
    const bool settling = unsettled_ > 0;
    // Counts down even when a queued or default answer is given instead. With the default of 1,
    // the first call after Run reports the change under way and the second reports running.
    if (settling) --unsettled_;
    const MediaScript::StateAnswer answer = script_->NextStateAnswer(requested_, settling);
    if (hr::Failed(answer.status)) {
        throw RaisedError::FromHResult(answer.status, QStringLiteral("ScriptedGraph"));
    }
    if (answer.status == hr::VFW_S_STATE_INTERMEDIATE && script_->IntermediateBlocks()) {
        QThread::msleep(static_cast<unsigned long>(std::max(timeoutMs, 0)));
    }
    state = answer.state;
    return answer.status;
}

int32_t ScriptedGraph::VideoWidth() {
    script_->Call(QStringLiteral("VideoWidth"));
    return script_->VideoWidth();
}

int32_t ScriptedGraph::VideoHeight() {
    script_->Call(QStringLiteral("VideoHeight"));
    return script_->VideoHeight();
}

void ScriptedGraph::GetCurrentImage(int32_t& size, int32_t* buffer) {
    const QString source = QStringLiteral("IBasicVideo2.GetCurrentImage");
    script_->Call(QStringLiteral("GetCurrentImage %1").arg(size));
    // At 640 x 480 this answers 1228840, the size FillImage needs for its built-in pattern.
    if (!buffer) {  // a size query, answered in any state
        size = 40 + 4 * script_->VideoWidth() * script_->VideoHeight();
        return;
    }
    if (deviceFailed_) throw RaisedError::FromHResult(hr::E_FAIL, source);
    // No frame is kept while the graph is stopped.
    if (requested_ == State_Stopped)
        throw RaisedError::FromHResult(hr::VFW_E_WRONG_STATE, source,
                                       QStringLiteral("No frame has arrived."));
    script_->FillImage(size, buffer);
}

void ScriptedGraph::SetFullScreenMode(bool on) {
    script_->Call(QStringLiteral("FullScreenMode=") + Flag(on));
    fullScreen_ = on;
}

void ScriptedGraph::SetLeft(int32_t pixels) {
    script_->Call(QStringLiteral("Left=%1").arg(pixels));
    left_ = pixels;
}

void ScriptedGraph::SetTop(int32_t pixels) {
    script_->Call(QStringLiteral("Top=%1").arg(pixels));
    top_ = pixels;
}

void ScriptedGraph::SetWidth(int32_t pixels) {
    script_->Call(QStringLiteral("Width=%1").arg(pixels));
    width_ = pixels;
}

void ScriptedGraph::SetHeight(int32_t pixels) {
    script_->Call(QStringLiteral("Height=%1").arg(pixels));
    height_ = pixels;
}

int32_t ScriptedGraph::WindowStyle() {
    script_->Check(QStringLiteral("Get WindowStyle"));
    return style_;
}

void ScriptedGraph::SetWindowStyle(int32_t style) {
    // The cast keeps a style with the top bit set from printing as negative. Padding to eight
    // digits gives 0x06CF0000 for the initial style, and only the digits are upper-cased, not the
    // prefix.
    script_->Call(
        QStringLiteral("WindowStyle=0x") +
        QStringLiteral("%1").arg(static_cast<uint32_t>(style), 8, 16, QLatin1Char('0')).toUpper());
    style_ = style;
}

void ScriptedGraph::SetOwner(WindowHandle owner) {
    QString name = QStringLiteral("0");
    if (owner)
        name = owner->objectName().isEmpty() ? QStringLiteral("window") : owner->objectName();
    script_->Call(QStringLiteral("Owner=") + name);
    owner_ = owner;
}

void ScriptedGraph::SetVisible(bool visible) {
    script_->Call(QStringLiteral("Visible=") + Flag(visible));
    visible_ = visible;
}

void ScriptedGraph::StartRecording(const RecordingOptions& options) {
    // An explicit path wins; otherwise folder "out" and stem "a" give "out/a.mp4".
    const QString path = options.path.isEmpty() ? options.folder + QLatin1Char('/') + options.stem +
                                                      QLatin1String(".mp4")
                                                : options.path;
    script_->Call(QStringLiteral("StartRecording ") + path);
    // Both refusals come after the log entry, so a refused attempt is logged as well.
    if (recording_)
        throw RaisedError::FromHResult(hr::VFW_E_WRONG_STATE, QStringLiteral("Recording"),
                                       QStringLiteral("A recording runs already."));
    if (requested_ != State_Running || deviceFailed_)
        throw RaisedError::FromHResult(hr::VFW_E_WRONG_STATE, QStringLiteral("Recording"),
                                       QStringLiteral("No camera runs."));
    RecordingStatus status;
    status.path = path;
    // A missing microphone doesn't fail the recording: it runs silent, with a note when sound was
    // asked for.
    status.sound = options.sound && script_->microphone;
    if (options.sound && !script_->microphone)
        status.soundNote = QStringLiteral("The recording has no sound: no microphone.");
    recording_ = status;
}

std::optional<RecordingResult> ScriptedGraph::StopRecording() {
    if (!recording_) return std::nullopt;
    RecordingResult result;
    result.path = recording_->path;
    result.sound = recording_->sound;
    // Cleared before the scripted call, so the recording is over even when finishing it fails. The
    // caller sees that failure only as finished being false.
    recording_.reset();
    try {
        script_->Call(QStringLiteral("StopRecording"));
        result.finished = true;
    } catch (const RaisedError&) {
        result.finished = false;
    }
    return result;
}

void ScriptedGraph::FailRecording(const QString& reason) {
    if (!recording_) return;
    RecordingResult result;
    result.path = recording_->path;
    recording_.reset();
    const QString message =
        QStringLiteral("The recording stopped: \"%1\": %2").arg(result.path, reason);
    // The result and message are captured by value because they outlive this call; the recording
    // itself has already ended when the signal goes out.
    QMetaObject::invokeMethod(
        this, [this, result, message] { Q_EMIT RecordingFailed(result, message); },
        Qt::QueuedConnection);
}

void ScriptedGraph::FailDevice(HRESULT status, const QString& message) {
    deviceFailed_ = true;
    // The run number is copied now and compared later: after a Stop, run differs from run_ and the
    // failure is stale.
    PostDeviceFailed(status, message, [this, run = run_] { return run != run_; });
}

// Asking moves the count on, so two questions in a running graph give n and n + 1. Stop doesn't
// reset the count.
uint64_t ScriptedGraph::FramesRendered() const {
    if (requested_ == State_Running && !deviceFailed_ &&
        (lastFrame_ == 0 || framesRendered_ < lastFrame_))
        ++framesRendered_;
    return framesRendered_;
}

uint64_t ScriptedGraph::WaitForFramesRendered(uint64_t count, std::chrono::milliseconds) const {
    // No time passes here, and the time-out is ignored. After StopAfterFrames(5), waiting for 10
    // on a new running graph counts up to 5, sees no progress and returns 5.
    while (framesRendered_ < count) {
        const uint64_t before = framesRendered_;
        if (FramesRendered() == before) break;  // no more frames come
    }
    return framesRendered_;
}

void ScriptedGraph::StopAfterFrames(uint64_t count) {
    script_->Call(QStringLiteral("StopAfterFrames %1").arg(count));
    lastFrame_ = count;
}

void ScriptedGraph::PrepareCurrentImage() {
    script_->Call(QStringLiteral("PrepareCurrentImage"));
}

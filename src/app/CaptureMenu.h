#pragma once

#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

#include "CaptureSettings.h"
#include "FolderOpener.h"
#include "WindowState.h"
#include "preview/media/RecordingOptions.h"
#include "preview/media/TestMicrophoneSpec.h"

class DSPreview;
class QAction;
class QMainWindow;
class QMenu;
class QTimer;

// The main window's menu "Capture", after "View": "Start recording" (Ctrl+R), which reads
// "Stop recording" while the running camera is recorded; "Record sound" and "Keep the
// camera's own stream" (remembered, see CaptureSettings); "Open videos folder".
// Recordings go to the user's Videos folder, named by their start time ("Quensel
// 2026-12-16 19-40-05.mp4", ".mkv" for the camera's own MJPEG stream), never replacing a
// file. Whether a recording runs is part of the window's state: the menu reports its
// start and end to the window, and follows the state the window then has.
class CaptureMenu : public QObject {
    Q_OBJECT
  public:
    // What the menu needs of its window: its preview control as it is now (the window
    // may replace it), the one place its state changes, and its messages.
    struct Window {
        QMainWindow* window = nullptr;
        std::function<DSPreview*()> preview;
        std::function<void(const WindowEvent&)> apply;
        std::function<void(const QString&)> message;
    };
    explicit CaptureMenu(Window window);

    QMenu* mnuCapture = nullptr;
    QAction* mnuCaptureRecord = nullptr;
    QAction* mnuCaptureSound = nullptr;
    QAction* mnuCaptureKeepStream = nullptr;
    QAction* mnuCaptureDiv1 = nullptr;
    QAction* mnuCaptureOpenFolder = nullptr;

    // Follows the window's state. Call after each change of it.
    void Update(const WindowState& state);

    // Ends the running recording, finishing its file, before its camera stops (stopped,
    // switched, the list removed, the window closed or the camera failed). `quiet`: a
    // file that could not be finished is not told (the window is going).
    void FinishRecording(bool quiet = false);
    // The preview's recording failed and was ended (a full disk): the user is told.
    void RecordingFailed(const RecordingResult& result, const QString& message);

    // Sound from the built-in test microphone instead of the real one.
    void SetTestMicrophone(std::optional<TestMicrophoneSpec> spec) {
        testMicrophone_ = std::move(spec);
    }
    // Where recordings go (tests); empty: the user's Videos folder.
    void SetVideosFolder(const QString& folder) { videosFolder_ = folder; }
    QString VideosFolder() const;
    // Opens a folder in the desktop's file manager (tests answer it); empty: the desktop's.
    void SetFolderOpener(FolderOpener::Open opener) { folders_.Set(std::move(opener)); }
    // What the last recording came to; nothing before the first one ends.
    const std::optional<RecordingResult>& LastRecording() const { return last_; }

    // How long a stopped recording's file name stays in the preview's corner.
    static constexpr std::chrono::milliseconds kNameShown{4000};
    // The elapsed time as the preview's corner shows it: "0:12", "12:04", "75:00".
    static QString ElapsedText(std::chrono::nanoseconds elapsed);

    void mnuCaptureRecord_Click();
    void mnuCaptureSound_Click();
    void mnuCaptureKeepStream_Click();
    void mnuCaptureOpenFolder_Click();

  private:
    void StartRecording();
    void StopRecording();
    // The recording ended with `result`: the state follows.
    void Ended(const std::optional<RecordingResult>& result, bool quiet);
    void SaveSettings();
    // While recording: the red dot and the elapsed time in the preview's corner.
    void ShowElapsed();

    Window window_;
    CaptureSettings settings_;
    std::optional<TestMicrophoneSpec> testMicrophone_;
    QString videosFolder_;
    FolderOpener folders_;
    std::optional<RecordingResult> last_;
    QTimer* tick_ = nullptr;  // a child of this menu; runs while recording
    QString shownElapsed_;
    bool recording_ = false;      // as the window's state last said
    bool soundNoteTold_ = false;  // why a recording has no sound is told once
};

#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "FolderOpener.h"
#include "PhotoSettings.h"
#include "WindowState.h"
#include "imaging/Picture.h"
#include "preview/media/ISettledPicture.h"

class DSPreview;
class GPP2J;
class QAction;
class QMenu;
class QTimer;

// The photos of the menu "Capture": "Take photo" (Ctrl+T) saves the current frame, at
// the camera's size, as a JPEG (quality 70, as "Snap+Save") into the user's Pictures
// folder, named by the time it was taken ("Quensel 2026-12-16 19-40-05.jpg", " (2)" for
// a second one within that second; no file is ever replaced), shows it in the snapshot
// area as "Snap" does, flashes the preview and shows the file's name in its corner for a
// few seconds. "Countdown" (off, 3 s, 10 s) shows the seconds large over the preview
// before the photo; "Burst" (1, 3 or 5 photos) takes that many, kBurstInterval apart,
// each its own file; both are remembered (PhotoSettings). "Open pictures folder".
//
// A photo within the first seconds of the camera's start waits until the picture has
// settled (ISettledPicture), at most ISettledPicture::kLimit from the start; then the
// latest frame is taken and a warning logged.
//
// A countdown, a burst or such a wait is part of the window's state (PhotosBegun,
// PhotosEnded): meanwhile the item reads "Cancel photo" and pressing it (or Ctrl+T)
// again ends them without another photo, as a camera's self-timer does; "Snap" and
// "Snap+Save" wait for them. They end with their camera (stopped, switched, the list
// removed, failing) and with the window.
class PhotoTaker : public QObject {
    Q_OBJECT
  public:
    using Clock = std::chrono::steady_clock;

    // What the photos need of their window: the menu their items go into, before which
    // of its items, the preview control as it is now (the window may replace it), the
    // window's Snap into its snapshot area (nothing, with the reason's code in `code`,
    // when there was no frame), the one place its state changes, and its messages.
    struct Window {
        QObject* owner = nullptr;
        QMenu* menu = nullptr;
        QAction* itemsBefore = nullptr;   // "Take photo", "Countdown", "Burst" go before it
        QAction* folderBefore = nullptr;  // "Open pictures folder" goes before it
        std::function<DSPreview*()> preview;
        std::function<PicturePtr(QString& code)> snap;
        std::function<void(const WindowEvent&)> apply;
        std::function<void(const QString&)> message;
    };
    // The times of a series (tests shorten them).
    struct Timing {
        std::chrono::milliseconds second{1000};  // one step of the countdown
        std::chrono::milliseconds burstInterval{500};
        std::chrono::milliseconds settleLimit = ISettledPicture::kLimit;
        // How often a photo that waits for a settled picture asks again: about twice a
        // frame, so that no frame of a 30 fps camera is left out.
        std::chrono::milliseconds settlePoll{15};
    };
    static constexpr int kJpegQuality = 70;
    // How long a photo's file name stays in the preview's corner.
    static constexpr std::chrono::milliseconds kNameShown{4000};

    explicit PhotoTaker(Window window);
    ~PhotoTaker() override;

    QAction* mnuCapturePhoto = nullptr;
    QMenu* mnuCaptureCountdown = nullptr;
    std::vector<QAction*> mnuCaptureCountdownChoice;  // as PhotoSettings::kCountdowns
    QMenu* mnuCaptureBurst = nullptr;
    std::vector<QAction*> mnuCaptureBurstChoice;  // as PhotoSettings::kBursts
    QAction* mnuCaptureDiv2 = nullptr;            // between the photos and the recording
    QAction* mnuCapturePicturesFolder = nullptr;

    // Follows the window's state. Call after each change of it.
    void Update(const WindowState& state);
    // Ends a series under way without another photo (the window closes).
    void Cancel();

    // The name a photo taken at `time` starts from: "Quensel 2026-12-16 19-40-05".
    static QString StemAt(const QDateTime& time);
    // The folder photos go to: the user's Pictures folder, made when missing.
    static QString PicturesFolder();

    void SetTiming(const Timing& timing) { timing_ = timing; }
    // The clock the wait for a settled picture is measured by, and the one photos are
    // named by (tests drive them); unset: the system's. The countdown and the burst keep
    // to the steady clock.
    void SetClock(std::function<Clock::time_point()> now) { now_ = std::move(now); }
    void SetWallClock(std::function<QDateTime()> now) { wallNow_ = std::move(now); }
    // Opens a folder in the desktop's file manager (tests answer it); empty: the desktop's.
    void SetFolderOpener(FolderOpener::Open opener) { folders_.Set(std::move(opener)); }

    void mnuCapturePhoto_Click();
    void mnuCaptureCountdown_Click(int seconds);
    void mnuCaptureBurst_Click(int photos);
    void mnuCapturePicturesFolder_Click();

  Q_SIGNALS:
    // A countdown shows `seconds` over the preview (from the countdown's length to 1).
    void CountdownShown(int seconds);
    // A photo whose frame was taken at `taken` was saved as `path`.
    void PhotoTaken(const QString& path, PhotoTaker::Clock::time_point taken);

  private:
    enum class Phase { Idle, Countdown, Settling, Burst };

    void Begin();
    // The timer ends at `due` (or later).
    void WaitUntil(Clock::time_point due);
    void OnTimer();
    // Takes the next photo once the picture is ready for it; ends the series after its
    // last photo or a failure.
    void Shoot();
    // Whether the picture may be taken now: settled, or not just started, or waited for
    // as long as the limit lets.
    bool PictureReady();
    bool TakeOne(Clock::time_point shot);
    // The series ends: the countdown goes and the state follows.
    void End();
    void StopSeries();
    // The countdown's seconds over the preview; cleared once it has ended.
    void ShowCount();
    void ClearCount();
    void SaveSettings();
    void Check(const std::vector<QAction*>& items, const std::array<int, 3>& values, int value);

    Window window_;
    PhotoSettings settings_;
    Timing timing_;
    std::function<Clock::time_point()> now_;
    std::function<QDateTime()> wallNow_;
    FolderOpener folders_;
    std::unique_ptr<GPP2J> writer_;  // made at the first photo, its memory kept for the next
    QTimer* timer_ = nullptr;        // a child of this object; single shot
    Phase phase_ = Phase::Idle;
    bool series_ = false;  // a series runs (the window's state says so too)
    int count_ = 0;        // the seconds the countdown shows
    int shotsLeft_ = 0;
    int shotsTaken_ = 0;
    Clock::time_point due_;  // when the countdown's next step or the burst's next photo is due
    Clock::time_point firstShot_;
    bool waited_ = false;  // the next photo has waited for a settled picture
    // As the window's state last said.
    int runningCamera_ = -1;
    bool recording_ = false;
    Clock::time_point startedAt_;  // when the running camera started
};

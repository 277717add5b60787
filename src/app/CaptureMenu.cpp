/*
 * Builds the "Capture" menu and drives a recording from start to end on behalf of the main window.
 * A click asks the preview's IRecording to start or stop, then reports the outcome as a
 * WindowEvent; recording_ changes only in Update, when the window hands over its new state. Update
 * also sets the record item's text and runs the timer that refreshes the elapsed time. Preview,
 * recording and overlay are fetched anew for each use and checked for null, because the window may
 * replace its preview.
 */
#include "CaptureMenu.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

#include "UserFolders.h"
#include "common/RaisedError.h"
#include "preview/DSPreview.h"
#include "preview/media/IRecording.h"
#include "preview/media/PictureOverlay.h"

namespace {

constexpr QLatin1StringView kCrLf("\r\n");
const QString kStart = QStringLiteral("Start recording");
const QString kStop = QStringLiteral("Stop recording");
// The corner's time changes once a second; it is looked at more often so that it
// changes close to the second.
constexpr std::chrono::milliseconds kTick{200};

}  // namespace

// The base class reads window.window before the struct is moved into window_, since bases are
// initialised before members. The window thereby becomes the parent and deletes this menu.
CaptureMenu::CaptureMenu(Window window)
    : QObject(window.window), window_(std::move(window)), settings_(CaptureSettings::Read()) {
    mnuCapture = window_.window->menuBar()->addMenu(QStringLiteral("Capture"));
    mnuCapture->setObjectName(QStringLiteral("mnuCapture"));

    mnuCaptureRecord = mnuCapture->addAction(kStart);
    mnuCaptureRecord->setObjectName(QStringLiteral("mnuCaptureRecord"));
    mnuCaptureRecord->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    connect(mnuCaptureRecord, &QAction::triggered, this, &CaptureMenu::mnuCaptureRecord_Click);

    mnuCaptureSound = mnuCapture->addAction(QStringLiteral("Record sound"));
    mnuCaptureSound->setObjectName(QStringLiteral("mnuCaptureSound"));
    mnuCaptureSound->setCheckable(true);
    mnuCaptureSound->setChecked(settings_.recordSound);
    // Connected to triggered, which setChecked does not emit, so restoring the saved tick does not
    // write the file again.
    connect(mnuCaptureSound, &QAction::triggered, this, &CaptureMenu::mnuCaptureSound_Click);

    mnuCaptureKeepStream = mnuCapture->addAction(QStringLiteral("Keep the camera's own stream"));
    mnuCaptureKeepStream->setObjectName(QStringLiteral("mnuCaptureKeepStream"));
    mnuCaptureKeepStream->setCheckable(true);
    mnuCaptureKeepStream->setChecked(settings_.keepCameraStream);
    connect(mnuCaptureKeepStream, &QAction::triggered, this,
            &CaptureMenu::mnuCaptureKeepStream_Click);

    mnuCaptureDiv1 = mnuCapture->addSeparator();
    mnuCaptureDiv1->setObjectName(QStringLiteral("mnuCaptureDiv1"));

    mnuCaptureOpenFolder = mnuCapture->addAction(QStringLiteral("Open videos folder"));
    mnuCaptureOpenFolder->setObjectName(QStringLiteral("mnuCaptureOpenFolder"));
    connect(mnuCaptureOpenFolder, &QAction::triggered, this,
            &CaptureMenu::mnuCaptureOpenFolder_Click);

    tick_ = new QTimer(this);
    tick_->setInterval(kTick);
    connect(tick_, &QTimer::timeout, this, &CaptureMenu::ShowElapsed);
}

// Minutes are not carried into hours and fractions are cut off: 4500 s gives "75:00", 12.9 s gives
// "0:12".
QString CaptureMenu::ElapsedText(std::chrono::nanoseconds elapsed) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

void CaptureMenu::ShowElapsed() {
    DSPreview* preview = window_.preview();
    if (!preview || !recording_) return;
    const std::shared_ptr<IRecording> recording = preview->Recording();
    const std::shared_ptr<PictureOverlay> overlay = preview->Overlay();
    if (!recording || !overlay) return;
    const std::optional<RecordingStatus> now = recording->RecordingNow();
    if (!now) return;
    const QString text = ElapsedText(now->elapsed);
    // About five ticks fall within a second; comparing the text keeps the overlay from being set
    // again until it changes.
    if (text == shownElapsed_) return;
    shownElapsed_ = text;
    overlay->SetCorner(text, /*redDot=*/true);
}

void CaptureMenu::Update(const WindowState& state) {
    // Must come first: ShowElapsed returns at once while recording_ is false.
    recording_ = state.Recording();
    if (recording_ && !tick_->isActive()) {
        // Forgetting the last text lets a new recording show "0:00" even if the previous one
        // stopped at the same text, and the direct call shows it without waiting 200 ms for the
        // first tick.
        shownElapsed_.clear();
        ShowElapsed();
        tick_->start();
    } else if (!recording_) {
        tick_->stop();
    }
    mnuCaptureRecord->setEnabled(state.RecordEnabled());
    mnuCaptureRecord->setText(recording_ ? kStop : kStart);
}

QString CaptureMenu::VideosFolder() const {
    return videosFolder_.isEmpty() ? UserFolders::VideosFolder() : videosFolder_;
}

void CaptureMenu::mnuCaptureRecord_Click() {
    // The method is public, so a direct call is held to the same condition as a click on the item.
    if (!mnuCaptureRecord->isEnabled()) return;
    if (recording_) {
        StopRecording();
    } else {
        StartRecording();
    }
}

void CaptureMenu::StartRecording() {
    DSPreview* preview = window_.preview();
    const std::shared_ptr<IRecording> recording = preview ? preview->Recording() : nullptr;
    if (!recording) {
        window_.message(QStringLiteral("The recording could not be started.") + kCrLf + kCrLf +
                        QStringLiteral("This camera cannot be recorded."));
        return;
    }
    RecordingOptions options;
    options.folder = VideosFolder();
    // Named by the start time; a second recording within the same second is numbered.
    options.stem = QStringLiteral("Quensel ") +
                   QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH-mm-ss"));
    // The ticks are read once here; changing them later affects the next recording, not the one
    // running.
    options.sound = mnuCaptureSound->isChecked();
    options.testMicrophone = testMicrophone_;
    options.copy = mnuCaptureKeepStream->isChecked();
    try {
        // A failed start leaves the window's state alone, as the event is applied only after this
        // call returns.
        recording->StartRecording(options);
    } catch (const RaisedError& error) {
        window_.message(QStringLiteral("The recording could not be started:") + kCrLf + kCrLf +
                        QDir::toNativeSeparators(options.folder) + kCrLf + kCrLf +
                        error.Description());
        return;
    }
    window_.apply(WindowEvent::RecordingStarted());
    // The options only ask for sound; the status after the start says whether the recording has
    // it.
    const std::optional<RecordingStatus> now = recording->RecordingNow();
    if (!now || now->sound || soundNoteTold_) return;
    // Why there is no sound is told once; later recordings go on without a word.
    soundNoteTold_ = true;
    const QString why =
        !options.sound ? QStringLiteral(
                             "The recording has no sound: \"Record sound\" is unchecked in the "
                             "menu \"Capture\".")
                       : now->soundNote;
    if (!why.isEmpty()) window_.message(why);
}

void CaptureMenu::StopRecording() {
    DSPreview* preview = window_.preview();
    const std::shared_ptr<IRecording> recording = preview ? preview->Recording() : nullptr;
    // Without a recording interface the result is empty, and Ended still moves the window out of
    // its recording state.
    Ended(recording ? recording->StopRecording() : std::nullopt, false);
}

void CaptureMenu::FinishRecording(bool quiet) {
    // Lets the window call this wherever a camera is about to stop; without a recording nothing
    // happens.
    if (!recording_) return;
    DSPreview* preview = window_.preview();
    const std::shared_ptr<IRecording> recording = preview ? preview->Recording() : nullptr;
    Ended(recording ? recording->StopRecording() : std::nullopt, quiet);
}

void CaptureMenu::Ended(const std::optional<RecordingResult>& result, bool quiet) {
    if (result) last_ = result;
    // Applied before the corner is set: once Update has stopped the timer, ShowElapsed cannot
    // overwrite the file name with a time.
    window_.apply(WindowEvent::RecordingEnded());
    // The dot and time go; the file's name shows in their place for a while.
    if (DSPreview* preview = window_.preview()) {
        if (const std::shared_ptr<PictureOverlay> overlay = preview->Overlay()) {
            if (result)
                overlay->SetCorner(QFileInfo(result->path).fileName(), false, kNameShown);
            else
                overlay->ClearCorner();
        }
    }
    if (result && !result->finished && !quiet) {
        window_.message(QStringLiteral("The recording could not be finished; what was written "
                                       "plays:") +
                        kCrLf + kCrLf + QDir::toNativeSeparators(result->path));
    }
}

void CaptureMenu::RecordingFailed(const RecordingResult& result, const QString& message) {
    // A recording already ended through Ended is not reported a second time. Nothing is stopped
    // here, as the preview has done that.
    if (!recording_) return;
    last_ = result;
    window_.apply(WindowEvent::RecordingEnded());
    if (DSPreview* preview = window_.preview()) {
        if (const std::shared_ptr<PictureOverlay> overlay = preview->Overlay())
            overlay->ClearCorner();
    }
    window_.message(message);
}

void CaptureMenu::mnuCaptureSound_Click() {
    // The action has already flipped its tick when triggered arrives, so isChecked gives the new
    // choice.
    settings_.recordSound = mnuCaptureSound->isChecked();
    SaveSettings();
}

void CaptureMenu::mnuCaptureKeepStream_Click() {
    settings_.keepCameraStream = mnuCaptureKeepStream->isChecked();
    SaveSettings();
}

void CaptureMenu::SaveSettings() {
    QString error;
    // A failed save is told, but the choice stays in force for this run.
    if (!CaptureSettings::Write(settings_, error))
        window_.message(CaptureSettings::NotSaved(error));
}

void CaptureMenu::mnuCaptureOpenFolder_Click() {
    QString message;
    if (!folders_.Show(VideosFolder(), QStringLiteral("The videos folder could not be opened:"),
                       message))
        window_.message(message);
}

/*
 * Takes a series of photos as a small state machine on one single-shot timer. Begin starts it,
 * OnTimer moves it through the countdown and the burst, Shoot takes a photo or puts itself off
 * while the picture settles, and End closes it. The window hears of the start and end through its
 * apply callback, and Update brings its state back, which can itself stop the series. The option
 * handlers change settings that Begin reads, so a choice made during a series counts from the next
 * one.
 */
#include "PhotoTaker.h"

#include <QAction>
#include <QActionGroup>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QTimer>
#include <algorithm>

#include "CaptureSettings.h"
#include "UserFolders.h"
#include "common/RaisedError.h"
#include "imaging/GPP2J.h"
#include "preview/DSPreview.h"
#include "preview/media/PictureOverlay.h"

namespace {

constexpr QLatin1StringView kCrLf("\r\n");
const QString kTake = QStringLiteral("Take photo");
const QString kCancel = QStringLiteral("Cancel photo");

QString CountdownText(int seconds) {
    return seconds == 0 ? QStringLiteral("Off") : QStringLiteral("%1 s").arg(seconds);
}

QString BurstText(int photos) {
    return photos == 1 ? QStringLiteral("1 photo") : QStringLiteral("%1 photos").arg(photos);
}

}  // namespace

// The base class reads window.owner before the struct is moved into window_, so the body must use
// window_. Items inserted before the same anchor keep the order of insertion: the photo item,
// Countdown, Burst, then the separator.
PhotoTaker::PhotoTaker(Window window)
    : QObject(window.owner),
      window_(std::move(window)),
      settings_(PhotoSettings::Read()),
      now_([] { return Clock::now(); }),
      wallNow_([] { return QDateTime::currentDateTime(); }) {
    QMenu* menu = window_.menu;

    mnuCapturePhoto = new QAction(kTake, menu);
    mnuCapturePhoto->setObjectName(QStringLiteral("mnuCapturePhoto"));
    // Ctrl+T ("take"): no other key of the window has it, and it is none of the keys
    // desktops give a meaning (Ctrl+P prints; Ctrl+Shift+S is "Save As", which asks for a
    // name, beside Ctrl+S, "Snap+Save", which does).
    mnuCapturePhoto->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    connect(mnuCapturePhoto, &QAction::triggered, this, &PhotoTaker::mnuCapturePhoto_Click);
    menu->insertAction(window_.itemsBefore, mnuCapturePhoto);

    // The options are radio items; a click on the checked one leaves it checked.
    const auto choices = [&](const QString& title, const QString& name, const auto& values,
                             auto text, auto handler, std::vector<QAction*>& items) {
        auto* submenu = new QMenu(title, menu);
        submenu->setObjectName(name);
        auto* group = new QActionGroup(submenu);
        group->setExclusive(true);
        for (size_t i = 0; i < values.size(); ++i) {
            // Captured by copy, so the item carries its own value. The items are collected in the
            // order of the values, which Check relies on.
            const int value = values[i];
            QAction* item = submenu->addAction(text(value));
            item->setObjectName(QStringLiteral("%1Choice_%2").arg(name).arg(i));
            item->setCheckable(true);
            group->addAction(item);
            connect(item, &QAction::triggered, this,
                    [this, value, handler] { (this->*handler)(value); });
            items.push_back(item);
        }
        menu->insertMenu(window_.itemsBefore, submenu);
        return submenu;
    };
    mnuCaptureCountdown =
        choices(QStringLiteral("Countdown"), QStringLiteral("mnuCaptureCountdown"),
                PhotoSettings::kCountdowns, CountdownText, &PhotoTaker::mnuCaptureCountdown_Click,
                mnuCaptureCountdownChoice);
    mnuCaptureBurst =
        choices(QStringLiteral("Burst"), QStringLiteral("mnuCaptureBurst"), PhotoSettings::kBursts,
                BurstText, &PhotoTaker::mnuCaptureBurst_Click, mnuCaptureBurstChoice);
    // setChecked does not emit triggered, so showing the remembered choices neither calls the
    // handlers nor writes the file.
    Check(mnuCaptureCountdownChoice, PhotoSettings::kCountdowns, settings_.countdownSeconds);
    Check(mnuCaptureBurstChoice, PhotoSettings::kBursts, settings_.burst);

    mnuCaptureDiv2 = menu->insertSeparator(window_.itemsBefore);
    mnuCaptureDiv2->setObjectName(QStringLiteral("mnuCaptureDiv2"));

    mnuCapturePicturesFolder = new QAction(QStringLiteral("Open pictures folder"), menu);
    mnuCapturePicturesFolder->setObjectName(QStringLiteral("mnuCapturePicturesFolder"));
    connect(mnuCapturePicturesFolder, &QAction::triggered, this,
            &PhotoTaker::mnuCapturePicturesFolder_Click);
    menu->insertAction(window_.folderBefore, mnuCapturePicturesFolder);

    // A countdown's seconds and a burst's interval are kept to the millisecond.
    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    timer_->setTimerType(Qt::PreciseTimer);
    connect(timer_, &QTimer::timeout, this, &PhotoTaker::OnTimer);
}

PhotoTaker::~PhotoTaker() = default;

void PhotoTaker::Check(const std::vector<QAction*>& items, const std::array<int, 3>& values,
                       int value) {
    for (size_t i = 0; i < items.size(); ++i) items[i]->setChecked(values[i] == value);
}

// Goes down to whole seconds only, so photos of one burst can share a stem; the path that the
// writer hands back is the one to report.
QString PhotoTaker::StemAt(const QDateTime& time) {
    return QStringLiteral("Quensel ") + time.toString(QStringLiteral("yyyy-MM-dd HH-mm-ss"));
}

QString PhotoTaker::PicturesFolder() {
    return UserFolders::PicturesFolder();
}

void PhotoTaker::Update(const WindowState& state) {
    const int running = state.RunningCamera();
    // Stopped and started again, or another camera: a new start, whose picture settles.
    if (running >= 0 && runningCamera_ < 0) startedAt_ = now_();
    runningCamera_ = running;
    recording_ = state.Recording();
    // StopSeries and not End: the window has already left the photo state, so it must not be sent
    // PhotosEnded again.
    if (series_ && !state.TakingPhotos()) StopSeries();
    mnuCapturePhoto->setEnabled(state.PhotoEnabled());
    mnuCapturePhoto->setText(state.TakingPhotos() ? kCancel : kTake);
}

// ---------------------------------------------------------------------------------------
// A series: the countdown, the wait for a settled picture, the burst

void PhotoTaker::mnuCapturePhoto_Click() {
    if (!mnuCapturePhoto->isEnabled()) return;
    if (series_) {
        End();
        return;
    }
    Begin();
}

void PhotoTaker::Begin() {
    // Set before the window is told, because an Update during apply may clear it again, and the
    // test after apply depends on that.
    series_ = true;
    shotsLeft_ = settings_.burst;
    shotsTaken_ = 0;
    waited_ = false;
    window_.apply(WindowEvent::PhotosBegun());
    if (!series_) return;  // no camera runs after all
    count_ = settings_.countdownSeconds;
    if (count_ > 0) {
        // The phase comes before the number is shown, since ClearCount removes the number only in
        // this phase. A countdown of 3 shows 3, 2 and 1, one timing_.second apart, and the first
        // photo is due at the third step.
        phase_ = Phase::Countdown;
        ShowCount();
        WaitUntil(Clock::now() + timing_.second);
        return;
    }
    Shoot();
}

void PhotoTaker::WaitUntil(Clock::time_point due) {
    due_ = due;
    // Rounded up: a timer of whole milliseconds never ends before the time.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now());
    timer_->start(std::max(wait, std::chrono::milliseconds(0)));
}

void PhotoTaker::OnTimer() {
    if (!series_) return;
    // The countdown's seconds and the burst's photos keep to their times from the start,
    // however late a timer ended or long a photo took.
    if (phase_ == Phase::Countdown || phase_ == Phase::Burst) {
        if (Clock::now() < due_) {
            WaitUntil(due_);
            return;
        }
    }
    // The count goes down only in the countdown, as the phase is tested first. When it reaches 0
    // no number is shown and the photo is taken.
    if (phase_ == Phase::Countdown && --count_ > 0) {
        ShowCount();
        WaitUntil(due_ + timing_.second);
        return;
    }
    Shoot();
}

void PhotoTaker::ShowCount() {
    DSPreview* preview = window_.preview();
    if (const std::shared_ptr<PictureOverlay> overlay = preview ? preview->Overlay() : nullptr)
        overlay->SetCentre(QString::number(count_));
    Q_EMIT CountdownShown(count_);
}

// Depends on phase_, so callers must run it before they change the phase.
void PhotoTaker::ClearCount() {
    if (phase_ != Phase::Countdown) return;
    DSPreview* preview = window_.preview();
    if (const std::shared_ptr<PictureOverlay> overlay = preview ? preview->Overlay() : nullptr)
        overlay->ClearCentre();
}

bool PhotoTaker::PictureReady() {
    DSPreview* preview = window_.preview();
    const std::shared_ptr<ISettledPicture> settled = preview ? preview->SettledPicture() : nullptr;
    // The limit runs from the camera's start, not from the click. A camera that has been running
    // for longer is therefore ready at once, and waited_ keeps the warning to a series that was
    // really put off.
    if (!settled || now_() - startedAt_ >= timing_.settleLimit) {
        if (waited_) {
            qWarning(
                "The picture did not settle within %lld s of the camera's start; the "
                "latest frame is taken.",
                static_cast<long long>(timing_.settleLimit.count() / 1000));
        }
        return true;
    }
    return settled->PictureSettled();
}

// Every photo of a burst passes through here, and so does every poll while the picture settles;
// shotsLeft_ goes down only after a photo has been saved.
void PhotoTaker::Shoot() {
    ClearCount();
    if (!PictureReady()) {
        waited_ = true;
        phase_ = Phase::Settling;
        timer_->start(timing_.settlePoll);
        return;
    }
    waited_ = false;
    // Read before the photo is taken and written, so the burst's interval runs from start to
    // start. firstShot_ is set after any settling, which thus uses up none of the interval.
    const Clock::time_point shot = Clock::now();
    if (shotsTaken_ == 0) firstShot_ = shot;
    if (!TakeOne(shot)) {
        End();
        return;
    }
    ++shotsTaken_;
    if (--shotsLeft_ <= 0) {
        End();
        return;
    }
    phase_ = Phase::Burst;
    // After two photos the third is due at firstShot_ plus two intervals. If the second took
    // longer than that, the due time is past and the third follows without a pause.
    WaitUntil(firstShot_ + shotsTaken_ * timing_.burstInterval);
}

// Returns false after telling the user why, and the caller then ends the whole series, including
// the photos still to come.
bool PhotoTaker::TakeOne(Clock::time_point shot) {
    // Taken before the snapshot, so that the file name does not depend on how long encoding and
    // writing last.
    const QDateTime taken = wallNow_();
    QString code;
    const PicturePtr picture = window_.snap(code);
    if (!picture) {
        window_.message(QStringLiteral("Take photo failed.") + kCrLf + kCrLf +
                        QStringLiteral("Error ") + code);
        return false;
    }
    const QString folder = PicturesFolder();
    QString path;
    bool written = false;
    try {
        // Made for the first photo and kept for later ones. If making it throws, writer_ stays
        // null, which is why the error text below tests it.
        if (!writer_) writer_ = std::make_unique<GPP2J>();
        written = writer_->JpegSaveNumbered(picture, kJpegQuality, folder, StemAt(taken), path);
    } catch (const RaisedError&) {
        written = false;
    }
    if (!written) {
        const QString reason = writer_ ? writer_->LastError() : QString();
        // Names the folder when the writer failed before it had given a path.
        window_.message(QStringLiteral("The photo could not be saved:") + kCrLf + kCrLf +
                        QDir::toNativeSeparators(path.isEmpty() ? folder : path) +
                        (reason.isEmpty() ? QString() : kCrLf + kCrLf + reason));
        return false;
    }
    // The flash says the photo was taken; the corner says where it went, unless a
    // recording's time is shown there.
    DSPreview* preview = window_.preview();
    if (const std::shared_ptr<PictureOverlay> overlay = preview ? preview->Overlay() : nullptr) {
        overlay->Flash();
        if (!recording_) overlay->SetCorner(QFileInfo(path).fileName(), false, kNameShown);
    }
    Q_EMIT PhotoTaken(path, shot);
    return true;
}

// Ends the series without telling the window. The count is cleared while the phase still says
// Countdown, and only then does the phase become Idle.
void PhotoTaker::StopSeries() {
    series_ = false;
    timer_->stop();
    ClearCount();
    phase_ = Phase::Idle;
}

void PhotoTaker::End() {
    // Makes End and Cancel do nothing when no series runs. StopSeries clears series_ before the
    // window is told, so an Update caused by PhotosEnded does not stop the series a second time.
    if (!series_) return;
    StopSeries();
    window_.apply(WindowEvent::PhotosEnded());
}

void PhotoTaker::Cancel() {
    End();
}

// ---------------------------------------------------------------------------------------
// The options and the folder

void PhotoTaker::mnuCaptureCountdown_Click(int seconds) {
    settings_.countdownSeconds = seconds;
    Check(mnuCaptureCountdownChoice, PhotoSettings::kCountdowns, seconds);
    SaveSettings();
}

void PhotoTaker::mnuCaptureBurst_Click(int photos) {
    settings_.burst = photos;
    Check(mnuCaptureBurstChoice, PhotoSettings::kBursts, photos);
    SaveSettings();
}

void PhotoTaker::SaveSettings() {
    QString error;
    // A failed write is only reported: the choice stays in settings_ and holds for the rest of
    // this run.
    if (!PhotoSettings::Write(settings_, error)) window_.message(CaptureSettings::NotSaved(error));
}

void PhotoTaker::mnuCapturePicturesFolder_Click() {
    QString message;
    if (!folders_.Show(PicturesFolder(), QStringLiteral("The pictures folder could not be opened:"),
                       message))
        window_.message(message);
}

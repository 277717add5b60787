#include "Form1.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <algorithm>
#include <cmath>

#include "AppIcon.h"
#include "BusyGuard.h"
#include "CaptureMenu.h"
#include "Form2.h"
#include "MessageBoxPresenter.h"
#include "PhotoTaker.h"
#include "PictureBox.h"
#include "SettingsFile.h"
#include "UnpluggedCamera.h"
#include "UserFolders.h"
#include "ViewMenu.h"
#include "WindowFont.h"
#include "common/RaisedError.h"
#include "common/Twips.h"
#include "dialogs/CdlSave.h"
#include "imaging/GPP2J.h"
#include "imaging/Picture.h"
#include "imaging/PictureDrawing.h"
#include "preview/DSPreview.h"
#include "preview/PropertyBag.h"
#include "preview/v4l2/DeviceFailureReason.h"

namespace {

constexpr QLatin1StringView kCrLf("\r\n");
constexpr QLatin1StringView kNoCameras("no cameras");

// Client area and controls, in twips.
constexpr double kClientWidth = 9990, kClientHeight = 5340;
struct TwipRect {
    double left, top, width, height;
};
constexpr TwipRect kLabel1{90, 60, 4830, 255};
constexpr TwipRect kLabel2{5070, 60, 4830, 255};
constexpr TwipRect kPreview{90, 360, 4830, 3960};
constexpr TwipRect kSnapshot{5070, 360, 4830, 3960};
constexpr TwipRect kSnap{3698, 4740, 1215, 495};
constexpr TwipRect kSnapSave{5070, 4740, 1215, 495};

// The save dialog of Snap+Save asks before replacing a file, needs an existing folder,
// lets a sharing violation pass, and uses the Explorer style with long names.
constexpr int32_t kSaveFlags = 0x2 | 0x800 | 0x4000 | 0x80000 | 0x200000;
constexpr int32_t kJpegQuality = 70;

// The preview state "running".
constexpr int32_t kRunning = 2;

void Place(QWidget* widget, const TwipRect& r) {
    widget->setGeometry(Twips::ToPixelsX(r.left, widget), Twips::ToPixelsY(r.top, widget),
                        Twips::ToPixelsX(r.width, widget), Twips::ToPixelsY(r.height, widget));
}

// A name as a menu item shows it: literally, with no mnemonic and on one line.
QString MenuText(const QString& name) {
    QString text = name;
    text.replace(u'&', QLatin1StringView("&&"));
    text.replace(u'\t', u' ');
    text.replace(u'\r', u' ');
    text.replace(u'\n', u' ');
    return text;
}

}  // namespace

Form1::Form1(MediaServicesPtr media, MessagePresenterPtr messages, QWidget* parent)
    : QMainWindow(parent), media_(std::move(media)), messages_(std::move(messages)) {
    if (!messages_) messages_ = std::make_shared<MessageBoxPresenter>();
    unplugged_ = new UnpluggedCamera(media_, this);
    connect(unplugged_, &UnpluggedCamera::Returned, this, &Form1::StartReturnedCamera);
    setObjectName(QStringLiteral("Form1"));
    // A fixed single border: minimise box and system menu, no maximise box.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setWindowTitle(QStringLiteral("Quensel"));
    setWindowIcon(AppIcon::Make());
    setFont(WindowFont::Tahoma9());

    BuildControls();
    BuildMenu();
    viewMenu_ = new ViewMenu(
        {this, [this] { return dspPreview; }, [this] { cmdSnap_Click(); },
         [this] { cmdSnapSave_Click(); },
         [this](const QString& text) { Message(text, MessagePresenter::Icon::None); }});
    captureMenu_ = new CaptureMenu(
        {this, [this] { return dspPreview; }, [this](const WindowEvent& e) { Apply(e); },
         [this](const QString& text) { Message(text, MessagePresenter::Icon::None); }});
    BuildPhotos();
    BuildShortcuts();
    UpdateCommands();  // the empty state: no list, no camera

    layout()->setSizeConstraint(QLayout::SetFixedSize);
    adjustSize();
    if (const QScreen* s = screen()) {
        const QRect available = s->availableGeometry();
        move(available.center() - QPoint(width() / 2, height() / 2));
    }
}

Form1::~Form1() {
    Unload();
}

Form2* Form1::Chooser() const {
    return form2_.data();
}

void Form1::BuildControls() {
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    client->setFixedSize(Twips::ToPixelsX(kClientWidth, this),
                         Twips::ToPixelsY(kClientHeight, this));
    setCentralWidget(client);

    Label1 = new QLabel(QStringLiteral("Preview"), client);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Place(Label1, kLabel1);

    Label2 = new QLabel(QStringLiteral("Snapshot"), client);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Place(Label2, kLabel2);

    dspPreview = CreatePreview(client);

    picSnapshot = new PictureBox(client);
    picSnapshot->setObjectName(QStringLiteral("picSnapshot"));
    Place(picSnapshot, kSnapshot);

    cmdSnap = new QPushButton(QStringLiteral("Snap"), client);
    cmdSnap->setObjectName(QStringLiteral("cmdSnap"));
    Place(cmdSnap, kSnap);

    cmdSnapSave = new QPushButton(QStringLiteral("Snap+Save"), client);
    cmdSnapSave->setObjectName(QStringLiteral("cmdSnapSave"));
    Place(cmdSnapSave, kSnapSave);

    connect(cmdSnap, &QPushButton::clicked, this, &Form1::cmdSnap_Click);
    connect(cmdSnapSave, &QPushButton::clicked, this, &Form1::cmdSnapSave_Click);
}

DSPreview* Form1::CreatePreview(QWidget* client) {
    auto* preview = new DSPreview(media_, client);
    preview->setObjectName(QStringLiteral("dspPreview"));
    Place(preview, kPreview);
    // The window reads the control's properties as it loads: nothing is stored, so
    // they take their defaults and the control keeps its height for StopCamera.
    preview->ReadProperties(PropertyBag());
    connect(preview, &DSPreview::ShowPinProps, this, &Form1::dspPreview_ShowPinProps);
    connect(preview, &DSPreview::AspectChanged, this, &Form1::dspPreview_AspectChanged);
    connect(preview, &DSPreview::DeviceFailed, this, &Form1::dspPreview_DeviceFailed);
    connect(preview, &DSPreview::RecordingFailed, this,
            [this](const RecordingResult& result, const QString& message) {
                if (captureMenu_) captureMenu_->RecordingFailed(result, message);
            });
    return preview;
}

void Form1::ReplacePreview() {
    DSPreview* old = dspPreview;
    disconnect(old, nullptr, this, nullptr);
    old->hide();
    dspPreview = CreatePreview(old->parentWidget());
    dspPreview->stackUnder(old);
    dspPreview->setVisible(old->parentWidget()->isVisible());
    // The old control may be inside one of its own signals: it goes once control is back
    // in the event loop, and lets go of its graph as it goes.
    old->deleteLater();
}

void Form1::BuildMenu() {
    // Checkable items change their check mark before their handler runs; the handlers
    // here set every check mark themselves, so the item's own change is undone first.
    const auto onClick = [this](QAction* action, auto handler) {
        connect(action, &QAction::triggered, this, [this, action, handler](bool checked) {
            if (action->isCheckable()) action->setChecked(!checked);
            (this->*handler)();
        });
    };

    mnuCameras = menuBar()->addMenu(QStringLiteral("Cameras"));
    mnuCameras->setObjectName(QStringLiteral("mnuCameras"));

    mnuCamerasConfigPin =
        mnuCameras->addAction(QStringLiteral("Configure capture properties on start"));
    mnuCamerasConfigPin->setObjectName(QStringLiteral("mnuCamerasConfigPin"));
    mnuCamerasConfigPin->setCheckable(true);
    onClick(mnuCamerasConfigPin, &Form1::mnuCamerasConfigPin_Click);

    mnuCamerasDiv1 = mnuCameras->addSeparator();
    mnuCamerasDiv1->setObjectName(QStringLiteral("mnuCamerasDiv1"));

    mnuCamerasStart = mnuCameras->addMenu(QStringLiteral("Start camera"));
    mnuCamerasStart->setObjectName(QStringLiteral("mnuCamerasStart"));
    connect(mnuCamerasStart, &QMenu::aboutToShow, this, &Form1::FillStartMenu);
    CreateChoice(0);
    SetPlaceholder();
    FillStartMenu();

    mnuCamerasConfigFilter =
        mnuCameras->addAction(QStringLiteral("Configure camera properties..."));
    mnuCamerasConfigFilter->setObjectName(QStringLiteral("mnuCamerasConfigFilter"));
    onClick(mnuCamerasConfigFilter, &Form1::mnuCamerasConfigFilter_Click);

    mnuCamerasStop = mnuCameras->addAction(QStringLiteral("Stop camera"));
    mnuCamerasStop->setObjectName(QStringLiteral("mnuCamerasStop"));
    onClick(mnuCamerasStop, &Form1::mnuCamerasStop_Click);

    mnuCamerasDiv2 = mnuCameras->addSeparator();
    mnuCamerasDiv2->setObjectName(QStringLiteral("mnuCamerasDiv2"));

    mnuCamerasAddNew = mnuCameras->addAction(QStringLiteral("Add new camera..."));
    mnuCamerasAddNew->setObjectName(QStringLiteral("mnuCamerasAddNew"));
    onClick(mnuCamerasAddNew, &Form1::mnuCamerasAddNew_Click);

    mnuCamerasRemove = mnuCameras->addAction(QStringLiteral("Remove camera list"));
    mnuCamerasRemove->setObjectName(QStringLiteral("mnuCamerasRemove"));
    onClick(mnuCamerasRemove, &Form1::mnuCamerasRemove_Click);
}

void Form1::BuildShortcuts() {
    const auto key = [this](const QKeySequence& sequence, auto handler) {
        auto* shortcut = new QShortcut(sequence, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, handler);
        return shortcut;
    };
    snapKey_ = key(QKeySequence(Qt::Key_Space), &Form1::cmdSnap_Click);
    snapSaveKey_ = key(QKeySequence(Qt::CTRL | Qt::Key_S), &Form1::cmdSnapSave_Click);
    key(QKeySequence(Qt::CTRL | Qt::Key_Q), &QWidget::close);
    // The menu's caption has no mnemonic (it reads "Cameras" exactly), so the key opens
    // it the way a mnemonic would.
    key(QKeySequence(Qt::ALT | Qt::Key_C),
        [this] { menuBar()->setActiveAction(mnuCameras->menuAction()); });

    const auto tip = [](QPushButton* button, const QShortcut* shortcut) {
        button->setToolTip(button->text() + QStringLiteral(" (") +
                           shortcut->key().toString(QKeySequence::NativeText) + u')');
    };
    tip(cmdSnap, snapKey_);
    tip(cmdSnapSave, snapSaveKey_);
}

// ---------------------------------------------------------------------------------------
// The camera list in the menu

// The item is made at once but joins the submenu only when the submenu opens (see
// FillStartMenu).
QAction* Form1::CreateChoice(int index) {
    auto* action = new QAction(mnuCamerasStart);
    action->setObjectName(QStringLiteral("mnuCamerasStartChoice_%1").arg(index));
    action->setCheckable(true);
    connect(action, &QAction::triggered, this, [this, action, index](bool checked) {
        action->setChecked(!checked);
        mnuCamerasStartChoice_Click(index);
    });
    if (static_cast<size_t>(index) >= mnuCamerasStartChoice.size()) {
        mnuCamerasStartChoice.resize(index + 1, nullptr);
    }
    mnuCamerasStartChoice[index] = action;
    return action;
}

// A widget looks through all its actions for each action added to it, so a list of many
// cameras added item by item takes time growing with the square of its length: the
// items not yet in "Start camera" join it when it is about to show, so that a long
// "Settings.txt" costs no more than its length at start-up. They are always the last
// ones of the list, and keep its order.
void Form1::FillStartMenu() {
    const size_t inMenu = std::min(choicesInMenu_, mnuCamerasStartChoice.size());
    if (inMenu == mnuCamerasStartChoice.size()) return;
    QList<QAction*> pending;
    pending.reserve(static_cast<qsizetype>(mnuCamerasStartChoice.size() - inMenu));
    for (size_t i = inMenu; i < mnuCamerasStartChoice.size(); ++i)
        pending.append(mnuCamerasStartChoice[i]);
    mnuCamerasStart->addActions(pending);
    choicesInMenu_ = mnuCamerasStartChoice.size();
}

// The raw name is kept beside the shown text, for comparisons and for the file.
void Form1::SetCaption(int index, const QString& name) {
    QAction* item = mnuCamerasStartChoice[index];
    item->setText(MenuText(name));
    item->setData(name);
}

void Form1::SetPlaceholder() {
    QAction* item = mnuCamerasStartChoice[0];
    item->setText(kNoCameras);
    item->setData(QVariant());
}

QString Form1::Caption(int index) const {
    const QAction* item = mnuCamerasStartChoice.at(index);
    return item->data().isValid() ? item->data().toString() : QString(kNoCameras);
}

void Form1::Apply(const WindowEvent& event) {
    state_ = state_.After(event);
    // A camera started or tried since, or the list gone: the unplugged one is not
    // started again by itself.
    if (state_.AwaitedCamera() < 0) unplugged_->Forget();
    UpdateCommands();
}

void Form1::UpdateCommands() {
    for (size_t i = 0; i < mnuCamerasStartChoice.size(); ++i) {
        QAction* item = mnuCamerasStartChoice[i];
        item->setChecked(state_.ChoiceChecked(static_cast<int>(i)));
        item->setEnabled(state_.ChoiceEnabled(static_cast<int>(i)));
    }
    mnuCamerasConfigFilter->setEnabled(state_.CameraCommandsEnabled());
    mnuCamerasStop->setEnabled(state_.CameraCommandsEnabled());
    const bool canSnap = state_.SnapEnabled();
    cmdSnap->setEnabled(canSnap);
    cmdSnapSave->setEnabled(canSnap);
    snapKey_->setEnabled(canSnap);
    snapSaveKey_->setEnabled(canSnap);
    mnuCamerasRemove->setEnabled(state_.RemoveEnabled());
    viewMenu_->Update(state_.RunningCamera() >= 0, canSnap);
    captureMenu_->Update(state_);
    photoTaker_->Update(state_);
}

void Form1::NoCameraRuns(const WindowEvent& why) {
    Apply(why);
    ClearSnapshot();
    SaveSettings();
}

bool Form1::CameraInMenu(const QString& name) const {
    if (ListEmpty()) return false;
    for (size_t i = 0; i < mnuCamerasStartChoice.size(); ++i) {
        if (Caption(static_cast<int>(i)) == name) return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------
// Settings.txt

QString Form1::SettingsPath() {
    return QDir::current().absoluteFilePath(QString::fromLatin1(SettingsFile::kFileName));
}

void Form1::LoadSettings() {
    const SettingsFile::ReadResult file = SettingsFile::Read();
    if (file.status == SettingsFile::Status::Unreadable) {
        // What the file holds is unknown: it is kept as it is rather than replaced by
        // a list that might be shorter.
        settingsUnreadable_ = true;
        Message(QStringLiteral("The camera list could not be read:") + kCrLf + kCrLf +
                    SettingsPath() + kCrLf + kCrLf + file.reason + kCrLf + kCrLf +
                    QStringLiteral("The file is left as it is; changes are not saved to it."),
                MessagePresenter::Icon::None);
    } else if (file.status != SettingsFile::Status::Missing) {
        mnuCamerasConfigPin->setChecked(file.settings.ConfigPin);
        const QStringList& names = file.settings.Names;
        for (int i = 0; i < names.size(); ++i) {
            if (i > 0) CreateChoice(i);
            SetCaption(i, names[i]);
        }
        // The camera of the file does not run yet: Load starts it.
        Apply(
            WindowEvent::SettingsRead(static_cast<int>(names.size()), file.settings.CurrentCamera));
    }
}

void Form1::SaveSettings() {
    if (settingsUnreadable_) return;
    CameraSettings settings;
    settings.ConfigPin = mnuCamerasConfigPin->isChecked();
    settings.CurrentCamera = state_.CurrentCamera();
    if (!ListEmpty()) {
        for (size_t i = 0; i < mnuCamerasStartChoice.size(); ++i) {
            settings.Names.push_back(Caption(static_cast<int>(i)));
        }
    }
    QString reason;
    if (!SettingsFile::Write(settings, reason)) {
        Message(QStringLiteral("The camera list could not be saved:") + kCrLf + kCrLf +
                    SettingsPath() + kCrLf + kCrLf + reason,
                MessagePresenter::Icon::None);
    }
}

void Form1::ReportStartFailure(const QString& code) {
    if (state_.CurrentCamera() < 0) return;
    const QString name = Caption(state_.CurrentCamera());
    // No camera runs, so there is nothing to snap; the failed camera's item stays
    // available, as the camera may be back later.
    NoCameraRuns();
    Message(QStringLiteral("Selected camera failed, may not be connected:") + kCrLf + kCrLf + name +
                kCrLf + kCrLf + QStringLiteral("BuildGraph error ") + code,
            MessagePresenter::Icon::Information);
}

// ---------------------------------------------------------------------------------------
// Load and Unload

void Form1::Load() {
    // An installed program's folder takes no files (and the desktop application's user
    // keeps pictures in Pictures): the first save then goes to the user's Pictures folder.
    SaveDir = userData_ ? UserFolders::PicturesFolder()
                        : UserFolders::FirstSaveFolder(programFolder_.isEmpty()
                                                           ? QCoreApplication::applicationDirPath()
                                                           : programFolder_);
    SaveTitle = QStringLiteral("capture");
    LoadSettings();
    const int camera = state_.CurrentCamera();
    if (camera < 0) return;

    show();
    if (const std::optional<QString> failure = TryStartCamera(Caption(camera))) {
        ReportStartFailure(*failure);
        return;
    }
    // The file already says so: it is not written.
    Apply(WindowEvent::CameraStarted(camera));
}

void Form1::Unload() {
    if (unloaded_) return;
    unloaded_ = true;
    if (viewMenu_) viewMenu_->CloseLargeView();
    if (photoTaker_) photoTaker_->Cancel();
    unplugged_->Forget();
    TryStopCamera(/*quiet=*/true);
    delete form2_.data();
}

void Form1::closeEvent(QCloseEvent* event) {
    Unload();
    event->accept();
}

// ---------------------------------------------------------------------------------------
// Starting and stopping

std::optional<QString> Form1::TryStartCamera(const QString& name) {
    try {
        if (dspPreview->StartCamera(name)) return std::nullopt;
        return QString::number(dspPreview->Error);
    } catch (const RaisedError& error) {
        // A media error while the graph was built: the camera did not start. The preview
        // is told to let go of whatever the attempt left behind.
        TryStopCamera(/*quiet=*/true);
        return error.NumberText();
    }
}

void Form1::TryStopCamera(bool quiet) {
    // A recording's file is finished before its camera stops.
    if (captureMenu_) captureMenu_->FinishRecording(/*quiet=*/unloaded_);
    try {
        dspPreview->StopCamera();
    } catch (const RaisedError& error) {
        // The control still holds the camera it could not stop: a fresh control takes its
        // place, so the window's state (no camera runs) is the preview's too and another
        // camera can be started.
        if (!unloaded_) ReplacePreview();
        if (!quiet) {
            Message(QStringLiteral("The camera could not be stopped.") + kCrLf + kCrLf +
                        QStringLiteral("Error ") + error.NumberText(),
                    MessagePresenter::Icon::None);
        }
    }
}

void Form1::ShowStartFailure(const QString& name, const QString& code) {
    Message(QStringLiteral("Camera may not be connected or not a valid webcam:") + kCrLf + kCrLf +
                name + kCrLf + kCrLf + QStringLiteral("BuildGraph error ") + code,
            MessagePresenter::Icon::Information);
}

void Form1::StopForAttempt() {
    TryStopCamera();
    Apply(WindowEvent::CameraSetAside());
}

void Form1::MarkRunning(int index) {
    Apply(WindowEvent::CameraStarted(index));
    SaveSettings();
}

void Form1::RecoverFromFailedStart(const QString& name, const QString& code) {
    ShowStartFailure(name, code);
    // No camera ran before: nothing else changes and nothing is written.
    const int previous = state_.CurrentCamera();
    if (previous < 0) return;
    if (const std::optional<QString> again = TryStartCamera(Caption(previous))) {
        ReportStartFailure(*again);
        return;
    }
    // The snapshot of the camera that runs again stays.
    MarkRunning(previous);
}

void Form1::mnuCamerasStartChoice_Click(int index) {
    if (index == state_.CurrentCamera()) return;
    if (index < 0 || static_cast<size_t>(index) >= mnuCamerasStartChoice.size()) return;
    if (state_.CurrentCamera() >= 0)
        StopForAttempt();
    else
        Apply(WindowEvent::CameraTried(index));
    const QString name = Caption(index);
    if (const std::optional<QString> failure = TryStartCamera(name)) {
        RecoverFromFailedStart(name, *failure);
        return;
    }
    ClearSnapshot();
    MarkRunning(index);
}

void Form1::StartReturnedCamera() {
    const int camera = state_.AwaitedCamera();
    if (camera < 0) return;
    mnuCamerasStartChoice_Click(camera);
    // A start that failed was reported: the camera is awaited no more.
    if (state_.RunningCamera() != camera) Apply(WindowEvent::CameraStopped());
}

void Form1::mnuCamerasStop_Click() {
    try {
        if (dspPreview->State() != kRunning) return;
    } catch (const RaisedError&) {
        // The graph cannot tell its state (the device failed): it is stopped all the same.
    }
    TryStopCamera();
    NoCameraRuns();
}

void Form1::mnuCamerasConfigFilter_Click() {
    try {
        std::unique_ptr<FilterPropertyPages> pages = media_->CreateFilterPropertyPages();
        pages->SetFilter(dspPreview->CaptureFilter());
        pages->Show(this);
    } catch (const RaisedError& error) {
        Message(QStringLiteral("The camera's properties could not be shown.") + kCrLf + kCrLf +
                    QStringLiteral("Error ") + error.NumberText(),
                MessagePresenter::Icon::None);
    }
}

void Form1::dspPreview_ShowPinProps(PinInfoPtr capturePin) {
    if (!mnuCamerasConfigPin->isChecked()) return;
    try {
        std::unique_ptr<PinPropertyPages> pages = media_->CreatePinPropertyPages();
        pages->SetPin(std::move(capturePin));
        pages->Show(this);
    } catch (const RaisedError& error) {
        // The camera starts with the format it has.
        Message(QStringLiteral("The capture properties could not be shown.") + kCrLf + kCrLf +
                    QStringLiteral("Error ") + error.NumberText(),
                MessagePresenter::Icon::None);
    }
}

void Form1::dspPreview_AspectChanged(double /*aspectRatio*/) {
    // The snapshot area takes the video's proportions: its outer height is the ratio
    // times its inner width, plus its border.
    const double ratio = dspPreview->AspectRatio();
    if (!std::isfinite(ratio) || ratio <= 0) return;
    const double innerWidth = Twips::FromPixelsX(picSnapshot->contentsRect().width(), this);
    const double height = ratio * innerWidth + Twips::FromPixelsY(2, this);
    // A video far taller than wide still gets an area the window system can make.
    constexpr double kMaxPixels = 16384;
    const int pixels =
        static_cast<int>(std::min<double>(Twips::ToPixelsY(height, this), kMaxPixels));
    picSnapshot->resize(picSnapshot->width(), pixels);
}

void Form1::dspPreview_DeviceFailed(HRESULT status, const QString& message) {
    // Only a camera that runs can stop working; a failure arriving while another camera
    // is tried belongs to the graph that was stopped for it.
    if (state_.RunningCamera() < 0) return;
    const QString name = Caption(state_.RunningCamera());
    // Who the device is can be asked only while its filter is there.
    const FilterInfoPtr filter = dspPreview->CaptureFilter();
    const QString identity = filter ? filter->DeviceIdentity() : QString();
    TryStopCamera(/*quiet=*/true);
    if (message == DeviceFailureReason::Disconnected()) {
        NoCameraRuns(WindowEvent::CameraUnplugged());
        // Followed before the message is shown: a message box waits for the user, and
        // the camera may be back before.
        unplugged_->Await(name, identity);
    } else {
        NoCameraRuns();
    }
    QString text = QStringLiteral("Camera stopped working, may have been disconnected:") + kCrLf +
                   kCrLf + name + kCrLf + kCrLf + QStringLiteral("Error ") +
                   RaisedError::FromHResult(status, QString()).NumberText();
    if (!message.isEmpty()) text += kCrLf + message;
    Message(text, MessagePresenter::Icon::Information);
}

// ---------------------------------------------------------------------------------------
// The option, the list's removal, adding a camera

void Form1::mnuCamerasConfigPin_Click() {
    mnuCamerasConfigPin->setChecked(!mnuCamerasConfigPin->isChecked());
    SaveSettings();
}

void Form1::mnuCamerasRemove_Click() {
    TryStopCamera();
    SetPlaceholder();
    while (mnuCamerasStartChoice.size() > 1) {
        QAction* item = mnuCamerasStartChoice.back();
        mnuCamerasStartChoice.pop_back();
        mnuCamerasStart->removeAction(item);
        delete item;
    }
    choicesInMenu_ = std::min(choicesInMenu_, mnuCamerasStartChoice.size());
    mnuCamerasConfigPin->setChecked(false);
    // The snapshot stays.
    Apply(WindowEvent::ListChanged(0));
    SettingsFile::Remove();
}

void Form1::mnuCamerasAddNew_Click() {
    if (!form2_) form2_ = new Form2(media_, this);
    form2_->exec();
    if (!form2_ || !form2_->Oked) return;
    const QString name = form2_->CameraName;

    if (CameraInMenu(name)) {
        Message(QStringLiteral("Camera:") + name + kCrLf + kCrLf +
                    QStringLiteral("Is already in the menu."),
                MessagePresenter::Icon::None);
        return;
    }

    StopForAttempt();
    if (const std::optional<QString> failure = TryStartCamera(name)) {
        RecoverFromFailedStart(name, *failure);
        return;
    }
    // The placeholder becomes the first camera's item; otherwise the camera is appended.
    // The snapshot stays.
    const int index = ListEmpty() ? 0 : static_cast<int>(mnuCamerasStartChoice.size());
    if (index > 0) CreateChoice(index);
    SetCaption(index, name);
    Apply(WindowEvent::ListChanged(index + 1));
    MarkRunning(index);
}

// ---------------------------------------------------------------------------------------
// Snapshots

// The photos' items join the menu "Capture" before the recording's; a photo goes through
// the snapshot area as "Snap" does.
void Form1::BuildPhotos() {
    photoTaker_ = new PhotoTaker(
        {this, captureMenu_->mnuCapture, captureMenu_->mnuCaptureRecord,
         captureMenu_->mnuCaptureOpenFolder, [this] { return dspPreview; },
         [this](QString& code) { return SnapIntoSnapshot(code); },
         [this](const WindowEvent& e) { Apply(e); },
         [this](const QString& text) { Message(text, MessagePresenter::Icon::None); }});
    // Ctrl+T takes photos from the large view too, where the countdown shows as large.
    viewMenu_->ShareKey(photoTaker_->mnuCapturePhoto);
}

void Form1::ClearSnapshot() {
    picSnapshot->Clear();
}

PicturePtr Form1::SnapIntoSnapshot(QString& code) {
    PicturePtr picture;
    try {
        picture = dspPreview->Snap();
        if (!picture) code = QString::number(dspPreview->Error);
    } catch (const RaisedError& error) {
        code = error.NumberText();
    }
    if (picture) {
        picSnapshot->Draw([&](QPainter& painter, const QRectF& inner) {
            PictureDrawing::Render(*picture, painter, inner);
        });
    }
    return picture;
}

void Form1::cmdSnap_Click() {
    // The buttons come back as the camera then has them (a camera that failed during the
    // command leaves them disabled).
    BusyGuard busy(this, [this] { Apply(WindowEvent::SnapEnded()); });
    Apply(WindowEvent::SnapBegun());
    QString code;
    if (!SnapIntoSnapshot(code)) {
        Message(QStringLiteral("Snap failed.") + kCrLf + kCrLf + QStringLiteral("Error ") + code,
                MessagePresenter::Icon::None);
    }
}

void Form1::cmdSnapSave_Click() {
    const auto fail = [this](const QString& reason) {
        Message(QStringLiteral("Snap+Save failed.") + kCrLf + kCrLf + reason,
                MessagePresenter::Icon::None);
    };

    // The camera may stop working while the dialog is open.
    const int camera = state_.RunningCamera();
    QString path;
    {
        CdlSave dialog;
        dialog.DefaultExt = QStringLiteral(".jpg");
        dialog.DialogTitle = QStringLiteral("Save capture to disk");
        dialog.FileTitle = SaveTitle;
        dialog.Filter = QStringLiteral("JPEG Photographs (*.jpg)|*.jpg");
        dialog.Flags = kSaveFlags;
        dialog.InitDir = SaveDir;
        if (saveDialogRunner_) dialog.SetDialogRunner(saveDialogRunner_);
        try {
            if (dialog.ShowSave(this)) return;  // no file chosen
        } catch (const RaisedError& error) {
            fail(QStringLiteral("Error ") + error.NumberText());
            return;
        }
        path = dialog.FileName;
        SaveTitle = dialog.FileTitle;
    }
    if (camera >= 0 && state_.RunningCamera() != camera) {
        fail(QStringLiteral("The camera stopped while the file name was chosen; nothing was "
                            "saved:") +
             kCrLf + kCrLf + Caption(camera));
        return;
    }

    BusyGuard busy(this, [this] { Apply(WindowEvent::SnapEnded()); });
    Apply(WindowEvent::SnapBegun());
    QString code;
    const PicturePtr picture = SnapIntoSnapshot(code);
    if (!picture) {
        fail(QStringLiteral("Error ") + code);
        return;
    }
    bool written = false;
    try {
        if (!gpp2j_) gpp2j_ = std::make_unique<GPP2J>();
        written = gpp2j_->JpegSaveFromPicture(picture, kJpegQuality, path, 0, 0);
    } catch (const RaisedError&) {
        written = false;
    }
    if (!written) {
        const QString reason = gpp2j_ ? gpp2j_->LastError() : QString();
        fail(QStringLiteral("The file could not be written:") + kCrLf + kCrLf +
             QDir::toNativeSeparators(path) +
             (reason.isEmpty() ? QString() : kCrLf + kCrLf + reason));
        return;
    }
    // The next dialog opens where this file went.
    SaveDir = QFileInfo(path).absolutePath();
}

void Form1::Message(const QString& text, MessagePresenter::Icon icon) {
    messages_->Show(this, text, icon);
}

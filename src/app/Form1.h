#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "MessagePresenter.h"
#include "WindowState.h"
#include "common/HResult.h"
#include "dialogs/CdlSave.h"
#include "imaging/Picture.h"
#include "preview/media/IPinInfo.h"
#include "preview/media/MediaServices.h"

class CaptureMenu;
class DSPreview;
class Form2;
class GPP2J;
class PhotoTaker;
class PictureBox;
class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QShortcut;
class UnpluggedCamera;
class ViewMenu;

// The main window "Quensel": the live preview, the snapshot area with its two buttons,
// and the menu "Cameras", whose submenu "Start camera" is the list of known cameras.
// The list, the running camera and the option "Configure capture properties on start"
// are kept in "Settings.txt" in the current directory, written after every change.
class Form1 : public QMainWindow {
    Q_OBJECT
  public:
    // The preview runs on `media`; messages go to `messages` (message boxes when null).
    explicit Form1(MediaServicesPtr media, MessagePresenterPtr messages = {},
                   QWidget* parent = nullptr);
    ~Form1() override;

    // The window's Load: reads "Settings.txt" and, when it names a running camera,
    // shows the window and starts that camera again.
    void Load();
    // The window's Unload: stops the camera and lets the chooser go. Runs once, when the
    // window closes (or is destroyed without having been closed).
    void Unload();

    // Controls.
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    DSPreview* dspPreview = nullptr;
    PictureBox* picSnapshot = nullptr;
    QPushButton* cmdSnap = nullptr;
    QPushButton* cmdSnapSave = nullptr;

    // The menu.
    QMenu* mnuCameras = nullptr;
    QAction* mnuCamerasConfigPin = nullptr;
    QAction* mnuCamerasDiv1 = nullptr;
    QMenu* mnuCamerasStart = nullptr;
    std::vector<QAction*> mnuCamerasStartChoice;  // item 0 always exists
    QAction* mnuCamerasConfigFilter = nullptr;
    QAction* mnuCamerasStop = nullptr;
    QAction* mnuCamerasDiv2 = nullptr;
    QAction* mnuCamerasAddNew = nullptr;
    QAction* mnuCamerasRemove = nullptr;

    // The menu "View" (the large view).
    ViewMenu* View() const { return viewMenu_; }
    // The menu "Capture" (recording) and its photos.
    CaptureMenu* Capture() const { return captureMenu_; }
    PhotoTaker* Photos() const { return photoTaker_; }

    // The camera chooser, once it has been shown (until the window unloads).
    Form2* Chooser() const;

    // The save dialog that Snap+Save shows (tests answer it at once); empty: the
    // standard one.
    void SetSaveDialogRunner(CdlSave::DialogRunner runner) {
        saveDialogRunner_ = std::move(runner);
    }

    // The folder of the program's executable, where the first Snap+Save proposes to save
    // when files can be made there (tests put the program elsewhere). Read by Load.
    void SetProgramFolder(const QString& folder) { programFolder_ = folder; }
    // Started as the installed desktop application (--user-data): the first save goes to
    // the user's Pictures folder, whatever the program's folder. Before Load().
    void SetUserData(bool userData) { userData_ = userData; }

    // The window's state, read-only from outside.
    int16_t CurrentCameraIndex() const { return state_.CurrentCamera(); }
    const QString& SaveDirectory() const { return SaveDir; }
    const QString& SaveFileTitle() const { return SaveTitle; }
    // The camera name of item `index` of "Start camera" ("no cameras" for the empty
    // list's placeholder), exactly as the device gave it.
    QString Caption(int index) const;
    // True when the camera list is empty (item 0 is the placeholder "no cameras").
    bool ListEmpty() const { return state_.ListEmpty(); }
    // What every command's enabled and checked state follows from.
    const WindowState& State() const { return state_; }

    // Command handlers, as the menu and buttons call them.
    void mnuCamerasStartChoice_Click(int index);
    void mnuCamerasStop_Click();
    void mnuCamerasConfigFilter_Click();
    void mnuCamerasConfigPin_Click();
    void mnuCamerasAddNew_Click();
    void mnuCamerasRemove_Click();
    void cmdSnap_Click();
    void cmdSnapSave_Click();

    // Handlers of the preview's events.
    void dspPreview_ShowPinProps(PinInfoPtr capturePin);
    void dspPreview_AspectChanged(double aspectRatio);
    void dspPreview_DeviceFailed(HRESULT status, const QString& message);

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void BuildControls();
    DSPreview* CreatePreview(QWidget* client);
    void ReplacePreview();
    void BuildMenu();
    // "Take photo" and its options in the menu "Capture".
    void BuildPhotos();
    // Keys of the window: Space snaps, Ctrl+S snaps and saves, Ctrl+Q closes, Alt+C opens
    // "Cameras". They add no item to the menu and no control.
    void BuildShortcuts();

    // Settings.txt.
    void LoadSettings();
    void SaveSettings();
    static QString SettingsPath();
    void ReportStartFailure(const QString& code);

    // Starts `name` in the preview. Returns nothing when the camera runs, else the reason
    // as the messages show it: the preview's Error in decimal, or the number of a media
    // error in hexadecimal.
    std::optional<QString> TryStartCamera(const QString& name);
    // Stops the preview's camera. A media error is reported (unless `quiet`) and the
    // window goes on as if the camera had stopped.
    void TryStopCamera(bool quiet = false);
    // Stops the running camera before another one is tried: none runs, but
    // CurrentCamera still names the camera that ran, to start it again on failure.
    void StopForAttempt();
    // Camera `index` runs: the commands follow and the file records it.
    void MarkRunning(int index);
    // After `name` failed to start with `code`: the user is told, then the camera that
    // ran before (if any) is started again; when that fails too, none runs.
    void RecoverFromFailedStart(const QString& name, const QString& code);
    bool CameraInMenu(const QString& name) const;

    // The one place the window's state changes: every handler reports what happened
    // here, and every command then follows the new state.
    void Apply(const WindowEvent& event);
    // Sets every command's enabled and checked state from the window's state; called by
    // Apply only.
    void UpdateCommands();
    // No camera runs any more (stopped, not started again, or failed; `why` says which):
    // the commands follow, the snapshot is cleared and the file records it.
    void NoCameraRuns(const WindowEvent& why = WindowEvent::CameraStopped());
    // The camera whose device was unplugged while it ran is back: it is started as if
    // chosen from "Start camera", once; a start that fails is reported and ends the wait.
    void StartReturnedCamera();

    QAction* CreateChoice(int index);
    // Puts the items of mnuCamerasStartChoice that are not in "Start camera" yet into it.
    void FillStartMenu();
    void SetCaption(int index, const QString& name);
    void SetPlaceholder();
    void ClearSnapshot();
    // Takes the preview's current frame and draws it stretched into the snapshot area.
    // Returns nothing when no frame could be had, with the reason in `code`: the
    // preview's Error in decimal, or the number of a media error in hexadecimal.
    PicturePtr SnapIntoSnapshot(QString& code);
    void Message(const QString& text, MessagePresenter::Icon icon);
    void ShowStartFailure(const QString& name, const QString& code);

    WindowState state_;
    // How many of the first items of mnuCamerasStartChoice are in "Start camera".
    size_t choicesInMenu_ = 0;
    QString SaveDir;
    QString SaveTitle;

    QString programFolder_;
    bool userData_ = false;
    MediaServicesPtr media_;
    MessagePresenterPtr messages_;
    QPointer<Form2> form2_;
    ViewMenu* viewMenu_ = nullptr;        // a child of this window
    CaptureMenu* captureMenu_ = nullptr;  // a child of this window
    PhotoTaker* photoTaker_ = nullptr;    // a child of this window
    std::unique_ptr<GPP2J> gpp2j_;        // made at the first Snap+Save
    CdlSave::DialogRunner saveDialogRunner_;
    QShortcut* snapKey_ = nullptr;
    QShortcut* snapSaveKey_ = nullptr;
    bool unloaded_ = false;
    bool settingsUnreadable_ = false;  // "Settings.txt" is there but could not be read

    // The camera unplugged while it ran, awaited back (a child of this window).
    UnpluggedCamera* unplugged_ = nullptr;
};

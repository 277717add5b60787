#pragma once

#include <cstdint>

// What happened to the main window's camera or list. Each handler of the window reports
// what it did as one of these; the window's state changes nowhere else.
struct WindowEvent {
    enum class Kind {
        // "Settings.txt" was read: the list holds `count` cameras and `camera` (or -1)
        // ran last. It does not run yet.
        SettingsRead,
        // Camera `camera` runs.
        CameraStarted,
        // The running camera was stopped so that another can be tried: none runs, but
        // the one that ran is still current, to be started again if the attempt fails.
        CameraSetAside,
        // Camera `camera` is tried while none runs (there is none to set aside).
        CameraTried,
        // No camera runs: it was stopped, did not start again, or stopped working.
        CameraStopped,
        // The running camera stopped working because its device went away: none runs,
        // and that camera is awaited, to start again when its device comes back.
        CameraUnplugged,
        // The list now holds `count` cameras (0: the list was removed, and with it the
        // running camera).
        ListChanged,
        // A snapshot command began or ended.
        SnapBegun,
        SnapEnded,
        // A recording of the running camera began, or ended (stopped, failed, or
        // finished before its camera stopped).
        RecordingStarted,
        RecordingEnded,
        // "Take photo" began a countdown, a burst or a wait for the picture to settle, or
        // that ended (every photo taken, cancelled, or failed).
        PhotosBegun,
        PhotosEnded,
    };
    Kind kind;
    int camera = -1;
    int count = 0;

    static WindowEvent SettingsRead(int count, int camera) {
        return {Kind::SettingsRead, camera, count};
    }
    static WindowEvent CameraStarted(int camera) { return {Kind::CameraStarted, camera}; }
    static WindowEvent CameraSetAside() { return {Kind::CameraSetAside}; }
    static WindowEvent CameraTried(int camera) { return {Kind::CameraTried, camera}; }
    static WindowEvent CameraStopped() { return {Kind::CameraStopped}; }
    static WindowEvent CameraUnplugged() { return {Kind::CameraUnplugged}; }
    static WindowEvent ListChanged(int count) { return {Kind::ListChanged, -1, count}; }
    static WindowEvent SnapBegun() { return {Kind::SnapBegun}; }
    static WindowEvent SnapEnded() { return {Kind::SnapEnded}; }
    static WindowEvent RecordingStarted() { return {Kind::RecordingStarted}; }
    static WindowEvent RecordingEnded() { return {Kind::RecordingEnded}; }
    static WindowEvent PhotosBegun() { return {Kind::PhotosBegun}; }
    static WindowEvent PhotosEnded() { return {Kind::PhotosEnded}; }
};

// The one fact the main window's commands follow from: which camera is current and
// whether it runs, how many cameras the list holds, whether a snapshot is being taken,
// whether the running camera is recorded and whether photos are under way. Every enabled
// and checked state is a function of it, so a handler that reports its event cannot leave
// a command behind.
class WindowState {
  public:
    // The state once `event` happened.
    WindowState After(const WindowEvent& event) const;

    // The camera that runs, or the one that ran while another is tried, or the one the
    // file names before it is started; -1 for none. Written to "Settings.txt".
    int16_t CurrentCamera() const { return current_; }
    // The camera that runs, or -1.
    int RunningCamera() const { return runs_ ? current_ : -1; }
    // The camera whose device went away while it ran, as long as no other camera has
    // been started or tried since and the list is kept: it starts again by itself when
    // its device comes back. -1 for none.
    int AwaitedCamera() const { return awaited_; }
    bool ListEmpty() const { return cameras_ == 0; }
    int Cameras() const { return cameras_; }

    // The commands.
    // Item `index` of "Start camera": checked when that camera runs; the running
    // camera's item cannot be chosen again, and the empty list's placeholder never.
    bool ChoiceChecked(int index) const { return index == RunningCamera(); }
    bool ChoiceEnabled(int index) const { return !ListEmpty() && index != RunningCamera(); }
    // "Configure camera properties..." and "Stop camera" act on the running camera.
    bool CameraCommandsEnabled() const { return RunningCamera() >= 0; }
    // "Snap", "Snap+Save" and their keys: a running camera, no snapshot under way and no
    // photos (their pictures are about to go into the snapshot area).
    bool SnapEnabled() const { return RunningCamera() >= 0 && !snapping_ && !photos_; }
    bool RemoveEnabled() const { return !ListEmpty(); }
    // "Start recording" (Ctrl+R): while a camera runs; it reads "Stop recording" while
    // one is recorded. Only a running camera is recorded.
    bool RecordEnabled() const { return RunningCamera() >= 0; }
    bool Recording() const { return recording_; }
    // "Take photo" (Ctrl+T): while a camera runs; it reads "Cancel photo" while its
    // countdown, burst or wait runs, which end with the camera.
    bool PhotoEnabled() const { return RunningCamera() >= 0; }
    bool TakingPhotos() const { return photos_; }

  private:
    int16_t current_ = -1;
    bool runs_ = false;
    int awaited_ = -1;
    int cameras_ = 0;
    bool snapping_ = false;
    bool recording_ = false;
    bool photos_ = false;
};

/*
 * Computes the next state from the current one and a single event. It works on a copy, so the
 * caller must store the result for the event to take effect. Each case sets the fields its event
 * touches, and a common step after the switch ends what cannot outlast the running camera.
 */
#include "WindowState.h"

WindowState WindowState::After(const WindowEvent& event) const {
    WindowState next = *this;
    switch (event.kind) {
        case WindowEvent::Kind::SettingsRead:
            next.cameras_ = event.count;
            next.current_ = static_cast<int16_t>(event.camera);
            next.runs_ = false;
            next.awaited_ = -1;
            break;
        case WindowEvent::Kind::CameraStarted:
            next.current_ = static_cast<int16_t>(event.camera);
            next.runs_ = true;
            next.awaited_ = -1;
            break;
        case WindowEvent::Kind::CameraSetAside:
            next.runs_ = false;
            next.awaited_ = -1;
            break;
        case WindowEvent::Kind::CameraTried:
            // Trying the awaited camera itself keeps the wait: with awaited_ 2, trying 2 leaves 2,
            // trying 1 gives -1.
            if (event.camera != awaited_) next.awaited_ = -1;
            break;
        case WindowEvent::Kind::CameraStopped:
            next.current_ = -1;
            next.runs_ = false;
            next.awaited_ = -1;
            break;
        case WindowEvent::Kind::CameraUnplugged:
            // Must come before the two lines below, which forget the camera: with camera 2
            // running, awaited_ becomes 2 and current_ -1.
            next.awaited_ = RunningCamera();
            next.current_ = -1;
            next.runs_ = false;
            break;
        case WindowEvent::Kind::ListChanged:
            next.cameras_ = event.count;
            if (event.count == 0) {
                next.current_ = -1;
                next.runs_ = false;
                next.awaited_ = -1;
            }
            break;
        case WindowEvent::Kind::SnapBegun:
            next.snapping_ = true;
            break;
        case WindowEvent::Kind::SnapEnded:
            // Unlike recording and photos, a snapshot stays under way when its camera stops, until
            // this event.
            next.snapping_ = false;
            break;
        case WindowEvent::Kind::RecordingStarted:
            next.recording_ = next.runs_;
            break;
        case WindowEvent::Kind::RecordingEnded:
            next.recording_ = false;
            break;
        case WindowEvent::Kind::PhotosBegun:
            next.photos_ = next.runs_;
            break;
        case WindowEvent::Kind::PhotosEnded:
            next.photos_ = false;
            break;
    }
    // A recording and photos end with their camera.
    if (!next.runs_) {
        next.recording_ = false;
        next.photos_ = false;
    }
    return next;
}

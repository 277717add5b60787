#pragma once

#include <QDialog>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class GstCaptureFilter;
class QComboBox;
class QFormLayout;
class QLabel;
class QPushButton;
class QSlider;
class V4l2Controls;

// The camera's property page: its controls, applied at once while the dialog is open.
// A V4L2 camera shows its device controls (integer: slider; boolean: check box; menu:
// list; button: push button). A control can be changed unless the device marks it
// read-only, inactive (its automatic partner sets it) or grabbed (in use); that one rule
// decides when the dialog opens and on every change of the control's flags. Changes made
// on the device meanwhile, by this dialog or another program, are followed; a slider
// shows its value. A change the device refuses is shown with its reason, and the control
// shows the device's value again. Once the camera is unplugged nothing can be changed any
// more, and the dialog says so. A test camera shows its
// picture pattern. The values set are remembered for the camera's next start, saved once
// when the dialog closes (a failed save is shown then); "Reset to defaults" gives every
// control the device's default and forgets them.
class CameraControlsDialog : public QDialog {
    Q_OBJECT
  public:
    CameraControlsDialog(std::shared_ptr<GstCaptureFilter> filter, QWidget* parent = nullptr);
    ~CameraControlsDialog() override;

    void done(int result) override;

  private:
    void AddTestCameraControls();
    void AddDeviceControls();
    void SetControl(uint32_t id, int32_t value);
    // Tells of a set the device refused and shows the device's value again.
    void ShowRefusal(uint32_t id, int32_t value);
    void UpdateEnabledStates();
    // The camera is gone: no editor offers a change any more.
    void StopOffering();
    void ShowStatus(const QString& text);
    void FollowDeviceChanges();
    void ResetToDefaults();
    // Saves what changed since the dialog opened (or the last save) for the next start.
    void RememberChanges();
    // Shows `value` in the editor of control `id` without writing it to the device.
    void ShowValue(uint32_t id, int32_t value);

    std::shared_ptr<GstCaptureFilter> filter_;
    QFormLayout* form_;
    std::unique_ptr<V4l2Controls> controls_;
    std::vector<std::pair<uint32_t, QWidget*>> editors_;  // the editor of each control
    std::map<QSlider*, QLabel*> sliderValues_;            // the value shown beside a slider
    QComboBox* patterns_ = nullptr;                       // a test camera's pattern
    QLabel* status_ = nullptr;                            // why a change was not made
    QPushButton* reset_ = nullptr;
    bool gone_ = false;
    // Not saved yet: values set, the pattern chosen, whether the remembered ones are gone.
    std::map<uint32_t, int32_t> changedControls_;
    QString changedPattern_;
    bool forgetRemembered_ = false;
};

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
class QSlider;
class V4l2Controls;

// The camera's property page: its controls, applied at once while the dialog is open.
// A V4L2 camera shows its device controls (integer: slider; boolean: check box; menu:
// list; button: push button), an inactive one (one its automatic partner sets) disabled
// until the partner lets go of it. Changes made on the device meanwhile, by this dialog
// or another program, are followed; a slider shows its value. A test camera shows its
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
    void UpdateEnabledStates();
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
    // Not saved yet: values set, the pattern chosen, whether the remembered ones are gone.
    std::map<uint32_t, int32_t> changedControls_;
    QString changedPattern_;
    bool forgetRemembered_ = false;
};

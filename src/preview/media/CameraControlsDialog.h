#pragma once

#include <QDialog>
#include <memory>

class GstCaptureFilter;
class QFormLayout;
class V4l2Controls;

// The camera's property page: its controls, applied at once while the dialog is open.
// A V4L2 camera shows its device controls (integer: slider; boolean: check box; menu:
// list; button: push button); a test camera its picture pattern.
class CameraControlsDialog : public QDialog {
    Q_OBJECT
  public:
    CameraControlsDialog(std::shared_ptr<GstCaptureFilter> filter, QWidget* parent = nullptr);
    ~CameraControlsDialog() override;

  private:
    void AddTestCameraControls();
    void AddDeviceControls();

    std::shared_ptr<GstCaptureFilter> filter_;
    QFormLayout* form_;
    std::unique_ptr<V4l2Controls> controls_;
};

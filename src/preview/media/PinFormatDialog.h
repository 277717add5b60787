#pragma once

#include <QDialog>
#include <vector>

#include "CaptureFormat.h"

class QListWidget;

// The capture pin's property page: the formats the pin offers (pixel format, frame size,
// frame rate), the current one selected. OK keeps the selected one.
class PinFormatDialog : public QDialog {
    Q_OBJECT
  public:
    PinFormatDialog(const QString& cameraName, const std::vector<CaptureFormat>& formats,
                    int current, QWidget* parent = nullptr);

    // The row selected (-1 for none).
    int SelectedIndex() const;
    void SelectIndex(int index);
    QListWidget* FormatList() const { return list_; }

  private:
    QListWidget* list_;
};

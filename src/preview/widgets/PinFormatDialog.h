#pragma once

#include <QDialog>
#include <QString>
#include <vector>

#include "preview/media/CaptureFormat.h"

class QListWidget;

// The capture pin's property page: the formats the pin offers (frame size, frame rate,
// pixel format), the largest and fastest first, the current one selected. OK keeps the
// selected one. Indices are those of `formats`, whatever the order shown.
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
    std::vector<int> order_;  // the index in `formats` of each row
};

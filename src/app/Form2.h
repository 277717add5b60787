#pragma once

#include <QDialog>
#include <QString>
#include <memory>

#include "preview/media/MediaServices.h"

class QListWidget;
class QPushButton;

// "Add new camera": lists the video input devices present, sorted, and hands back the
// one chosen. Made at its first showing, then only hidden and shown again; the list is
// rebuilt at every showing, and follows cameras arriving and leaving while it shows.
class Form2 : public QDialog {
    Q_OBJECT
  public:
    explicit Form2(MediaServicesPtr media, QWidget* owner = nullptr);

    // True when the dialog was last closed with OK (button, Enter, double-click).
    bool Oked = false;
    // The entry selected at the last OK; Cancel and the close box leave it as it is.
    QString CameraName;

    QListWidget* lstFilters = nullptr;
    QPushButton* cmdOk = nullptr;
    QPushButton* cmdCancel = nullptr;

  public Q_SLOTS:
    void accept() override;
    void reject() override;

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void Refill();
    // The list anew after a device arrived or left; the selected entry stays selected
    // while it is there.
    void FollowDevices();
    void AddSorted(const QString& name);
    void SelectionChanged();

    MediaServicesPtr media_;
    std::unique_ptr<DeviceWatch> watch_;  // while shown
};

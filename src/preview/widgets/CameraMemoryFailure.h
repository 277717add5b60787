#pragma once

#include <QString>

class QWidget;

// Tells the user that a camera's remembered settings could not be saved.
class CameraMemoryFailure {
  public:
    // Shows the failed save, once, in a message box over `owner`; `error` names the file
    // and gives the system's reason.
    static void Show(QWidget* owner, const QString& camera, const QString& error);
};

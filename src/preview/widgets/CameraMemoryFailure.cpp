/*
 * Reports a failed save of camera settings in a modal warning box.
 */
#include "CameraMemoryFailure.h"

#include <QCoreApplication>
#include <QMessageBox>

void CameraMemoryFailure::Show(QWidget* owner, const QString& camera, const QString& error) {
    QMessageBox box(QMessageBox::Warning, QCoreApplication::applicationName(),
                    QStringLiteral("The settings of the camera \"%1\" could not be saved:\n\n%2")
                        .arg(camera, error),
                    QMessageBox::Ok, owner);
    // Names are shown as they are, never as markup.
    box.setTextFormat(Qt::PlainText);
    box.setObjectName(QStringLiteral("cameraMemoryFailure"));
    // exec() runs its own event loop and returns when the box is closed, so the box can live on
    // the stack.
    box.exec();
}

/*
 * A Qt save dialog that can refuse a path whose folder does not exist. The test runs in accept()
 * ahead of the base class, so returning early keeps the dialog open for another try.
 */
#include "SaveFileDialog.h"

#include <QFileInfo>
#include <QMessageBox>

SaveFileDialog::SaveFileDialog(QWidget* parent, bool pathMustExist)
    : QFileDialog(parent), pathMustExist_(pathMustExist) {
    setOption(QFileDialog::DontUseNativeDialog, true);
    setAcceptMode(QFileDialog::AcceptSave);
    // Lets the user name a file that does not exist yet.
    setFileMode(QFileDialog::AnyFile);
}

QString SaveFileDialog::PathMissingText(const QString& path) {
    return tr("%1\nPath does not exist.\nCheck the path and try again.").arg(path);
}

void SaveFileDialog::accept() {
    if (pathMustExist_) {
        const QStringList files = selectedFiles();
        if (!files.isEmpty()) {
            const QFileInfo chosen(files.first());
            // A path that is itself a folder is left to QFileDialog; only a missing parent folder
            // is refused here.
            if (!chosen.isDir() && !QFileInfo(chosen.absolutePath()).isDir()) {
                QMessageBox::warning(this, windowTitle(), PathMissingText(files.first()));
                return;
            }
        }
    }
    QFileDialog::accept();
}

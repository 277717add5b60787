/*
 * Opens a folder by its file URL, wording any failure.
 */
#include "FolderOpener.h"

#include <QDesktopServices>
#include <QDir>
#include <QUrl>

bool FolderOpener::Show(const QString& folder, const QString& heading, QString& message) const {
    const QUrl url = QUrl::fromLocalFile(folder);
    // When `open_` is set, its false is final: the desktop is not tried.
    if (open_ ? open_(url) : QDesktopServices::openUrl(url)) return true;
    message = heading + QStringLiteral("\r\n\r\n") + QDir::toNativeSeparators(folder);
    return false;
}

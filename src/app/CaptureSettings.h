#pragma once

#include <QJsonObject>
#include <QString>
#include <functional>

#include "common/RememberedFile.h"

// The options of the menu "Capture", remembered from one run to the next as the
// remembered file "capture.json" (see RememberedFile), beside what is remembered of the
// cameras and the view. These are the recording's; the photos' (PhotoSettings) are
// entries of their own in the same file.
struct CaptureSettings {
    bool recordSound = true;
    bool keepCameraStream = false;

    // The file; empty when nothing is remembered.
    static QString FilePath();
    // The file's whole object, and a change of some of its entries that keeps the others
    // (see RememberedFile::Load and ::Change), for whoever keeps entries in it.
    static RememberedFile::Loaded Load();
    static bool Change(const std::function<void(QJsonObject& root)>& change, QString& error);
    // What the file holds; the defaults when it is missing or cannot be read.
    static CaptureSettings Read();
    // Saves `settings`. False with the file and the system's reason in `error`; a file
    // that is there but cannot be read is never replaced.
    static bool Write(const CaptureSettings& settings, QString& error);
    // What the user is told when the options of the menu could not be saved (these or the
    // photos'), for the `error` the save gave.
    static QString NotSaved(const QString& error);
};

#pragma once

#include <QString>

class RememberedFile;

// The options of the menu "Capture", remembered from one run to the next as the
// remembered file "capture.json" (see RememberedFile), beside what is remembered of the
// cameras and the view. These are the recording's; the photos' (PhotoSettings) are
// entries of their own in the same file.
struct CaptureSettings {
    bool recordSound = true;
    bool keepCameraStream = false;

    // The file; empty when nothing is remembered.
    static QString FilePath();
    // The remembered file itself, and what it should have been when it holds JSON but not
    // an object.
    static const RememberedFile& File();
    static const QString& NotCapture();
    // What the file holds; the defaults when it is missing or cannot be read.
    static CaptureSettings Read();
    // Saves `settings`. False with the file and the system's reason in `error`; a file
    // that is there but cannot be read is never replaced.
    static bool Write(const CaptureSettings& settings, QString& error);
};

#pragma once

#include <QString>

// The options of the menu "Capture", remembered from one run to the next in the user's
// configuration: "capture.json" beside the cameras' memory
// ($XDG_CONFIG_HOME/<organisation>/capture.json), replaced whole through SafeSave.
// Without an organisation name (a program that has not set one) nothing is remembered.
struct CaptureSettings {
    bool recordSound = true;
    bool keepCameraStream = false;

    // The file; empty when nothing is remembered.
    static QString FilePath();
    // What the file holds; the defaults when it is missing or cannot be read.
    static CaptureSettings Read();
    // Saves `settings`. False with the file and the system's reason in `error`.
    static bool Write(const CaptureSettings& settings, QString& error);
};

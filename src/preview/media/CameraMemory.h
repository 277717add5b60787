#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>

#include "CaptureFormat.h"

// What is remembered of each camera from one run to the next, keyed by the camera's
// name: the capture format chosen last in the capture pin's pages and the control values
// set in the camera's page. Kept in the user's configuration, in the file "cameras.json"
// of the application's organisation ($XDG_CONFIG_HOME/<organisation>/cameras.json), read
// whole and replaced whole through SafeSave. What earlier versions kept in "cameras.conf"
// of the same folder is read while there is no "cameras.json" yet and carried over at the
// first save. Without an organisation name (a program that has not set one) nothing is
// remembered.
class CameraMemory {
  public:
    struct Entry {
        std::optional<CaptureFormat> format;
        std::map<uint32_t, int32_t> controls;  // by control id
        QString pattern;                       // a test camera's picture pattern
    };

    static bool Enabled();
    // The file saved to; empty when nothing is remembered.
    static QString FilePath();

    // What is remembered of `camera`; nothing when the file cannot be read.
    static Entry Recall(const QString& camera);
    static std::optional<CaptureFormat> Format(const QString& camera);
    static std::map<uint32_t, int32_t> Controls(const QString& camera);
    static QString Pattern(const QString& camera);

    // Reads the whole file, lets `change` alter the camera's entry and saves the file with
    // every other camera (and anything this version does not know) as it was. A file that
    // is there but cannot be read is never replaced. False on failure, with `error` giving
    // the file and the system's reason, as shown to the user.
    static bool Update(const QString& camera, const std::function<void(Entry&)>& change,
                       QString& error);
    static bool RememberFormat(const QString& camera, const CaptureFormat& format, QString& error);
};

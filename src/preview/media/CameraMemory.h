#pragma once

#include <QString>
#include <cstdint>
#include <map>
#include <optional>

#include "CaptureFormat.h"

// What is remembered of each camera from one run to the next, keyed by the camera's
// name: the capture format chosen last in the capture pin's pages and the control values
// set in the camera's page. Kept in the user's configuration (QSettings, file "cameras" of
// the application's organisation, $XDG_CONFIG_HOME/<organisation>/cameras.conf). Without an
// organisation name (a program that has not set one) nothing is remembered.
class CameraMemory {
  public:
    static bool Enabled();

    static std::optional<CaptureFormat> Format(const QString& camera);
    static void RememberFormat(const QString& camera, const CaptureFormat& format);

    // Control values by control id (a test camera's picture pattern is kept as a text).
    static std::map<uint32_t, int32_t> Controls(const QString& camera);
    static void RememberControl(const QString& camera, uint32_t id, int32_t value);
    static QString Pattern(const QString& camera);
    static void RememberPattern(const QString& camera, const QString& pattern);
    // Forgets the control values (and pattern): the camera starts with the device's own.
    static void ForgetControls(const QString& camera);
};

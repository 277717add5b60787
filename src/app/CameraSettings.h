#pragma once

#include <QStringList>
#include <cstdint>

// What "Settings.txt" holds: the option "Configure capture properties on start", the
// index of the running camera (-1 when none runs) and the camera list, item 0 first.
struct CameraSettings {
    bool ConfigPin = false;
    int16_t CurrentCamera = -1;
    QStringList Names;

    bool operator==(const CameraSettings&) const = default;
};

#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "CaptureFormat.h"

// What is remembered of each camera from one run to the next, as the media layer sees it:
// the capture format chosen last in the capture pin's pages and the values set in the
// camera's page. The application keeps them (CameraMemory, in the user's configuration)
// and gives the media layer this store; a graph takes a camera's settings from it once,
// when it makes the camera's capture filter, and the camera's and the capture pin's
// property pages change them. Without a store nothing is remembered, so a graph made
// without one starts every camera in its default format whatever the user's
// configuration holds.
class CameraSettingsStore {
  public:
    struct Entry {
        std::optional<CaptureFormat> format;
        std::map<uint32_t, int32_t> controls;  // by control id
        QString pattern;                       // a test camera's picture pattern
    };

    // Which camera: its name and, where the device has one, its identity (see
    // DeviceIdentity: its serial number, else its model and port).
    struct Camera {
        Camera(QString cameraName, QString deviceIdentity = {})
            : name(std::move(cameraName)), identity(std::move(deviceIdentity)) {}
        Camera(const char* cameraName) : name(QString::fromUtf8(cameraName)) {}
        QString name;
        QString identity;
    };

    virtual ~CameraSettingsStore() = default;

    // What is remembered of `camera`; nothing when it cannot be had.
    virtual Entry SettingsOf(const Camera& camera) = 0;
    // Lets `change` alter what is remembered of `camera` and keeps the result. False on
    // failure, with `error` saying what could not be kept and the system's reason, as
    // shown to the user.
    virtual bool ChangeSettings(const Camera& camera, const std::function<void(Entry&)>& change,
                                QString& error) = 0;
};
using CameraSettingsStorePtr = std::shared_ptr<CameraSettingsStore>;

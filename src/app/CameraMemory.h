#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>

#include "preview/media/CameraSettingsStore.h"

// What is remembered of each camera from one run to the next: the capture format chosen
// last in the capture pin's pages and the control values set in the camera's page. A
// camera whose device has an identity (see DeviceIdentity: its serial number, else its
// model and port) is remembered by it, so two cameras of one model keep their own and a
// camera keeps its own on another port; a camera without one is remembered by its name.
// What was remembered by the name before the device's identity was known is where the
// device's own entry starts from. Kept in the user's configuration, in the file "cameras.json"
// of the application's organisation ($XDG_CONFIG_HOME/<organisation>/cameras.json), read
// whole and replaced whole through SafeSave. What earlier versions kept in "cameras.conf"
// of the same folder is read while there is no "cameras.json" yet and carried over at the
// first save. Without an organisation name (a program that has not set one) nothing is
// remembered. The program hands its media layer a CameraMemory as the store it asks once
// when a camera starts (SettingsOf) and when a property page changes a setting
// (ChangeSettings).
class CameraMemory : public CameraSettingsStore {
  public:
    static bool Enabled();
    // The file saved to; empty when nothing is remembered.
    static QString FilePath();

    // What is remembered of `camera`; nothing when the file cannot be read.
    static Entry Recall(const Camera& camera);
    static std::optional<CaptureFormat> Format(const Camera& camera);
    static std::map<uint32_t, int32_t> Controls(const Camera& camera);
    static QString Pattern(const Camera& camera);

    // Reads the whole file, lets `change` alter the camera's entry and saves the file with
    // every other camera (and anything this version does not know) as it was. A file that
    // is there but cannot be read is never replaced. False on failure, with `error` giving
    // the file and the system's reason, as shown to the user.
    static bool Update(const Camera& camera, const std::function<void(Entry&)>& change,
                       QString& error);
    static bool RememberFormat(const Camera& camera, const CaptureFormat& format, QString& error);

    // CameraSettingsStore: Recall and Update.
    Entry SettingsOf(const Camera& camera) override { return Recall(camera); }
    bool ChangeSettings(const Camera& camera, const std::function<void(Entry&)>& change,
                        QString& error) override {
        return Update(camera, change, error);
    }
};

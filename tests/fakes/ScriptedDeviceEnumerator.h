#pragma once

#include "MediaScript.h"
#include "preview/media/DeviceEnumerator.h"

// Lists the script's devices for the video input category, nothing for any other.
class ScriptedDeviceEnumerator : public DeviceEnumerator {
  public:
    explicit ScriptedDeviceEnumerator(MediaScriptPtr script) : script_(std::move(script)) {}
    std::vector<DeviceItem> CreateClassEnumerator(const QString& category) override;

  private:
    MediaScriptPtr script_;
};

/*
 * Logs each enumeration request under its category, then returns the script's devices if the
 * category matches, ignoring case.
 */
#include "ScriptedDeviceEnumerator.h"

std::vector<DeviceItem> ScriptedDeviceEnumerator::CreateClassEnumerator(const QString& category) {
    script_->Call(QStringLiteral("CreateClassEnumerator ") + category);
    if (category.compare(QLatin1String(kVideoInputDeviceCategory), Qt::CaseInsensitive) != 0) {
        return {};
    }
    return script_->Devices();
}

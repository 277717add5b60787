/*
 * Builds a filter's pins and looks up its device identity once, at construction; devices set in
 * the script later don't change it.
 */
#include "ScriptedFilter.h"

ScriptedFilter::ScriptedFilter(MediaScriptPtr script, QString name, const QStringList& pinNames,
                               int registration)
    : script_(std::move(script)), name_(std::move(name)), registration_(registration) {
    // The members are used because the parameters were moved from. With several devices of this
    // name the last one wins; with none the identity stays empty.
    for (const DeviceItem& device : script_->Devices())
        if (device.Name == name_) identity_ = device.Identity;
    for (const QString& pin : pinNames) {
        pins_.push_back(std::make_shared<ScriptedPin>(script_, pin, name_));
    }
}

QString ScriptedFilter::Name() const {
    script_->Check(QStringLiteral("Name ") + name_);
    return name_;
}

std::vector<PinInfoPtr> ScriptedFilter::Pins() {
    script_->Call(QStringLiteral("Pins ") + name_);
    return {pins_.begin(), pins_.end()};
}

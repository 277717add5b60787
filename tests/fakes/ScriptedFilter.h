#pragma once

#include <memory>
#include <vector>

#include "MediaScript.h"
#include "ScriptedPin.h"
#include "preview/media/IFilterInfo.h"

// An instance of a scripted registered filter, added to a scripted graph.
class ScriptedFilter : public IFilterInfo {
  public:
    // `registration`: the index of the registered filter it was made from.
    ScriptedFilter(MediaScriptPtr script, QString name, const QStringList& pinNames,
                   int registration);

    QString Name() const override;
    std::vector<PinInfoPtr> Pins() override;
    // The identity of the script's device of the filter's name when it was made.
    QString DeviceIdentity() const override { return identity_; }

    int Registration() const { return registration_; }
    const std::vector<std::shared_ptr<ScriptedPin>>& ScriptedPins() const { return pins_; }

  private:
    MediaScriptPtr script_;
    QString name_;
    QString identity_;
    int registration_;
    std::vector<std::shared_ptr<ScriptedPin>> pins_;
};

#pragma once

#include <memory>

#include "MediaScript.h"
#include "preview/media/IPinInfo.h"

// A pin of a scripted filter. It knows its peer once connected; connecting a pin that
// is already connected fails as the real services do.
class ScriptedPin : public IPinInfo, public std::enable_shared_from_this<ScriptedPin> {
  public:
    ScriptedPin(MediaScriptPtr script, QString name, QString filterName);

    QString Name() const override;
    void Connect(IPinInfo& other) override;
    void Disconnect() override;

    const QString& FilterName() const { return filterName_; }
    std::shared_ptr<ScriptedPin> Peer() const { return peer_.lock(); }

  private:
    MediaScriptPtr script_;
    QString name_;
    QString filterName_;
    std::weak_ptr<ScriptedPin> peer_;
};

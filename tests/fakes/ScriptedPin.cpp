/*
 * Models a connection as two weak pointers, set and cleared on both pins together, so each end can
 * find the other without keeping it alive.
 */
#include "ScriptedPin.h"

#include "common/RaisedError.h"

ScriptedPin::ScriptedPin(MediaScriptPtr script, QString name, QString filterName)
    : script_(std::move(script)), name_(std::move(name)), filterName_(std::move(filterName)) {}

QString ScriptedPin::Name() const {
    script_->Check(QStringLiteral("Name ") + name_);
    return name_;
}

void ScriptedPin::Connect(IPinInfo& other) {
    auto* peer = dynamic_cast<ScriptedPin*>(&other);
    script_->Call(QStringLiteral("Connect %1->%2").arg(name_, peer ? peer->name_ : QString()));
    if (!peer) throw RaisedError::FromHResult(hr::E_INVALIDARG, QStringLiteral("ScriptedPin"));
    // Both ends are tested before either is changed. A pin whose former peer was destroyed has an
    // expired pointer and counts as free.
    if (!peer_.expired() || !peer->peer_.expired()) {
        throw RaisedError::FromHResult(hr::VFW_E_ALREADY_CONNECTED, QStringLiteral("ScriptedPin"));
    }
    peer_ = peer->weak_from_this();
    peer->peer_ = weak_from_this();
}

void ScriptedPin::Disconnect() {
    script_->Call(QStringLiteral("Disconnect ") + name_);
    // On an unconnected pin both resets have no effect, but the call is still logged.
    if (auto peer = peer_.lock()) peer->peer_.reset();
    peer_.reset();
}

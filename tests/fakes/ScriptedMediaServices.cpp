/*
 * Hands out scripted objects that share one script, so a test sets behaviour and reads the log in
 * one place. Creating a graph is logged and can be made to fail; creating the enumerator or the
 * property pages is not logged.
 */
#include "ScriptedMediaServices.h"

#include "ScriptedDeviceEnumerator.h"
#include "ScriptedFilterPropertyPages.h"
#include "ScriptedPinPropertyPages.h"

ScriptedMediaServices::ScriptedMediaServices(MediaScriptPtr script) : script_(std::move(script)) {}

FilgraphManagerPtr ScriptedMediaServices::CreateFilgraphManager() {
    script_->Call(QStringLiteral("CreateFilgraphManager"));
    auto graph = std::make_shared<ScriptedGraph>(script_);
    // Remembered and counted after the script call, so a scripted failure changes neither.
    lastGraph_ = graph;
    ++graphsCreated_;
    return graph;
}

std::unique_ptr<DeviceEnumerator> ScriptedMediaServices::CreateDeviceEnumerator() {
    return std::make_unique<ScriptedDeviceEnumerator>(script_);
}

std::unique_ptr<FilterPropertyPages> ScriptedMediaServices::CreateFilterPropertyPages() {
    return std::make_unique<ScriptedFilterPropertyPages>(script_);
}

std::unique_ptr<PinPropertyPages> ScriptedMediaServices::CreatePinPropertyPages() {
    return std::make_unique<ScriptedPinPropertyPages>(script_);
}

/*
 * Serves a test's media objects from one shared script: the graph, the enumerator and the property
 * pages each receive the same pointer to it. Device watches get no script and are told of changes
 * through ChangeDevices. Graphs and watches are tracked here by weak references, which do not keep
 * them alive.
 */
#include "ScriptedMediaServices.h"

#include <algorithm>

#include "ScriptedDeviceEnumerator.h"
#include "ScriptedFilterPropertyPages.h"
#include "ScriptedPinPropertyPages.h"

ScriptedMediaServices::ScriptedMediaServices(MediaScriptPtr script) : script_(std::move(script)) {}

FilgraphManagerPtr ScriptedMediaServices::CreateFilgraphManager() {
    script_->Call(QStringLiteral("CreateFilgraphManager"));
    auto graph = std::make_shared<ScriptedGraph>(script_);
    lastGraph_ = graph;
    ++graphsCreated_;
    return graph;
}

std::unique_ptr<DeviceEnumerator> ScriptedMediaServices::CreateDeviceEnumerator() {
    return std::make_unique<ScriptedDeviceEnumerator>(script_);
}

std::unique_ptr<DeviceWatch> ScriptedMediaServices::CreateDeviceWatch(DeviceWatch::Follows) {
    auto watch = std::make_unique<ScriptedDeviceWatch>();
    // Destroyed watches leave null entries; dropping them here keeps the list from growing with
    // every watch made.
    std::erase_if(watches_, [](const QPointer<ScriptedDeviceWatch>& w) { return w.isNull(); });
    watches_.emplace_back(watch.get());
    return watch;
}

void ScriptedMediaServices::ChangeDevices(std::vector<DeviceItem> devices) {
    script_->SetDevices(std::move(devices));
    // The script already holds the new list when the first watch announces, so a listener can ask
    // for it at once.
    for (const QPointer<ScriptedDeviceWatch>& watch : watches_)
        if (watch) watch->Announce();
}

int ScriptedMediaServices::Watches() const {
    return static_cast<int>(
        std::count_if(watches_.begin(), watches_.end(), [](const auto& w) { return !w.isNull(); }));
}

std::unique_ptr<FilterPropertyPages> ScriptedMediaServices::CreateFilterPropertyPages() {
    return std::make_unique<ScriptedFilterPropertyPages>(script_);
}

std::unique_ptr<PinPropertyPages> ScriptedMediaServices::CreatePinPropertyPages() {
    return std::make_unique<ScriptedPinPropertyPages>(script_);
}

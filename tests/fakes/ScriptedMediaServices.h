#pragma once

#include <QPointer>
#include <memory>
#include <vector>

#include "MediaScript.h"
#include "ScriptedDeviceWatch.h"
#include "ScriptedGraph.h"
#include "preview/media/MediaServices.h"

// The media services the unit tests give the preview control and the main window:
// everything they answer comes from the script, and every call is logged there.
class ScriptedMediaServices : public MediaServices {
  public:
    explicit ScriptedMediaServices(MediaScriptPtr script = std::make_shared<MediaScript>());

    FilgraphManagerPtr CreateFilgraphManager() override;
    std::unique_ptr<DeviceEnumerator> CreateDeviceEnumerator() override;
    std::unique_ptr<DeviceWatch> CreateDeviceWatch(DeviceWatch::Follows follows) override;
    std::unique_ptr<FilterPropertyPages> CreateFilterPropertyPages() override;
    std::unique_ptr<PinPropertyPages> CreatePinPropertyPages() override;

    MediaScript& Script() { return *script_; }
    const MediaScriptPtr& ScriptPtr() const { return script_; }
    // The graph created last, while someone still holds it.
    std::shared_ptr<ScriptedGraph> LastGraph() const { return lastGraph_.lock(); }
    int GraphsCreated() const { return graphsCreated_; }
    // The devices are `devices` from now on, and every watch alive tells of it.
    void ChangeDevices(std::vector<DeviceItem> devices);
    // How many device watches are alive.
    int Watches() const;

  private:
    MediaScriptPtr script_;
    std::weak_ptr<ScriptedGraph> lastGraph_;
    int graphsCreated_ = 0;
    std::vector<QPointer<ScriptedDeviceWatch>> watches_;
};
using ScriptedMediaServicesPtr = std::shared_ptr<ScriptedMediaServices>;

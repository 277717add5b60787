#pragma once

#include <memory>

#include "MediaScript.h"
#include "preview/media/IRegFilterInfo.h"

class ScriptedGraph;

// One entry of a scripted graph's registered-filter collection.
class ScriptedRegFilter : public IRegFilterInfo {
  public:
    ScriptedRegFilter(MediaScriptPtr script, std::weak_ptr<ScriptedGraph> graph, int registration);

    QString Name() const override;
    // A new instance, added to the graph the collection came from.
    FilterInfoPtr Filter() override;

  private:
    MediaScriptPtr script_;
    std::weak_ptr<ScriptedGraph> graph_;
    int registration_;
};

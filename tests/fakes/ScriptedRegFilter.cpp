/*
 * Turns an index into the script's filter list into new filter instances on the graph. The list is
 * read again at each call, and at() throws if the index is out of range.
 */
#include "ScriptedRegFilter.h"

#include "ScriptedFilter.h"
#include "ScriptedGraph.h"
#include "common/RaisedError.h"

ScriptedRegFilter::ScriptedRegFilter(MediaScriptPtr script, std::weak_ptr<ScriptedGraph> graph,
                                     int registration)
    : script_(std::move(script)), graph_(std::move(graph)), registration_(registration) {}

QString ScriptedRegFilter::Name() const {
    const QString& name = script_->RegisteredFilters().at(registration_).name;
    script_->Check(QStringLiteral("Name ") + name);
    return name;
}

FilterInfoPtr ScriptedRegFilter::Filter() {
    const MediaScript::RegisteredFilter& entry = script_->RegisteredFilters().at(registration_);
    script_->Call(QStringLiteral("Filter ") + entry.name);
    auto graph = graph_.lock();
    // A caller may hold this entry longer than the graph lives; the refused call is already
    // logged.
    if (!graph) {
        throw RaisedError::FromHResult(hr::VFW_E_NOT_IN_GRAPH, QStringLiteral("ScriptedRegFilter"));
    }
    // Each call makes a separate instance with its own pins, so two calls put two filters of the
    // same name in the graph.
    auto filter = std::make_shared<ScriptedFilter>(script_, entry.name, entry.pins, registration_);
    graph->AddFilter(filter);
    return filter;
}

/*
 * Forwards a pin's Connect and Disconnect to the graph of its filter, and stores the peer and
 * media type of the connection for as long as it lasts.
 */
#include "GstPin.h"

#include "GstFilgraphManager.h"
#include "GstFilterBase.h"
#include "common/RaisedError.h"

// The filter's bin already owns the pad, so the pin takes a further reference for pad_ to give
// back.
GstPin::GstPin(std::weak_ptr<GstFilterBase> filter, QString name, PinDirection direction,
               GstPad* pad)
    : filter_(std::move(filter)),
      name_(std::move(name)),
      direction_(direction),
      pad_(static_cast<GstPad*>(gst_object_ref(pad))) {}

void GstPin::Connect(IPinInfo& other) {
    auto* otherPin = dynamic_cast<GstPin*>(&other);
    if (!otherPin)
        throw RaisedError::FromHResult(hr::E_INVALIDARG, QStringLiteral("IPinInfo.Connect"),
                                       QStringLiteral("The other pin is not a pin of this graph."));
    // The locked pointer keeps the filter alive during the call; a filter or graph that is gone
    // counts as not in a graph.
    auto filter = filter_.lock();
    GstFilgraphManager* graph = filter ? filter->Graph() : nullptr;
    if (!graph)
        throw RaisedError::FromHResult(hr::VFW_E_NOT_IN_GRAPH, QStringLiteral("IPinInfo.Connect"));
    graph->ConnectPins(*this, *otherPin);
}

void GstPin::Disconnect() {
    auto filter = filter_.lock();
    GstFilgraphManager* graph = filter ? filter->Graph() : nullptr;
    if (!graph)
        throw RaisedError::FromHResult(hr::VFW_E_NOT_IN_GRAPH,
                                       QStringLiteral("IPinInfo.Disconnect"));
    graph->DisconnectPin(*this);
}

void GstPin::SetConnection(const std::shared_ptr<GstPin>& peer, const GstCaps* caps) {
    peer_ = peer;
    // The caps stay the caller's; the pin keeps a copy, and reset frees the previous one.
    caps_.reset(caps ? gst_caps_copy(caps) : nullptr);
}

void GstPin::ClearConnection() {
    peer_.reset();
    caps_.reset();
}

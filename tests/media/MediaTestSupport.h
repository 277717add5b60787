#pragma once

#include <QString>
#include <functional>

#include "preview/media/MediaGraph.h"
#include "support/Wait.h"

// Helpers for driving the media graph services by name, as the preview control does.
namespace mediatest {

inline FilterInfoPtr AddFilter(IMediaControl& graph, const QString& name) {
    for (const RegFilterInfoPtr& reg : graph.RegFilterCollection()) {
        if (reg->Name() == name) return reg->Filter();
    }
    return nullptr;
}

inline PinInfoPtr FindPin(const FilterInfoPtr& filter, const QString& name) {
    for (const PinInfoPtr& pin : filter->Pins()) {
        if (pin->Name() == name) return pin;
    }
    return nullptr;
}

// Connects camera `name` -> "AVI Decompressor" -> "Video Renderer", as the preview
// control builds its graph.
inline void ConnectCamera(IMediaControl& graph, const QString& name) {
    FilterInfoPtr source = AddFilter(graph, name);
    FilterInfoPtr decompressor = AddFilter(graph, QStringLiteral("AVI Decompressor"));
    FilterInfoPtr renderer = AddFilter(graph, QStringLiteral("Video Renderer"));
    FindPin(source, QStringLiteral("Capture"))
        ->Connect(*FindPin(decompressor, QStringLiteral("XForm In")));
    FindPin(decompressor, QStringLiteral("XForm Out"))
        ->Connect(*FindPin(renderer, QStringLiteral("VMR Input0")));
}

using testsupport::WaitUntil;

// Calls GetState until it settles on `wanted`; false on E_FAIL or after `timeoutMs`.
inline bool WaitForState(IMediaControl& graph, int32_t wanted, int timeoutMs) {
    return WaitUntil(
        [&] {
            int32_t state = -1;
            return graph.GetState(40, state) == hr::S_OK && state == wanted;
        },
        timeoutMs);
}

}  // namespace mediatest

#pragma once

#include <gst/gst.h>

#include <QString>
#include <memory>

#include "GstHandles.h"
#include "preview/media/IPinInfo.h"

class GstFilterBase;

enum class PinDirection { Input, Output };

// A pin of a filter: a ghost pad of the filter's bin. Connections are made by the
// graph the filter belongs to, which fixes the media type as the pins are joined.
class GstPin : public IPinInfo, public std::enable_shared_from_this<GstPin> {
  public:
    GstPin(std::weak_ptr<GstFilterBase> filter, QString name, PinDirection direction, GstPad* pad);

    QString Name() const override { return name_; }
    void Connect(IPinInfo& other) override;
    void Disconnect() override;

    PinDirection Direction() const { return direction_; }
    std::shared_ptr<GstFilterBase> Filter() const { return filter_.lock(); }
    GstPad* Pad() const { return pad_.get(); }

    bool IsConnected() const { return !peer_.expired(); }
    std::shared_ptr<GstPin> Peer() const { return peer_.lock(); }
    // The media type fixed when the pin was connected (null when not connected).
    const GstCaps* ConnectedCaps() const { return caps_.get(); }

    // Kept by the graph as it joins and parts pins.
    void SetConnection(const std::shared_ptr<GstPin>& peer, const GstCaps* caps);
    void ClearConnection();

  private:
    std::weak_ptr<GstFilterBase> filter_;
    QString name_;
    PinDirection direction_;
    GstPadPtr pad_;
    std::weak_ptr<GstPin> peer_;
    GstCapsPtr caps_;
};

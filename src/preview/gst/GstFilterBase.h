#pragma once

#include <gst/gst.h>

#include <QPointer>
#include <QString>
#include <memory>
#include <vector>

#include "GstHandles.h"
#include "GstPin.h"
#include "preview/media/IFilterInfo.h"

class GstFilgraphManager;

// A filter in a graph: a GstBin inside the graph's pipeline whose pins are ghost pads.
// Subclasses say what their pins offer and accept and build their inner elements as
// their pins are connected.
class GstFilterBase : public IFilterInfo, public std::enable_shared_from_this<GstFilterBase> {
  public:
    GstFilterBase(QString name, GstFilgraphManager* graph);
    ~GstFilterBase() override;

    QString Name() const override { return name_; }
    std::vector<PinInfoPtr> Pins() override;

    GstElement* Bin() const { return bin_.get(); }
    GstFilgraphManager* Graph() const;
    const std::vector<std::shared_ptr<GstPin>>& PinList() const { return pins_; }

    // The one fixed media type this output pin offers now. Raises when it cannot
    // offer one yet (for instance, a converter whose input is not connected).
    virtual GstCapsPtr OfferedCaps(const GstPin& output);
    // The media types this input pin accepts.
    virtual GstCapsPtr AcceptedCaps(const GstPin& input);
    // The pin has been given the fixed media type `caps`; set up the inner elements.
    virtual void OnConnected(GstPin& pin, const GstCaps* caps);
    // The pin has lost its connection.
    virtual void OnDisconnected(GstPin& pin);

  protected:
    // Adds a pin (a ghost pad without a target yet) to the filter.
    std::shared_ptr<GstPin> AddPin(const QString& name, PinDirection direction);
    // Makes an element and puts it in the bin; raises E_FAIL when GStreamer lacks it.
    GstElement* AddElement(const char* factory, const char* elementName = nullptr);
    // Takes an element out of the bin again.
    void RemoveElement(GstElement* element);
    // Points the ghost pad of `pin` at `pad` (nullptr: no target).
    static void SetTarget(const GstPin& pin, GstPad* pad);

  private:
    QString name_;
    QPointer<GstFilgraphManager> graph_;
    GstElementPtr bin_;
    std::vector<std::shared_ptr<GstPin>> pins_;
};

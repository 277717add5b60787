/*
 * Wraps one GStreamer bin per filter and exposes the filter's pins as ghost pads on it. AddPin
 * creates pads without targets; a subclass fills the bin with AddElement, joins an inner pad to a
 * pin with SetTarget, and takes elements out with RemoveElement. The default virtual methods offer
 * no type, accept none and ignore connections.
 */
#include "GstFilterBase.h"

#include "GstFilgraphManager.h"
#include "common/RaisedError.h"

GstFilterBase::GstFilterBase(QString name, GstFilgraphManager* graph)
    : name_(std::move(name)), graph_(graph), bin_(RefObject(gst_bin_new(nullptr))) {}

GstFilterBase::~GstFilterBase() = default;

GstFilgraphManager* GstFilterBase::Graph() const {
    // Null once the graph has been destroyed, as graph_ is a QPointer; GstPin checks for that.
    return graph_.data();
}

std::vector<PinInfoPtr> GstFilterBase::Pins() {
    return std::vector<PinInfoPtr>(pins_.begin(), pins_.end());
}

GstCapsPtr GstFilterBase::OfferedCaps(const GstPin&) {
    throw RaisedError::FromHResult(hr::VFW_E_NO_ACCEPTABLE_TYPES, name_,
                                   QStringLiteral("The pin offers no media type."));
}

GstCapsPtr GstFilterBase::AcceptedCaps(const GstPin&) {
    return GstCapsPtr(gst_caps_new_empty());
}

void GstFilterBase::OnConnected(GstPin&, const GstCaps*) {}

void GstFilterBase::OnDisconnected(GstPin&) {}

std::shared_ptr<GstPin> GstFilterBase::AddPin(const QString& name, PinDirection direction) {
    // Named by pin count: pin0, then pin1.
    const QByteArray padName = QStringLiteral("pin%1").arg(pins_.size()).toUtf8();
    GstPad* ghost = gst_ghost_pad_new_no_target(
        padName.constData(), direction == PinDirection::Input ? GST_PAD_SINK : GST_PAD_SRC);
    gst_element_add_pad(bin_.get(), ghost);  // the bin takes the floating reference
    // weak_from_this() is empty until a shared_ptr owns the filter, so a pin added in a
    // constructor would never find its filter.
    auto pin = std::make_shared<GstPin>(weak_from_this(), name, direction, ghost);
    pins_.push_back(pin);
    return pin;
}

GstElement* GstFilterBase::AddElement(const char* factory, const char* elementName) {
    GstElement* element = gst_element_factory_make(factory, elementName);
    if (!element)
        throw RaisedError::FromHResult(
            hr::E_FAIL, name_,
            QStringLiteral("The GStreamer element \"%1\" is not installed.").arg(factory));
    gst_bin_add(GST_BIN(bin_.get()), element);
    return element;
}

void GstFilterBase::RemoveElement(GstElement* element) {
    if (!element) return;
    // GStreamer requires the NULL state before an element's last reference goes, and the bin's may
    // be the last.
    gst_element_set_state(element, GST_STATE_NULL);
    gst_bin_remove(GST_BIN(bin_.get()), element);
}

void GstFilterBase::SetTarget(const GstPin& pin, GstPad* pad) {
    gst_ghost_pad_set_target(GST_GHOST_PAD(pin.Pad()), pad);
}

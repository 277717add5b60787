/*
 * Builds the elements between two ghost pads to suit the type the input is joined with, and
 * derives from that type what the output can offer. The graph manager asks both sides for caps
 * first, then calls OnConnected with the fixated result before it links the pads. The output
 * therefore has nothing to offer until the input is joined, and loses it again when the input is
 * disconnected.
 */
#include "GstDecompressorFilter.h"

#include "common/RaisedError.h"

GstDecompressorFilter::GstDecompressorFilter(GstFilgraphManager* graph)
    : GstFilterBase(QStringLiteral("AVI Decompressor"), graph) {}

std::shared_ptr<GstDecompressorFilter> GstDecompressorFilter::Create(GstFilgraphManager* graph) {
    auto filter = std::make_shared<GstDecompressorFilter>(graph);
    filter->input_ = filter->AddPin(QStringLiteral("XForm In"), PinDirection::Input);
    filter->output_ = filter->AddPin(QStringLiteral("XForm Out"), PinDirection::Output);
    return filter;
}

GstCapsPtr GstDecompressorFilter::AcceptedCaps(const GstPin& input) {
    if (&input != input_.get()) return GstFilterBase::AcceptedCaps(input);
    return GstCapsPtr(gst_caps_from_string("video/x-raw; image/jpeg"));
}

GstCapsPtr GstDecompressorFilter::OfferedCaps(const GstPin& output) {
    if (&output != output_.get()) return GstFilterBase::OfferedCaps(output);
    if (!outputCaps_)
        throw RaisedError::FromHResult(
            hr::VFW_E_NOT_CONNECTED, Name(),
            QStringLiteral("The decompressor's input must be connected first."));
    return GstCapsPtr(gst_caps_copy(outputCaps_.get()));
}

// Renegotiation calls this again on an input that is still joined, with no OnDisconnected between,
// so the old chain has to go first. Joining the output changes nothing here.
void GstDecompressorFilter::OnConnected(GstPin& pin, const GstCaps* caps) {
    if (&pin != input_.get()) return;
    TearDownChain();
    const GstStructure* in = gst_caps_get_structure(caps, 0);
    GstCapsPtr out(gst_caps_copy(caps));
    GstStructure* outStructure = gst_caps_get_structure(out.get(), 0);
    if (gst_structure_has_name(in, "image/jpeg")) {
        GstElement* decoder = AddElement("jpegdec");
        GstElement* converter = AddElement("videoconvert");
        GstElement* filter = AddElement("capsfilter");
        // Size and frame rate carry over from the input: image/jpeg at 640x480 becomes
        // video/x-raw, I420, 640x480.
        gst_structure_set_name(outStructure, "video/x-raw");
        gst_structure_set(outStructure, "format", G_TYPE_STRING, "I420", nullptr);
        gst_structure_remove_field(outStructure, "sof-marker");
        g_object_set(filter, "caps", out.get(), nullptr);
        gst_element_link_many(decoder, converter, filter, nullptr);
        chain_ = {decoder, converter, filter};
    } else {
        chain_ = {AddElement("identity")};
        g_object_set(chain_.front(), "silent", TRUE, nullptr);
    }
    // Elements added to a bin do not take on its state by themselves.
    for (GstElement* element : chain_) gst_element_sync_state_with_parent(element);
    GstPadPtr sink(gst_element_get_static_pad(chain_.front(), "sink"));
    GstPadPtr src(gst_element_get_static_pad(chain_.back(), "src"));
    SetTarget(*input_, sink.get());
    SetTarget(*output_, src.get());
    outputCaps_ = std::move(out);
}

void GstDecompressorFilter::OnDisconnected(GstPin& pin) {
    if (&pin != input_.get()) return;
    // The ghost pads check caps through their targets: the old chain goes, so that
    // an input of another type can be connected next.
    TearDownChain();
    outputCaps_.reset();
}

// The ghost pads let go of their targets before the elements owning those pads are removed. With
// an empty chain, as on the first connection, nothing is removed.
void GstDecompressorFilter::TearDownChain() {
    SetTarget(*input_, nullptr);
    SetTarget(*output_, nullptr);
    for (GstElement* element : chain_) RemoveElement(element);
    chain_.clear();
}

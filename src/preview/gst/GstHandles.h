/*
 * Pairs GStreamer and GLib types with stateless deleters, so that a unique_ptr gives back one
 * reference, or frees the memory, when it goes. Building a handle straight from a pointer adopts a
 * reference the caller already owns; RefObject takes one instead, for a floating or borrowed
 * object. Passing the pointer to a function that takes ownership needs release(), or the reference
 * is dropped twice.
 */
#pragma once

// Owning handles for the GStreamer and GLib objects the media layer keeps.

#include <gst/gst.h>

#include <memory>

namespace gsthandle {

struct ObjectUnref {
    // The gpointer parameter lets one deleter serve elements, pads, buses and the other GstObject
    // types.
    void operator()(gpointer object) const {
        if (object) gst_object_unref(object);
    }
};
struct CapsUnref {
    void operator()(GstCaps* caps) const {
        if (caps) gst_caps_unref(caps);
    }
};
struct SampleUnref {
    void operator()(GstSample* sample) const {
        if (sample) gst_sample_unref(sample);
    }
};
struct BufferUnref {
    void operator()(GstBuffer* buffer) const {
        if (buffer) gst_buffer_unref(buffer);
    }
};
struct StructureFree {
    // Structures have no reference count, so this suits only one that no caps, event or message
    // owns.
    void operator()(GstStructure* structure) const {
        if (structure) gst_structure_free(structure);
    }
};
struct GFree {
    void operator()(gpointer memory) const { g_free(memory); }
};
struct ErrorFree {
    void operator()(GError* error) const {
        if (error) g_error_free(error);
    }
};
struct ObjectListFree {
    // Drops the reference held on each object as well as the list cells.
    void operator()(GList* list) const { g_list_free_full(list, gst_object_unref); }
};

}  // namespace gsthandle

using GstObjectPtr = std::unique_ptr<GstObject, gsthandle::ObjectUnref>;
using GstElementPtr = std::unique_ptr<GstElement, gsthandle::ObjectUnref>;
using GstPadPtr = std::unique_ptr<GstPad, gsthandle::ObjectUnref>;
using GstBusPtr = std::unique_ptr<GstBus, gsthandle::ObjectUnref>;
using GstDevicePtr = std::unique_ptr<GstDevice, gsthandle::ObjectUnref>;
using GstDeviceMonitorPtr = std::unique_ptr<GstDeviceMonitor, gsthandle::ObjectUnref>;
using GstDeviceProviderPtr = std::unique_ptr<GstDeviceProvider, gsthandle::ObjectUnref>;
using GstBufferPoolPtr = std::unique_ptr<GstBufferPool, gsthandle::ObjectUnref>;
using GstCapsPtr = std::unique_ptr<GstCaps, gsthandle::CapsUnref>;
using GstSamplePtr = std::unique_ptr<GstSample, gsthandle::SampleUnref>;
using GstBufferPtr = std::unique_ptr<GstBuffer, gsthandle::BufferUnref>;
using GstStructurePtr = std::unique_ptr<GstStructure, gsthandle::StructureFree>;
using GCharPtr = std::unique_ptr<gchar, gsthandle::GFree>;
using GErrorPtr = std::unique_ptr<GError, gsthandle::ErrorFree>;
using GstObjectListPtr = std::unique_ptr<GList, gsthandle::ObjectListFree>;

// Takes a new reference to a GStreamer object (sinking a floating one).
template <typename T>
std::unique_ptr<T, gsthandle::ObjectUnref> RefObject(T* object) {
    // A new floating object ends with a count of 1; one already owned elsewhere goes from 1 to 2.
    return std::unique_ptr<T, gsthandle::ObjectUnref>(
        object ? static_cast<T*>(gst_object_ref_sink(object)) : nullptr);
}

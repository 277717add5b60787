#include "GstVideoDevices.h"

#include <glob.h>

#include <QDir>
#include <QSet>
#include <algorithm>
#include <cstring>

#include "GstHandles.h"
#include "PipeWireDaemon.h"
#include "preview/v4l2/DeviceIdentity.h"

namespace {

constexpr const char* kVideoSource = "Video/Source";
constexpr const char* kV4l2Provider = "v4l2deviceprovider";
constexpr const char* kPipeWireProvider = "pipewiredeviceprovider";
// The device monitor passes over providers ranked below this (as one disabled by
// GST_PLUGIN_FEATURE_RANK); so does the list.
constexpr guint kLowestRank = 1;

// Whether the system has any V4L2 device: an entry in the kernel's video4linux class
// (where udev, and GStreamer's V4L2 provider through it, finds them) or a device node.
bool AnyV4l2Device() {
    const QDir sysClass(QStringLiteral("/sys/class/video4linux"));
    if (sysClass.exists() &&
        !sysClass.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).isEmpty())
        return true;
    glob_t nodes{};
    const bool any = ::glob("/dev/video*", 0, nullptr, &nodes) == 0 && nodes.gl_pathc > 0;
    ::globfree(&nodes);
    return any;
}

QString StringProperty(const GstStructure* properties, const char* key) {
    const gchar* value = properties ? gst_structure_get_string(properties, key) : nullptr;
    return value ? QString::fromUtf8(value) : QString();
}

VideoDevice RecordOf(GstDevice* device, VideoDevice::Source source) {
    VideoDevice record;
    GCharPtr name(gst_device_get_display_name(device));
    record.reportedName = QString::fromUtf8(name.get());
    record.name = record.reportedName;
    record.source = source;
    GstStructurePtr properties(gst_device_get_properties(device));
    const GstStructure* p = properties.get();
    switch (source) {
        case VideoDevice::Source::V4l2:
            record.path = StringProperty(p, "device.path");
            record.busInfo = StringProperty(p, "v4l2.device.bus_info");
            record.identity = DeviceIdentity::OfNode(record.path);
            break;
        case VideoDevice::Source::PipeWire: {
            record.v4l2Path = StringProperty(p, "api.v4l2.path");
            const QString objectPath = StringProperty(p, "object.path");
            if (record.v4l2Path.isEmpty() && objectPath.startsWith(QLatin1String("v4l2:")))
                record.v4l2Path = objectPath.mid(5);
            break;
        }
        case VideoDevice::Source::Other:
            record.path = StringProperty(p, "device.path");
            break;
    }
    gst_object_ref(device);
    record.device = std::shared_ptr<GstDevice>(device, gsthandle::ObjectUnref{});
    return record;
}

// The devices `provider` has now. A started provider (a device watch runs) answers from
// its own list, which has a camera plugged in only once the provider's thread has heard of
// it and probed it: a camera started at once (from the menu, right after it is plugged in)
// would not be found yet. The V4L2 provider's probe asks the device nodes themselves and
// shares nothing with its running thread, so it is asked in any case; PipeWire's keeps its
// connection to the daemon in the provider, and a started one is asked for its list.
GList* DevicesNow(GstDeviceProvider* provider, VideoDevice::Source source) {
    GstDeviceProviderClass* type = GST_DEVICE_PROVIDER_GET_CLASS(provider);
    if (source == VideoDevice::Source::V4l2 && type->probe) return type->probe(provider);
    return gst_device_provider_get_devices(provider);
}

// Orders text with runs of digits compared by their value ("video2" before "video10").
int NaturalCompare(const QString& a, const QString& b) {
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype ei = i, ej = j;
            while (ei < a.size() && a[ei].isDigit()) ++ei;
            while (ej < b.size() && b[ej].isDigit()) ++ej;
            // Leading zeros aside, the longer run is the larger number.
            while (i + 1 < ei && a[i] == QLatin1Char('0')) ++i;
            while (j + 1 < ej && b[j] == QLatin1Char('0')) ++j;
            if (ei - i != ej - j) return ei - i < ej - j ? -1 : 1;
            if (const int c = QStringView(a).mid(i, ei - i).compare(QStringView(b).mid(j, ej - j)))
                return c < 0 ? -1 : 1;
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] != b[j]) return a[i] < b[j] ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

}  // namespace

std::vector<VideoDevice> GstVideoDevices::List() {
    std::vector<VideoDevice> found;
    // Each provider is asked on its own, so that none hides another's devices (PipeWire's
    // hides the V4L2 provider's once it offers a V4L2 camera itself) and so that the V4L2
    // provider is not started at all when there is no V4L2 device: starting it loads its
    // plugin and libraries and scans the devices, a good part of a short run's time.
    const bool anyV4l2 = AnyV4l2Device();
    GList* factories =
        gst_device_provider_factory_list_get_device_providers(static_cast<GstRank>(kLowestRank));
    for (GList* item = factories; item; item = item->next) {
        auto* factory = GST_DEVICE_PROVIDER_FACTORY(item->data);
        if (!gst_device_provider_factory_has_classes(factory, kVideoSource)) continue;
        const char* name = GST_OBJECT_NAME(factory);
        VideoDevice::Source source = VideoDevice::Source::Other;
        if (std::strcmp(name, kV4l2Provider) == 0) {
            if (!anyV4l2) continue;
            source = VideoDevice::Source::V4l2;
        } else if (std::strcmp(name, kPipeWireProvider) == 0) {
            // A daemon that does not answer has no cameras to offer, and asking its
            // provider would wait for ever.
            if (!PipeWireDaemon::Answers(PipeWireDaemon::kAnswerBound)) continue;
            source = VideoDevice::Source::PipeWire;
        }
        GstDeviceProviderPtr provider(gst_device_provider_factory_get(factory));
        if (!provider) continue;
        GstObjectListPtr devices(DevicesNow(provider.get(), source));
        for (GList* d = devices.get(); d; d = d->next) {
            auto* device = GST_DEVICE(d->data);
            if (gst_device_has_classes(device, kVideoSource))
                found.push_back(RecordOf(device, source));
        }
    }
    gst_plugin_feature_list_free(factories);
    return Arrange(std::move(found));
}

std::vector<VideoDevice> GstVideoDevices::Arrange(std::vector<VideoDevice> found) {
    QSet<QString> v4l2Nodes;
    for (const VideoDevice& device : found) {
        if (device.source == VideoDevice::Source::V4l2 && !device.path.isEmpty())
            v4l2Nodes.insert(device.path);
    }
    std::vector<VideoDevice> result;
    for (VideoDevice& device : found) {
        const bool shownAsV4l2 = device.source == VideoDevice::Source::PipeWire &&
                                 !device.v4l2Path.isEmpty() && v4l2Nodes.contains(device.v4l2Path);
        if (!shownAsV4l2) result.push_back(std::move(device));
    }

    auto group = [](const VideoDevice& d) {
        switch (d.source) {
            case VideoDevice::Source::V4l2:
                return 0;
            case VideoDevice::Source::PipeWire:
                return 1;
            case VideoDevice::Source::Other:
                break;
        }
        return 2;
    };
    std::stable_sort(result.begin(), result.end(), [&](const VideoDevice& a, const VideoDevice& b) {
        if (group(a) != group(b)) return group(a) < group(b);
        if (group(a) != 0) return false;
        if (const int bus = NaturalCompare(a.busInfo, b.busInfo)) return bus < 0;
        return NaturalCompare(a.path, b.path) < 0;
    });

    QSet<QString> taken;
    for (VideoDevice& device : result) {
        QString name = device.reportedName;
        for (int n = 2; taken.contains(name); ++n)
            name = QStringLiteral("%1 (%2)").arg(device.reportedName).arg(n);
        taken.insert(name);
        device.name = name;
    }
    return result;
}

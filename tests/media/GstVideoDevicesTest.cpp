#include <gtest/gtest.h>

#include "preview/gst/GstVideoDevices.h"

namespace {

using Source = VideoDevice::Source;

// A device as a provider reports it, built by hand.
VideoDevice Found(Source source, const char* name, const char* path = "", const char* busInfo = "",
                  const char* v4l2Path = "") {
    VideoDevice device;
    device.source = source;
    device.reportedName = QString::fromUtf8(name);
    device.name = device.reportedName;
    device.path = QString::fromUtf8(path);
    device.busInfo = QString::fromUtf8(busInfo);
    device.v4l2Path = QString::fromUtf8(v4l2Path);
    return device;
}

struct Listed {
    QString name;
    Source source;
    QString node;  // the V4L2 node, or the one a PipeWire node streams from
};

std::vector<Listed> Arranged(std::vector<VideoDevice> found) {
    std::vector<Listed> listed;
    for (const VideoDevice& d : GstVideoDevices::Arrange(std::move(found)))
        listed.push_back(Listed{d.name, d.source, d.source == Source::V4l2 ? d.path : d.v4l2Path});
    return listed;
}

void ExpectListed(const std::vector<Listed>& got, const std::vector<Listed>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].name, want[i].name);
        EXPECT_EQ(got[i].source, want[i].source);
        EXPECT_EQ(got[i].node, want[i].node);
    }
}

// PipeWire lists a V4L2 camera WirePlumber opened under its own description; it is listed
// once, as the V4L2 device, under the V4L2 card name, whichever provider answered first.
TEST(GstVideoDevicesArrange, AV4l2CameraPipeWireAlsoOffersIsListedOnceAsV4l2) {
    ExpectListed(
        Arranged({Found(Source::PipeWire, "HD Webcam C270 (V4L2)", "", "usb-0000:00:14.0-1",
                        "/dev/video0"),
                  Found(Source::V4l2, "HD Webcam C270", "/dev/video0", "usb-0000:00:14.0-1"),
                  Found(Source::PipeWire, "Quill_Virtual_Cam")}),
        {{"HD Webcam C270", Source::V4l2, "/dev/video0"},
         {"Quill_Virtual_Cam", Source::PipeWire, ""}});
}

// A PipeWire node whose V4L2 device the V4L2 provider does not list (in a sandbox, or
// without access to /dev) is PipeWire's camera, under PipeWire's name.
TEST(GstVideoDevicesArrange, APipeWireNodeOfAnUnlistedV4l2DeviceStays) {
    ExpectListed(Arranged({Found(Source::PipeWire, "Sim Cam (V4L2)", "", "", "/dev/video7"),
                           Found(Source::V4l2, "Other Cam", "/dev/video2")}),
                 {{"Other Cam", Source::V4l2, "/dev/video2"},
                  {"Sim Cam (V4L2)", Source::PipeWire, "/dev/video7"}});
}

// Two cameras of one model: the second in bus order gets " (2)", whatever the order the
// provider reported them in or their device nodes; a third " (3)". Bus positions compare
// by their numbers ("-2" before "-10").
TEST(GstVideoDevicesArrange, SameNamesAreNumberedInBusOrder) {
    ExpectListed(Arranged({Found(Source::V4l2, "Cam", "/dev/video0", "usb-0000:00:14.0-10"),
                           Found(Source::V4l2, "Cam", "/dev/video4", "usb-0000:00:14.0-2"),
                           Found(Source::V4l2, "Desk", "/dev/video6", "usb-0000:00:14.0-3"),
                           Found(Source::V4l2, "Cam", "/dev/video2", "usb-0000:00:14.0-9")}),
                 {{"Cam", Source::V4l2, "/dev/video4"},
                  {"Desk", Source::V4l2, "/dev/video6"},
                  {"Cam (2)", Source::V4l2, "/dev/video2"},
                  {"Cam (3)", Source::V4l2, "/dev/video0"}});
}

// Without a bus position the device node decides, by number.
TEST(GstVideoDevicesArrange, WithoutBusPositionTheNodeNumberOrders) {
    ExpectListed(Arranged({Found(Source::V4l2, "Cam", "/dev/video10"),
                           Found(Source::V4l2, "Cam", "/dev/video9")}),
                 {{"Cam", Source::V4l2, "/dev/video9"}, {"Cam (2)", Source::V4l2, "/dev/video10"}});
}

// A number is never given twice, also where a camera is called like a numbered one; a
// PipeWire camera named like a V4L2 one comes after it.
TEST(GstVideoDevicesArrange, NumberedNamesStayUnique) {
    ExpectListed(
        Arranged({Found(Source::PipeWire, "Cam"), Found(Source::V4l2, "Cam", "/dev/video0"),
                  Found(Source::V4l2, "Cam (2)", "/dev/video1"),
                  Found(Source::V4l2, "Cam", "/dev/video2")}),
        {{"Cam", Source::V4l2, "/dev/video0"},
         {"Cam (2)", Source::V4l2, "/dev/video1"},
         {"Cam (3)", Source::V4l2, "/dev/video2"},
         {"Cam (4)", Source::PipeWire, ""}});
}

}  // namespace

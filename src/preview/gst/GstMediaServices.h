#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "preview/media/CameraSettingsStore.h"
#include "preview/media/MediaServices.h"
#include "preview/media/MediaWindows.h"
#include "preview/media/TestCameraSpec.h"

// The program's media graph services over GStreamer: filter graph managers over a
// GstPipeline, the device enumerator, and the camera and capture-pin property pages.
// Every enabled test camera appears beside the real video capture devices. What is shown
// on screen (video windows, property pages) comes from `windows`; without it the graphs
// have no video window and the property pages cannot be made (E_NOINTERFACE). What is
// remembered of the cameras comes from `cameraSettings`, given to every graph; without
// it every camera starts with its defaults and nothing set in its pages is remembered.
class GstMediaServices : public MediaServices {
  public:
    explicit GstMediaServices(std::vector<TestCameraSpec> testCameras = {},
                              MediaWindowsPtr windows = nullptr,
                              CameraSettingsStorePtr cameraSettings = nullptr);

    FilgraphManagerPtr CreateFilgraphManager() override;
    std::unique_ptr<DeviceEnumerator> CreateDeviceEnumerator() override;
    std::unique_ptr<DeviceWatch> CreateDeviceWatch(DeviceWatch::Follows follows) override;
    std::unique_ptr<FilterPropertyPages> CreateFilterPropertyPages() override;
    std::unique_ptr<PinPropertyPages> CreatePinPropertyPages() override;

    const std::vector<TestCameraSpec>& TestCameras() const { return testCameras_; }

    // Reads every "--test-camera" and "--test-camera=SPEC" in `args` (other arguments
    // are left alone). SPEC is a comma-separated list of key=value pairs in GStreamer's
    // structure syntax: name, size (WxH), format (yuy2, mjpeg, bgrx), fps, pattern,
    // fail-after, flash. On a bad SPEC returns nothing and says why in `errorMessage`.
    static std::optional<std::vector<TestCameraSpec>> ParseTestCameraArgs(const QStringList& args,
                                                                          QString& errorMessage);
    // One SPEC (the text after "--test-camera=").
    static std::optional<TestCameraSpec> ParseTestCameraSpec(const QString& spec,
                                                             QString& errorMessage);

    // Starts GStreamer once for the process; later calls do nothing.
    static void InitGStreamer();

  private:
    std::vector<TestCameraSpec> testCameras_;
    MediaWindowsPtr windows_;
    CameraSettingsStorePtr cameraSettings_;
};

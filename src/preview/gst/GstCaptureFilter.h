#pragma once

#include <gst/gst.h>

#include <memory>
#include <optional>
#include <vector>

#include "GstFilterBase.h"
#include "GstVideoDevices.h"
#include "preview/media/CameraSettingsStore.h"
#include "preview/media/CaptureFormat.h"
#include "preview/media/TestCameraSpec.h"

// A video capture device with its output pin "Capture": a real camera (the element its
// GstDevice makes: v4l2src for a V4L2 camera, also one PipeWire offers as well, and
// pipewiresrc for a camera only PipeWire offers) or a built-in test camera (videotestsrc,
// with jpegenc for an MJPEG one). The format it delivers is pinned in a capsfilter
// when the pin is connected.
class GstCaptureFilter : public GstFilterBase {
  public:
    GstCaptureFilter(QString name, GstFilgraphManager* graph);

    static std::shared_ptr<GstCaptureFilter> ForTestCamera(GstFilgraphManager* graph,
                                                           const TestCameraSpec& spec);
    static std::shared_ptr<GstCaptureFilter> ForDevice(GstFilgraphManager* graph,
                                                       const VideoDevice& device);

    bool IsTestCamera() const { return testCamera_.has_value(); }
    // The device node of a real camera ("" for a test camera or when unknown).
    const QString& DevicePath() const { return devicePath_; }
    // The camera as what is remembered of it is found: its name and its device's identity.
    CameraSettingsStore::Camera Memory() const { return {Name(), identity_}; }
    // Lets `change` alter what is remembered of this camera, in the store its graph was
    // given (true, and nothing kept, when the graph has none). False when it could not be
    // kept, with `error` saying why.
    bool Remember(const std::function<void(CameraSettingsStore::Entry&)>& change, QString& error);
    QString DeviceIdentity() const override { return identity_; }

    // The formats the capture pin offers, and the one the next connection uses: the
    // one chosen last, else the camera's default.
    const std::vector<CaptureFormat>& Formats() const { return formats_; }
    const CaptureFormat& CurrentFormat() const;
    void ChooseFormat(const CaptureFormat& format);

    // A test camera's picture; changes apply at once, also while it runs.
    QString Pattern() const;
    void SetPattern(const QString& nick);
    // The pattern the test camera was asked for ("" for the default picture).
    QString DefaultPattern() const;

    // Why the camera stopped sending pictures while running: it was disconnected when
    // PipeWire delivered it and the daemon has gone away (PipeWire's source element only
    // sees its stream become unconnected then, and posts no error), else it stalled.
    QString StallReason() const;

    // Where a recording of the camera's own stream (before any decoding) branches off.
    GstElement* Tee() const { return tee_; }

    GstCapsPtr OfferedCaps(const GstPin& output) override;
    void OnConnected(GstPin& pin, const GstCaps* caps) override;

  private:
    void BuildTestCamera(const TestCameraSpec& spec);
    void BuildDevice(const VideoDevice& device);
    // What is remembered of this camera, taken once as the camera is made; then the
    // format and control values remembered, where it takes them.
    void RecallSettings();
    void TakeRememberedFormat();
    void ApplyRememberedControls();
    // Puts the tee after `last` and points the capture pin at it.
    void AddOutput(GstElement* last);
    static GstPadProbeReturn CountFrame(GstPad* pad, GstPadProbeInfo* info, gpointer framesLeft);

    CameraSettingsStorePtr settings_;
    CameraSettingsStore::Entry remembered_;
    std::optional<TestCameraSpec> testCamera_;
    QString devicePath_;
    QString identity_;
    bool throughPipeWireDaemon_ = false;  // streams from the daemon of PipeWireDaemon
    std::vector<CaptureFormat> formats_;
    size_t defaultIndex_ = 0;
    std::optional<CaptureFormat> chosen_;
    GstElement* source_ = nullptr;      // owned by the bin
    GstElement* capsFilter_ = nullptr;  // owned by the bin
    GstElement* tee_ = nullptr;         // owned by the bin
};

#pragma once

#include <QMetaObject>
#include <QString>
#include <QWidget>
#include <chrono>
#include <cstdint>
#include <memory>

#include "PropertyBag.h"
#include "imaging/DibMemory.h"
#include "imaging/Picture.h"
#include "preview/media/MediaGraph.h"
#include "preview/media/RecordingOptions.h"

class BorderShape;
class IRecording;
class ISettledPicture;
class PictureOverlay;
class WindowFrames;

// The live preview control: builds a capture graph for a named camera, runs it with
// its video window inside the control, keeps the control's height in the video's
// proportions, and grabs the frame on show as a picture.
//
// Lengths: the outer size (Width, Height) is in the container's units (twips unless
// the host sets another container scale); the inner size (ScaleWidth, ScaleHeight) is
// in the control's scale units (twips unless ScaleMode is changed); the video window
// is sized in pixels. The host places the control in pixels.
//
// Expected failures of the camera members are results (false, or no picture) with the
// reason in Error; any other failure raises RaisedError to the caller.
class DSPreview : public QWidget {
    Q_OBJECT
  public:
    // Scale modes of the inner size.
    enum ScaleModeConstants : int16_t {
        vbTwips = 1,
        vbPoints = 2,
        vbPixels = 3,
        vbInches = 5,
        vbMillimeters = 6,
        vbCentimeters = 7,
    };
    // Size of a control placed anew, in twips.
    static constexpr float kDesignWidth = 4800.0f;
    static constexpr float kDesignHeight = 3600.0f;
    // Default overall bound of one wait for the graph to reach a state.
    static constexpr std::chrono::milliseconds kDefaultStateWaitLimit{10000};

    // `services` creates the graph of each camera started.
    explicit DSPreview(MediaServicesPtr services, QWidget* parent = nullptr);
    // The control's destroyed event: a running camera is stopped.
    ~DSPreview() override;

    // ---- The control's public interface, in its declared order ----

    // Video height divided by video width of the camera started last; 0 before any.
    double AspectRatio() const { return Ratio; }
    // The control surface's background colour (an OLE colour).
    uint32_t BackColor() const { return backColor_; }
    void SetBackColor(uint32_t color);
    // 0 no border, 1 border shown. Anything else raises error 5 (source "DSPreview").
    int32_t BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(int32_t value);
    // The running camera's filter; empty when no camera is started.
    FilterInfoPtr CaptureFilter() const { return captureFilter_; }
    // 0 stopped or no camera, 1 paused, 2 running (not waiting for a change under way).
    int32_t State();
    bool PauseCamera();
    bool ResumeCamera();
    // The frame on show as a picture; empty (and Error 200 or 600) when there is none.
    PicturePtr Snap();
    bool StartCamera(const QString& deviceName);
    void StopCamera();

    // Why the last camera operation failed: 0 none; 1, 2, 3 a filter missing; 101, 102
    // the pins of a connection missing; 200 no camera; 300 pausing failed; 400 resuming
    // failed; 500 a camera is already started; 600 the frame gave no picture.
    int16_t Error = 0;

  Q_SIGNALS:
    // Once the started camera's video size is known, before the graph runs.
    void AspectChanged(double aspectRatio);
    // After the capture pin's first connection; the pin is reconnected once the
    // handler has returned, so a format chosen in its pages takes effect.
    void ShowPinProps(PinInfoPtr capturePin);
    // The running camera's device failed (unplugged, read error).
    void DeviceFailed(HRESULT status, const QString& message);
    // The running camera's recording failed (a full disk) and was ended; the camera goes
    // on. `message` names the file and gives the system's reason.
    void RecordingFailed(const RecordingResult& result, const QString& message);
    // A persisted property ("BackColor", "BorderStyle") changed.
    void PropertyChanged(const QString& name);

  public:
    // ---- What the hosting toolkit provides ----

    // Outer size, in the container's units.
    float Width() const;
    float Height() const;
    void SetWidth(float width);
    void SetHeight(float height);
    // Container units per pixel; 0 (the default) follows the screen's twips per pixel.
    void SetContainerScale(double unitsPerPixelX, double unitsPerPixelY);
    double ContainerUnitsPerPixelX() const;
    double ContainerUnitsPerPixelY() const;

    // Inner size, in the control's scale units.
    float ScaleWidth() const;
    float ScaleHeight() const;
    int16_t ScaleMode() const { return scaleMode_; }
    // Raises error 380 for a mode not listed in ScaleModeConstants.
    void SetScaleMode(int16_t mode);
    // A length in scale units as pixels, horizontally and vertically.
    float ScaleXToPixels(float length) const;
    float ScaleYToPixels(float length) const;

    // The outer height StopCamera restores.
    float SavedOuterHeight() const { return SavedHeight; }

    // Life events.
    void InitProperties();
    void ReadProperties(const PropertyBag& bag);
    void WriteProperties(PropertyBag& bag) const;

    // Overall bound of one wait for a state; a wait that passes it fails as E_FAIL does.
    void SetStateWaitLimit(std::chrono::milliseconds limit) { stateWaitLimit_ = limit; }

    // The border shape, shpBorder.
    const BorderShape* Border() const { return shpBorder; }

    // ---- For a second window showing the same video ----

    // The pictures of a second window that shows the running camera's video at the size
    // it asks for; null while no camera runs (or its graph makes none).
    std::shared_ptr<WindowFrames> SecondPictures() const;
    // Whether the preview (and a second window) shows the video mirrored, left and right
    // swapped, as a mirror does; kept for every camera started. Snap stays as the camera
    // sees.
    void SetMirrored(bool mirrored);
    bool Mirrored() const { return mirrored_; }

    // ---- Recording ----

    // The running camera's recording face; null while no camera is started (or its
    // graph cannot record).
    std::shared_ptr<IRecording> Recording() const;
    // What is drawn over the running camera's pictures (in the preview and a second
    // window); null while no camera is started.
    std::shared_ptr<PictureOverlay> Overlay() const;
    // Whether the running camera's picture has settled since its start; null while no
    // camera is started (or its graph cannot tell).
    std::shared_ptr<ISettledPicture> SettledPicture() const;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    int16_t BuildGraph(IMediaControl& graph, const QString& filterList,
                       const QString& connectionList);
    void ApplyAspectRatio(double ratio);
    // Raises when `graph` is no longer the camera being started.
    void RequireStillStarting(const std::shared_ptr<IMediaControl>& graph) const;
    // The resize handler: shpBorder covers the inner area.
    void UserControlResize();
    // Calls GetState with `timeoutMs` until it reports `target` settled. False when it
    // failed with E_FAIL or the overall bound passed.
    bool WaitForState(int32_t target, int32_t timeoutMs);
    // Lets go of the graph and its faces without waiting for it to stop (after a start
    // that raised an error, so that another camera can be started at once).
    void ReleaseGraph();
    void SetSurfaceColor(uint32_t color);
    void ConnectDeviceFailed();

    // The memory of snapshots let go of, for the next Snap.
    std::shared_ptr<DibMemory::Recycler> snapMemory_ = std::make_shared<DibMemory::Recycler>();
    double TwipsPerScaleUnitX() const;
    double TwipsPerScaleUnitY() const;

    MediaServicesPtr services_;
    std::shared_ptr<IMediaControl> Graph;
    FilterInfoPtr captureFilter_;
    std::shared_ptr<IBasicVideo2> BasicVideo;
    std::shared_ptr<IVideoWindow> VideoWindow;
    float SavedHeight = 0.0f;
    double Ratio = 0.0;
    int32_t borderStyle_ = 0;
    uint32_t backColor_;
    BorderShape* shpBorder;
    int16_t scaleMode_ = vbTwips;
    double containerScaleX_ = 0.0;
    double containerScaleY_ = 0.0;
    std::chrono::milliseconds stateWaitLimit_ = kDefaultStateWaitLimit;
    QMetaObject::Connection deviceFailedConnection_;
    bool mirrored_ = false;
    QMetaObject::Connection recordingFailedConnection_;
};

#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>

#include "SnapOptions.h"
#include "imaging/DibMemory.h"
#include "imaging/GPP2J.h"
#include "imaging/Picture.h"
#include "preview/gst/ExposureSettle.h"
#include "preview/gst/FrameAverage.h"
#include "preview/gst/GstHandles.h"
#include "preview/media/CaptureFormat.h"
#include "preview/media/FilgraphManager.h"

class GstMediaServices;
class FilgraphManager;
class GstFilgraphManager;

// `quensel --snap FILE`: one picture without a window and without a display, through
// the steps of "Snap+Save": the camera's graph is built and run, the frame on show is
// taken as a packed DIB, made into a picture and written by the JPEG (or PNG) writer,
// which puts the file in place only once it is complete. With --every, a series of
// pictures on the clock; with --average, the mean of successive frames.
class HeadlessSnap {
  public:
    // `settingsPath`: the camera list file whose running camera is the default camera.
    HeadlessSnap(std::shared_ptr<GstMediaServices> media, SnapOptions options,
                 QString settingsPath = QStringLiteral("Settings.txt"));

    // Takes and saves the picture (or the series). Messages go to `errors`; returns the
    // exit code: 0 saved, 1 the camera was not found, failed or timed out, or the picture
    // could not be saved, 2 standard output is a terminal.
    int Run(std::FILE* errors = stderr);

    // Builds the graph of the camera asked for (--camera, --size, else as --snap would
    // choose it), not yet running, for another command (--record). On failure gives null
    // and `message` says why; `camera` gets the camera's name.
    FilgraphManagerPtr BuildCamera(QString& camera, QString& message, std::FILE* errors = stderr);

    // The format of `formats` nearest to `wanted` (by width and height); among those of
    // that size, the one a camera would start with. `formats` must not be empty.
    static const CaptureFormat& NearestFormat(const std::vector<CaptureFormat>& formats, int width,
                                              int height);

  private:
    using Clock = std::chrono::steady_clock;
    using WallClock = std::chrono::system_clock;

    // The camera asked for: by --camera (a name, or what tells same-named cameras apart
    // as --list-cameras prints it), else the running camera of the camera list file,
    // else the first camera present.
    struct CameraChoice {
        QString name;                 // empty: the first camera present
        std::optional<size_t> index;  // its place among the cameras, when known
        QString missing;              // what to say when it is not there
    };
    CameraChoice ChooseCamera() const;
    // Builds the graph of the chosen camera and sets `choice.name` to its name.
    void Build(FilgraphManager& graph, CameraChoice& choice);
    // A camera started for pictures.
    struct Camera {
        FilgraphManagerPtr graph;
        GstFilgraphManager* frames = nullptr;
        QString name;
    };
    // Builds and runs the camera; `stopAfter`, when given, is the last frame it delivers.
    Camera Start(std::optional<uint64_t> stopAfter);
    // Waits until the camera has delivered `needed` frames in all.
    void WaitForFrames(const Camera& camera, uint64_t needed) const;
    // Waits until the picture of a camera just started has settled (ExposureSettle), at
    // most ExposureSettle::kLimit, and gives that frame (after the limit, the latest,
    // and a warning); `frames` gets the number of frames delivered by then.
    GstSamplePtr WaitSettled(const Camera& camera, uint64_t& frames);
    // Whether a camera just started waits for its picture to settle (no --skip given).
    bool Settles() const { return !options_.skipGiven; }
    // The buffer the frame is written into as a packed DIB, sized from the video's
    // dimensions (known once the graph is built), so that it is made while the camera
    // starts.
    struct ImageBuffer {
        DibMemory::Buffer memory;
        size_t elements = 0;
        int32_t size = 0;  // in bytes
    };
    ImageBuffer MakeImageBuffer(FilgraphManager& graph) const;
    // The picture of the frame on show (the last the camera delivers).
    PicturePtr Grab(FilgraphManager& graph, ImageBuffer image) const;
    // The picture of the next frame (or the mean of the next --average frames) the
    // running camera delivers after its `after`th frame.
    PicturePtr TakeNext(const Camera& camera, uint64_t after);
    // The picture of `sample`, a frame of the camera.
    PicturePtr PictureOf(const Camera& camera, GstSample* sample) const;
    // One picture: the camera started, the frame chosen, the camera stopped.
    int RunOnce();
    // --every: pictures on the clock until --count or a signal.
    int RunSeries();
    // The file name for a picture taken at `when`: FILE with its strftime fields filled.
    QString FileNameAt(WallClock::time_point when) const;
    void Save(const PicturePtr& picture, const QString& file);
    void Warn(const QString& message) const;

    std::shared_ptr<GstMediaServices> media_;
    SnapOptions options_;
    QString settingsPath_;
    Clock::time_point deadline_;
    std::FILE* errors_ = stderr;
    std::unique_ptr<GPP2J> writer_;
    FrameAverage average_;
    ExposureSettle settle_;
};

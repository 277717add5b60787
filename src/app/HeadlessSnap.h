#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>

#include "SnapOptions.h"
#include "imaging/DibMemory.h"
#include "imaging/Picture.h"
#include "preview/media/CaptureFormat.h"
#include "preview/media/FilgraphManager.h"

class GstMediaServices;
class FilgraphManager;
class IRenderedFrames;

// `quensel --snap FILE`: one picture without a window and without a display, through
// the steps of "Snap+Save": the camera's graph is built and run, the frame on show is
// taken as a packed DIB, made into a picture and written by the JPEG writer, which
// puts the file in place only once it is complete.
class HeadlessSnap {
  public:
    // `settingsPath`: the camera list file whose running camera is the default camera.
    HeadlessSnap(std::shared_ptr<GstMediaServices> media, SnapOptions options,
                 QString settingsPath = QStringLiteral("Settings.txt"));

    // Takes and saves the picture. Messages go to `errors`; returns the exit code: 0
    // saved, 1 the camera was not found, failed or timed out, or the picture could not
    // be saved, 2 standard output is a terminal.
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
    void WaitForFrames(FilgraphManager& graph, const IRenderedFrames& frames,
                       const QString& camera) const;
    // The buffer the frame is written into as a packed DIB, sized from the video's
    // dimensions (known once the graph is built), so that it is made while the camera
    // starts.
    struct ImageBuffer {
        DibMemory::Buffer memory;
        size_t elements = 0;
        int32_t size = 0;  // in bytes
    };
    ImageBuffer MakeImageBuffer(FilgraphManager& graph) const;
    PicturePtr Grab(FilgraphManager& graph, ImageBuffer image) const;
    void Save(const PicturePtr& picture) const;
    void Warn(const QString& message) const;

    std::shared_ptr<GstMediaServices> media_;
    SnapOptions options_;
    QString settingsPath_;
    Clock::time_point deadline_;
    std::FILE* errors_ = stderr;
};

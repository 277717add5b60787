#pragma once

#include <QString>
#include <cstdio>
#include <memory>
#include <vector>

#include "preview/media/CaptureFormat.h"

class GstMediaServices;

// The video capture devices as the camera chooser offers them, for the command line.
class CameraList {
  public:
    struct Camera {
        QString name;
        // What tells two cameras of the same name apart: the device node of a V4L2
        // camera, "test camera N" for the Nth test camera.
        QString identity;
        // The formats its capture format page lists, in that order (when asked for).
        std::vector<CaptureFormat> formats;
    };

    explicit CameraList(std::shared_ptr<GstMediaServices> media);

    // The cameras in the chooser's order.
    std::vector<Camera> Cameras(bool withFormats) const;

    // `quensel --list-cameras [--verbose]`: one line a camera ("name<TAB>identity"),
    // with --verbose followed by one line a format, each starting with a tab, worded as
    // the capture format page words it. When there
    // is no camera, says so on `errors`. Returns the exit code (0).
    int Print(bool verbose, std::FILE* out, std::FILE* errors) const;

  private:
    std::shared_ptr<GstMediaServices> media_;
};

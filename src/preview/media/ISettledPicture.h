#pragma once

#include <chrono>

// Whether the picture of a camera just started has settled: a webcam sets its exposure
// and white balance only once it streams, so its first frames tend to be dark or tinted
// (see ExposureSettle). The window's photos wait for it, as `--snap` does. A face of the
// filter graph manager, reached with std::dynamic_pointer_cast like the others.
class ISettledPicture {
  public:
    virtual ~ISettledPicture() = default;

    // The longest a picture is waited for, from the camera's start; then the latest
    // frame is taken. As for `--snap` (ExposureSettle::kLimit).
    static constexpr std::chrono::milliseconds kLimit{4000};

    // UI thread, asked again and again while a photo waits: measures the newest frame
    // when it has not been measured yet and says whether the picture has settled with it
    // (or before it, in this run of the camera). A frame that cannot be measured counts
    // as settled. Frames that come and go between two questions are not measured.
    virtual bool PictureSettled() = 0;
};

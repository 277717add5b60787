#pragma once

#include <QString>
#include <vector>

// One format a capture pin can deliver: a raw pixel format or MJPEG, a frame size and
// a frame rate. A plain value: GStreamer's caps of it are made in CaptureFormatCaps.
struct CaptureFormat {
    bool jpeg = false;    // image/jpeg; otherwise raw video in `pixelFormat`
    QString pixelFormat;  // GStreamer's name of the raw format ("YUY2"); "MJPG" for jpeg
    int width = 0;
    int height = 0;
    int fpsNumerator = 0;
    int fpsDenominator = 1;

    double Fps() const { return fpsDenominator ? double(fpsNumerator) / fpsDenominator : 0.0; }
    // "YUY2  1280 x 720  30 fps", as the pin property pages list it.
    QString Describe() const;
    // "1280 × 720, 30 fps — uncompressed (YUYV)" or "... — MJPEG", as people read it.
    QString Caption() const;
    // The order the capture format page lists formats in: the largest frame first, then
    // the highest frame rate.
    static bool ListsBefore(const CaptureFormat& a, const CaptureFormat& b);

    bool operator==(const CaptureFormat&) const = default;

    // The format a camera starts with: the largest frame size (up to 1920x1080) it
    // delivers at 25 fps or more, at the lowest such rate; at equal size raw video is
    // preferred over MJPEG. Without such a format, the fastest rate at the largest size
    // up to 1920x1080; without that, the first format. `formats` must not be empty.
    static const CaptureFormat& ChooseDefault(const std::vector<CaptureFormat>& formats);
};

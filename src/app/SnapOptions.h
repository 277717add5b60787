#pragma once

#include <QSize>
#include <QString>
#include <chrono>
#include <optional>

// What `quensel --snap` is asked to do.
struct SnapOptions {
    // Frames let pass before the one kept: half a second at 30 fps, about what a webcam's
    // automatic exposure and white balance need to settle after the stream starts.
    static constexpr int kDefaultSkip = 15;
    static constexpr int kDefaultQuality = 70;
    static constexpr std::chrono::milliseconds kDefaultTimeout{10000};

    QString file;                   // where the JPEG goes; "-" for standard output
    QString camera;                 // empty: the running camera of "Settings.txt", else the first
    std::optional<QSize> size;      // the capture size asked for
    int skip = kDefaultSkip;        // frames let pass before the one kept
    int quality = kDefaultQuality;  // JPEG quality, 0 to 100
    std::chrono::milliseconds timeout = kDefaultTimeout;  // bound of the whole run

    bool ToStandardOutput() const { return file == QLatin1String("-"); }
};

#pragma once

#include <QString>
#include <array>

// The photo options of the menu "Capture" ("Countdown", "Burst"), remembered from one run
// to the next beside the recording's options in "capture.json" (CaptureSettings::Change),
// as entries of their own.
struct PhotoSettings {
    // The countdowns offered, in seconds (0: none), and the bursts, in photos.
    static constexpr std::array<int, 3> kCountdowns{0, 3, 10};
    static constexpr std::array<int, 3> kBursts{1, 3, 5};

    int countdownSeconds = 0;
    int burst = 1;

    // What the file holds; the defaults when it is missing or cannot be read, and for an
    // entry that is not one of the choices offered.
    static PhotoSettings Read();
    // Saves `settings`, keeping every other entry of the file. False with the file and
    // the system's reason in `error`; a file that is there but cannot be read is never
    // replaced.
    static bool Write(const PhotoSettings& settings, QString& error);
};

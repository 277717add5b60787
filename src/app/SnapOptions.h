#pragma once

#include <QSize>
#include <QString>
#include <QStringView>
#include <chrono>
#include <optional>

// What `quensel --snap` is asked to do.
struct SnapOptions {
    // Frames let pass before the one kept when the wait for a settled picture is not
    // asked for (with --skip the count given is used): half a second at 30 fps.
    static constexpr int kDefaultSkip = 15;
    static constexpr int kDefaultQuality = 70;
    static constexpr std::chrono::milliseconds kDefaultTimeout{10000};
    // --every up to this keeps the camera running between pictures. A webcam takes a
    // second or two from its start to a settled picture (the stream's start, then its
    // automatic exposure and white balance), so restarting it for pictures a few seconds
    // apart would keep it starting nearly all the time and the picture would often not
    // be settled; for longer intervals a stopped camera saves its power and USB
    // bandwidth, turns its light off and leaves it free for other programs most of the
    // time.
    static constexpr std::chrono::seconds kKeepOpenUpTo{10};
    // A camera stopped between pictures starts this long before a picture's time, so
    // that the picture is settled at that time.
    static constexpr std::chrono::seconds kStartAhead{3};

    // The kind of file, from FILE's extension: .jpg or .jpeg, .png (standard output: JPEG).
    enum class Format { Jpeg, Png };

    QString file;  // where the picture goes (strftime fields allowed); "-" for standard output
    Format format = Format::Jpeg;
    QString camera;             // empty: the running camera of "Settings.txt", else the first
    std::optional<QSize> size;  // the capture size asked for
    int skip = kDefaultSkip;    // frames let pass before the one kept
    bool skipGiven = false;     // --skip was given: no wait for a settled picture
    int average = 1;            // frames whose mean is the picture
    std::optional<std::chrono::seconds> every;  // a picture each interval, on the clock
    std::optional<int> count;                   // with `every`: how many (none: until a signal)
    int quality = kDefaultQuality;              // JPEG quality, 0 to 100
    std::chrono::milliseconds timeout = kDefaultTimeout;  // bound of the whole run

    bool ToStandardOutput() const { return file == QLatin1String("-"); }
    // The format a file name asks for by its extension (any case); none for any other.
    static std::optional<Format> FormatOf(QStringView file) {
        const QStringView suffix = file.mid(file.lastIndexOf(QLatin1Char('.')) + 1);
        if (file.lastIndexOf(QLatin1Char('.')) <= file.lastIndexOf(QLatin1Char('/')))
            return std::nullopt;
        if (suffix.compare(QLatin1String("jpg"), Qt::CaseInsensitive) == 0 ||
            suffix.compare(QLatin1String("jpeg"), Qt::CaseInsensitive) == 0)
            return Format::Jpeg;
        if (suffix.compare(QLatin1String("png"), Qt::CaseInsensitive) == 0) return Format::Png;
        return std::nullopt;
    }
};

/*
 * Words a capture format for two kinds of listing, orders formats, and picks the one a camera
 * starts with. Ordering and choice both compare 64-bit frame areas first and turn to Fps() at
 * equal area. Fps() gives 0 for a zero denominator, so such a format never passes the 25 fps test.
 */
#include "CaptureFormat.h"

#include <algorithm>
#include <utility>

namespace {

// Each side is tested on its own: 1080 x 1920 fails although its area equals that of 1920 x 1080.
bool FitsFullHd(const CaptureFormat& f) {
    return f.width <= 1920 && f.height <= 1080;
}
long long Area(const CaptureFormat& f) {
    return static_cast<long long>(f.width) * f.height;
}

}  // namespace

QString CaptureFormat::Describe() const {
    const double fps = Fps();
    // Only a denominator of exactly 1 prints as an integer: 30/1 gives "30", 60/2 gives "30.00".
    const QString rate =
        fpsDenominator == 1 ? QString::number(fpsNumerator) : QString::number(fps, 'f', 2);
    return QStringLiteral("%1  %2 x %3  %4 fps").arg(pixelFormat).arg(width).arg(height).arg(rate);
}

QString CaptureFormat::Caption() const {
    // Raw formats by the four-character code V4L2 tools show, where it differs.
    static const std::pair<const char*, const char*> kFourCc[] = {
        {"YUY2", "YUYV"}, {"I420", "YU12"}, {"RGB", "RGB3"}, {"BGR", "BGR3"}, {"GRAY8", "GREY"}};
    QString code = pixelFormat;
    for (auto [gst, v4l2] : kFourCc) {
        if (pixelFormat == QLatin1String(gst)) code = QString::fromLatin1(v4l2);
    }
    // Any rate that divides evenly prints whole, so 60/2 gives "30"; 30000/1001 gives "29.97". The
    // zero test must come first, as % by zero is undefined.
    const QString rate = fpsDenominator != 0 && fpsNumerator % fpsDenominator == 0
                             ? QString::number(fpsNumerator / fpsDenominator)
                             : QString::number(Fps(), 'g', 4);
    return QStringLiteral("%1 \u00D7 %2, %3 fps \u2014 ").arg(width).arg(height).arg(rate) +
           (jpeg ? QStringLiteral("MJPEG") : QStringLiteral("uncompressed (%1)").arg(code));
}

bool CaptureFormat::ListsBefore(const CaptureFormat& a, const CaptureFormat& b) {
    const qint64 areaA = qint64(a.width) * a.height, areaB = qint64(b.width) * b.height;
    if (areaA != areaB) return areaA > areaB;
    return a.Fps() > b.Fps();
}

const CaptureFormat& CaptureFormat::ChooseDefault(const std::vector<CaptureFormat>& formats) {
    const CaptureFormat* best = nullptr;
    // Is `a` a better fluid (25 fps or more) choice than `b`?
    auto better = [](const CaptureFormat& a, const CaptureFormat& b) {
        if (Area(a) != Area(b)) return Area(a) > Area(b);
        if (a.jpeg != b.jpeg) return !a.jpeg;
        // The lower rate wins here because the caller has already dropped everything under 25 fps:
        // of 30 and 60, 30 is taken.
        return a.Fps() < b.Fps();
    };
    for (const CaptureFormat& f : formats) {
        if (FitsFullHd(f) && f.Fps() >= 25.0 && (!best || better(f, *best))) best = &f;
    }
    if (best) return *best;
    // At equal area this pass prefers the higher rate, the reverse of the first: 10 fps beats 5.
    for (const CaptureFormat& f : formats) {
        if (!FitsFullHd(f)) continue;
        if (!best || Area(f) > Area(*best) || (Area(f) == Area(*best) && f.Fps() > best->Fps()))
            best = &f;
    }
    // The result refers into `formats`, so it is valid only while that vector lives unchanged.
    return best ? *best : formats.front();
}

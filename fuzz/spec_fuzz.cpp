// The test camera's SPEC: any text is either refused with a message or gives a camera
// within the accepted ranges; and any name written between quotes, with quotes and
// backslashes escaped, is the camera's name exactly.
#include <fuzzer/FuzzedDataProvider.h>

#include <QString>

#include "FuzzSupport.h"
#include "preview/gst/GstMediaServices.h"

namespace {

void CheckCamera(const TestCameraSpec& camera, const QString& spec) {
    const bool valid = !camera.name.isEmpty() && camera.width >= 16 && camera.width <= 7680 &&
                       camera.height >= 16 && camera.height <= 4320 && camera.width % 2 == 0 &&
                       camera.height % 2 == 0 && camera.fpsNumerator > 0 &&
                       camera.fpsDenominator > 0 &&
                       int64_t{camera.fpsNumerator} <= 240 * int64_t{camera.fpsDenominator} &&
                       camera.failAfter.value_or(0) >= 0;
    if (!valid) qFatal("accepted out of range: %s", qPrintable(spec));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzApplication();
    FuzzedDataProvider input(data, size);
    const QString name = QString::fromUtf8(input.ConsumeRandomLengthString(40));
    const QString spec = QString::fromUtf8(input.ConsumeRemainingBytesAsString());

    QString error;
    if (auto camera = GstMediaServices::ParseTestCameraSpec(spec, error))
        CheckCamera(*camera, spec);
    else if (error.isEmpty())
        qFatal("refused without a message: %s", qPrintable(spec));

    // A quoted name, followed by whatever else the input holds.
    QString escaped = name;
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('"'), QLatin1String("\\\""));
    const QString named = QStringLiteral("name=\"%1\"").arg(escaped);
    error.clear();
    auto camera = GstMediaServices::ParseTestCameraSpec(named, error);
    if (name.isEmpty() || name.contains(QChar(0))) return 0;
    if (!camera) qFatal("quoted name refused: %s (%s)", qPrintable(named), qPrintable(error));
    if (camera->name != name)
        qFatal("quoted name read as \"%s\", written %s", qPrintable(camera->name),
               qPrintable(named));
    return 0;
}

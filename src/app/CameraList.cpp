/*
 * Builds a list of the video capture devices and prints it as tab-separated text. The list comes
 * from the device enumerator; formats, when wanted, come from a second listing, the registered
 * filters, paired with the first by position. Printing gathers the whole text first, then writes
 * it in the local 8-bit encoding.
 */
#include "CameraList.h"

#include <algorithm>

#include "preview/gst/GstCaptureFilter.h"
#include "preview/gst/GstMediaServices.h"

namespace {

void Write(std::FILE* stream, const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
}

}  // namespace

CameraList::CameraList(std::shared_ptr<GstMediaServices> media) : media_(std::move(media)) {}

std::vector<CameraList::Camera> CameraList::Cameras(bool withFormats) const {
    std::vector<Camera> cameras;
    const std::vector<DeviceItem> items = media_->CreateDeviceEnumerator()->CreateClassEnumerator(
        QLatin1String(DeviceEnumerator::kVideoInputDeviceCategory));
    // The enumerator lists the real devices first, then the test cameras in their order.
    const size_t firstTest = items.size() - std::min(items.size(), media_->TestCameras().size());
    for (size_t i = 0; i < items.size(); ++i) {
        QString identity = items[i].DevicePath;
        // With 5 items and 2 test cameras firstTest is 3, so item 3 becomes "test camera 1". With
        // fewer items than test cameras, the min above makes firstTest 0 instead of letting the
        // unsigned subtraction wrap.
        if (i >= firstTest) identity = QStringLiteral("test camera %1").arg(i - firstTest + 1);
        cameras.push_back(Camera{items[i].Name, identity, {}});
    }
    if (!withFormats || cameras.empty()) return cameras;

    // The registered filters list the same devices in the same order; an instance of
    // each tells the formats its capture pin offers.
    FilgraphManagerPtr graph = media_->CreateFilgraphManager();
    const std::vector<RegFilterInfoPtr> filters = graph->RegFilterCollection();
    for (size_t i = 0; i < cameras.size() && i < filters.size(); ++i) {
        // If the two listings fall out of step, the camera stays listed without formats rather
        // than showing another device's.
        if (filters[i]->Name() != cameras[i].name) continue;
        try {
            auto capture = std::dynamic_pointer_cast<GstCaptureFilter>(filters[i]->Filter());
            if (!capture) continue;
            cameras[i].formats = capture->Formats();
            // Stable, so formats that ListsBefore ranks equal keep the order the filter gave.
            std::stable_sort(cameras[i].formats.begin(), cameras[i].formats.end(),
                             CaptureFormat::ListsBefore);
        } catch (const std::exception&) {
            // A camera that cannot be opened lists no formats.
        }
    }
    return cameras;
}

int CameraList::Print(bool verbose, std::FILE* out, std::FILE* errors) const {
    const std::vector<Camera> cameras = Cameras(verbose);
    QString text;
    for (const Camera& camera : cameras) {
        text += camera.name + QLatin1Char('\t') + camera.identity + QLatin1Char('\n');
        if (!verbose) continue;
        for (const CaptureFormat& format : camera.formats)
            text += QLatin1Char('\t') + format.Caption() + QLatin1Char('\n');
    }
    Write(out, text);
    std::fflush(out);
    if (cameras.empty()) {
        Write(errors, QStringLiteral("quensel: no video capture device found\n"));
        std::fflush(errors);
    }
    // An empty list also returns 0; only the message on `errors` tells it apart.
    return 0;
}

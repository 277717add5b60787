#include "HeadlessSnap.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "CameraList.h"
#include "SettingsFile.h"
#include "common/CheckedMath.h"
#include "common/RaisedError.h"
#include "common/SafeSave.h"
#include "imaging/DSDib2Pic.h"
#include "imaging/GPP2J.h"
#include "preview/media/DeviceFailureReason.h"
#include "preview/media/GstCaptureFilter.h"
#include "preview/media/GstFilgraphManager.h"
#include "preview/media/GstMediaServices.h"
#include "preview/media/IRenderedFrames.h"

namespace {

const QString kSource = QStringLiteral("quensel --snap");
// The graph a camera runs in, as the preview builds it: camera, decompressor, renderer.
const QString kDecompressor = QStringLiteral("AVI Decompressor");
const QString kRenderer = QStringLiteral("Video Renderer");
// How often the camera's state is looked at while waiting for frames (a frame ends the
// wait at once).
constexpr std::chrono::milliseconds kPollInterval{2};

// Ends the run with an exit code and a message.
struct SnapFailure {
    int exitCode;
    QString message;
};

QString SystemReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

QString Seconds(std::chrono::milliseconds duration) {
    return QString::number(duration.count() / 1000.0, 'g', 6);
}

PinInfoPtr PinOf(IFilterInfo& filter, const QString& name) {
    for (const PinInfoPtr& pin : filter.Pins()) {
        if (pin->Name() == name) return pin;
    }
    throw RaisedError::FromHResult(hr::E_FAIL, filter.Name(),
                                   QStringLiteral("The filter has no pin \"%1\".").arg(name));
}

}  // namespace

HeadlessSnap::HeadlessSnap(std::shared_ptr<GstMediaServices> media, SnapOptions options,
                           QString settingsPath)
    : media_(std::move(media)),
      options_(std::move(options)),
      settingsPath_(std::move(settingsPath)) {}

const CaptureFormat& HeadlessSnap::NearestFormat(const std::vector<CaptureFormat>& formats,
                                                 int width, int height) {
    auto distance = [&](const CaptureFormat& f) {
        return std::abs(static_cast<long long>(f.width) - width) +
               std::abs(static_cast<long long>(f.height) - height);
    };
    const CaptureFormat& nearest = *std::min_element(
        formats.begin(), formats.end(),
        [&](const CaptureFormat& a, const CaptureFormat& b) { return distance(a) < distance(b); });
    std::vector<CaptureFormat> sameSize;
    std::copy_if(formats.begin(), formats.end(), std::back_inserter(sameSize),
                 [&](const CaptureFormat& f) {
                     return f.width == nearest.width && f.height == nearest.height;
                 });
    const CaptureFormat& chosen = CaptureFormat::ChooseDefault(sameSize);
    return *std::find(formats.begin(), formats.end(), chosen);
}

int HeadlessSnap::Run(std::FILE* errors) {
    errors_ = errors;
    deadline_ = Clock::now() + options_.timeout;
    if (options_.ToStandardOutput() && ::isatty(STDOUT_FILENO)) {
        Warn(
            QStringLiteral("standard output is a terminal; send it to a file or a pipe "
                           "(quensel --snap - > shot.jpg)"));
        return 2;
    }
    QString camera;
    try {
        CameraChoice choice = ChooseCamera();
        camera = choice.name;
        FilgraphManagerPtr graph = media_->CreateFilgraphManager();
        Build(*graph, choice);
        camera = choice.name;
        const auto frames = std::dynamic_pointer_cast<IRenderedFrames>(graph);
        if (!frames) throw RaisedError::FromHResult(hr::E_NOINTERFACE, kSource);
        // The frame kept is the last one the camera needs to deliver.
        frames->StopAfterFrames(static_cast<uint64_t>(options_.skip) + 1);
        graph->Run();
        // While the camera starts: the picture's buffer and its conversion.
        ImageBuffer image = MakeImageBuffer(*graph);
        frames->PrepareCurrentImage();
        WaitForFrames(*graph, *frames, camera);
        PicturePtr picture = Grab(*graph, std::move(image));
        graph->Stop();
        Save(picture);
        return 0;
    } catch (const SnapFailure& failure) {
        Warn(failure.message);
        return failure.exitCode;
    } catch (const RaisedError& error) {
        const QString reason = error.Description().isEmpty()
                                   ? QStringLiteral("error %1").arg(error.NumberText())
                                   : error.Description();
        Warn(QStringLiteral("camera \"%1\" failed: %2").arg(camera, reason));
        return 1;
    }
}

FilgraphManagerPtr HeadlessSnap::BuildCamera(QString& camera, QString& message, std::FILE* errors) {
    errors_ = errors;
    try {
        CameraChoice choice = ChooseCamera();
        camera = choice.name;
        FilgraphManagerPtr graph = media_->CreateFilgraphManager();
        Build(*graph, choice);
        camera = choice.name;
        return graph;
    } catch (const SnapFailure& failure) {
        message = failure.message;
    } catch (const RaisedError& error) {
        const QString reason = error.Description().isEmpty()
                                   ? QStringLiteral("error %1").arg(error.NumberText())
                                   : error.Description();
        message = QStringLiteral("camera \"%1\" failed: %2").arg(camera, reason);
    }
    return nullptr;
}

HeadlessSnap::CameraChoice HeadlessSnap::ChooseCamera() const {
    CameraChoice choice;
    if (!options_.camera.isEmpty()) {
        choice.name = options_.camera;
        choice.missing = QStringLiteral(
                             "no camera named \"%1\" is connected (quensel --list-cameras lists "
                             "those present)")
                             .arg(options_.camera);
        // Not a name: perhaps a device node ("/dev/video2") or "test camera 2".
        const std::vector<CameraList::Camera> cameras = CameraList(media_).Cameras(false);
        const bool named = std::any_of(cameras.begin(), cameras.end(), [&](const auto& camera) {
            return camera.name == options_.camera;
        });
        bool found = named;
        for (size_t i = 0; i < cameras.size() && !found; ++i) {
            if (!cameras[i].identity.isEmpty() && cameras[i].identity == options_.camera) {
                choice.name = cameras[i].name;
                choice.index = i;
                found = true;
            }
        }
        // A device node that is there but not listed: the device says why.
        if (!found) {
            const QString why = DeviceFailureReason::OfDevice(options_.camera, true);
            if (!why.isEmpty())
                choice.missing =
                    QStringLiteral("camera \"%1\" failed: %2").arg(options_.camera, why);
        }
        return choice;
    }
    const SettingsFile::ReadResult read = SettingsFile::Read(settingsPath_);
    // A list that cannot be read might name another camera: better no picture than a
    // picture from a camera nobody asked for.
    if (read.status == SettingsFile::Status::Unreadable)
        throw SnapFailure{1, QStringLiteral("cannot read the camera list %1: %2 (choose a "
                                            "camera with --camera)")
                                 .arg(settingsPath_, read.reason)};
    const CameraSettings& list = read.settings;
    if (list.CurrentCamera >= 0 && list.CurrentCamera < list.Names.size()) {
        choice.name = list.Names[list.CurrentCamera];
        choice.missing = QStringLiteral(
                             "camera \"%1\", the running camera in %2, is not connected (choose "
                             "another with --camera)")
                             .arg(choice.name, settingsPath_);
        return choice;
    }
    choice.missing = QStringLiteral("no video capture device found");
    return choice;
}

void HeadlessSnap::Build(FilgraphManager& graph, CameraChoice& choice) {
    // The registered filters: the capture devices in the order the chooser lists them,
    // then the decompressor and the renderer.
    const std::vector<RegFilterInfoPtr> filters = graph.RegFilterCollection();
    RegFilterInfoPtr device;
    RegFilterInfoPtr decompressor;
    RegFilterInfoPtr renderer;
    size_t cameraIndex = 0;
    for (const RegFilterInfoPtr& reg : filters) {
        const QString name = reg->Name();
        if (name == kDecompressor) {
            if (!decompressor) decompressor = reg;
        } else if (name == kRenderer) {
            if (!renderer) renderer = reg;
        } else {
            const bool wanted = choice.index ? cameraIndex == *choice.index && name == choice.name
                                             : choice.name.isEmpty() || name == choice.name;
            if (!device && wanted) device = reg;
            ++cameraIndex;
        }
    }
    if (!device) throw SnapFailure{1, choice.missing};
    if (!decompressor || !renderer)
        throw RaisedError::FromHResult(hr::E_FAIL, kSource,
                                       QStringLiteral("The video filters are missing."));
    choice.name = device->Name();
    const QString& camera = choice.name;
    const FilterInfoPtr capture = device->Filter();
    const FilterInfoPtr decompressorFilter = decompressor->Filter();
    const FilterInfoPtr rendererFilter = renderer->Filter();

    if (options_.size) {
        auto device = std::dynamic_pointer_cast<GstCaptureFilter>(capture);
        if (device && !device->Formats().empty()) {
            const CaptureFormat& format =
                NearestFormat(device->Formats(), options_.size->width(), options_.size->height());
            device->ChooseFormat(format);
            if (format.width != options_.size->width() || format.height != options_.size->height())
                Warn(QStringLiteral("camera \"%1\" has no %2x%3 format; taking %4x%5")
                         .arg(camera)
                         .arg(options_.size->width())
                         .arg(options_.size->height())
                         .arg(format.width)
                         .arg(format.height));
        }
    }
    PinOf(*capture, QStringLiteral("Capture"))
        ->Connect(*PinOf(*decompressorFilter, QStringLiteral("XForm In")));
    PinOf(*decompressorFilter, QStringLiteral("XForm Out"))
        ->Connect(*PinOf(*rendererFilter, QStringLiteral("VMR Input0")));
}

void HeadlessSnap::WaitForFrames(FilgraphManager& graph, const IRenderedFrames& frames,
                                 const QString& camera) const {
    const uint64_t needed = static_cast<uint64_t>(options_.skip) + 1;
    uint64_t seen = 0;
    Clock::time_point lastFrame = Clock::now();
    for (;;) {
        int32_t state = 0;
        graph.GetState(0, state);  // raises when the camera has failed
        const uint64_t arrived = frames.FramesRendered();
        if (arrived >= needed) return;
        // A camera that started and then sends nothing more is stalled, as the window's
        // watchdog would say.
        if (arrived != seen) {
            seen = arrived;
            lastFrame = Clock::now();
        } else if (arrived > 0 && Clock::now() - lastFrame >= GstFilgraphManager::kStallTimeout) {
            const auto* gst = dynamic_cast<const GstFilgraphManager*>(&graph);
            throw SnapFailure{
                1, QStringLiteral("camera \"%1\" failed: %2")
                       .arg(camera, gst ? gst->StallReason() : DeviceFailureReason::Stalled())};
        }
        if (Clock::now() >= deadline_) {
            throw SnapFailure{
                1, arrived == 0
                       ? QStringLiteral("camera \"%1\" timed out: no picture within %2 s")
                             .arg(camera, Seconds(options_.timeout))
                       : QStringLiteral("camera \"%1\" timed out: %2 of %3 frames within %4 s")
                             .arg(camera)
                             .arg(arrived)
                             .arg(needed)
                             .arg(Seconds(options_.timeout))};
        }
        frames.WaitForFramesRendered(needed, kPollInterval);
    }
}

HeadlessSnap::ImageBuffer HeadlessSnap::MakeImageBuffer(FilgraphManager& graph) const {
    // As the preview's Snap: a buffer of 4 bytes a pixel plus 160 bytes, sized from the
    // video's dimensions. The image is written over it, so it is not cleared first.
    const int32_t width = graph.VideoWidth();
    const int32_t height = graph.VideoHeight();
    const int32_t count = checked::Add(checked::Mul(width, height, kSource), 40, kSource);
    ImageBuffer image;
    image.size = checked::Mul(4, count, kSource);
    image.elements = static_cast<size_t>(count);
    // The process ends after this one picture: its memory is all fresh.
    image.memory = DibMemory::Allocate(image.elements, false, DibMemory::Pages::Huge);
    if (!image.memory)
        throw RaisedError::FromHResult(hr::E_OUTOFMEMORY, kSource,
                                       QStringLiteral("No memory for the picture."));
    return image;
}

PicturePtr HeadlessSnap::Grab(FilgraphManager& graph, ImageBuffer image) const {
    // Filled with a packed DIB of the frame on show and made into a picture.
    graph.GetCurrentImage(image.size, image.memory.get());
    // The picture keeps the buffer's rows rather than a copy of them.
    PicturePtr picture = DSDib2Pic::DibToPicture(image.memory, image.elements);
    if (!picture)
        throw RaisedError::FromHResult(hr::E_FAIL, kSource,
                                       QStringLiteral("The frame gave no picture."));
    return picture;
}

void HeadlessSnap::Save(const PicturePtr& picture) const {
    GPP2J writer;
    if (!options_.ToStandardOutput()) {
        if (!writer.JpegSaveFromPicture(picture, options_.quality, options_.file, 0, 0)) {
            const QString reason = writer.LastError();
            throw SnapFailure{
                1, QStringLiteral("cannot save \"%1\": %2")
                       .arg(options_.file,
                            reason.isEmpty() ? QStringLiteral("the JPEG writer failed") : reason)};
        }
        return;
    }
    // Standard output gets the JPEG only once it is whole.
    QByteArray bytes;
    if (!writer.JpegFromPicture(picture, options_.quality, 0, 0, bytes))
        throw SnapFailure{1, QStringLiteral("cannot make the JPEG: %1").arg(writer.LastError())};
    std::signal(SIGPIPE, SIG_IGN);  // a closed pipe is reported, not a silent death
    int error = 0;
    if (!SafeSave::WriteAll(STDOUT_FILENO, bytes, error))
        throw SnapFailure{
            1, QStringLiteral("cannot write to standard output: %1").arg(SystemReason(error))};
}

void HeadlessSnap::Warn(const QString& message) const {
    const QByteArray bytes =
        (QStringLiteral("quensel: ") + message + QLatin1Char('\n')).toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), errors_);
    std::fflush(errors_);
}

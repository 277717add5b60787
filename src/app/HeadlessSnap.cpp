#include "HeadlessSnap.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "CameraList.h"
#include "SettingsFile.h"
#include "common/CheckedMath.h"
#include "common/RaisedError.h"
#include "common/SafeSave.h"
#include "imaging/DSDib2Pic.h"
#include "imaging/GPP2J.h"
#include "preview/gst/GstCaptureFilter.h"
#include "preview/gst/GstFilgraphManager.h"
#include "preview/gst/GstMediaServices.h"
#include "preview/v4l2/DeviceFailureReason.h"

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
    if (options_.ToStandardOutput() && ::isatty(STDOUT_FILENO)) {
        Warn(
            QStringLiteral("standard output is a terminal; send it to a file or a pipe "
                           "(quensel --snap - > shot.jpg)"));
        return 2;
    }
    return options_.every ? RunSeries() : RunOnce();
}

namespace {

// The failure of a camera as one line.
QString CameraFailure(const QString& camera, const RaisedError& error) {
    const QString reason = error.Description().isEmpty()
                               ? QStringLiteral("error %1").arg(error.NumberText())
                               : error.Description();
    return QStringLiteral("camera \"%1\" failed: %2").arg(camera, reason);
}

// The signals of a series, taken by the run rather than acting on the process: SIGINT
// and SIGTERM end it after the picture being saved, SIGUSR1 takes one at once. They are
// blocked before any streaming thread starts, so that none of them gets them, and stay
// blocked while the run waits for them on a signalfd.
class SeriesSignals {
  public:
    SeriesSignals() {
        sigemptyset(&set_);
        for (int signal : {SIGINT, SIGTERM, SIGUSR1}) sigaddset(&set_, signal);
        pthread_sigmask(SIG_BLOCK, &set_, &old_);
        fd_ = ::signalfd(-1, &set_, SFD_CLOEXEC);
    }
    ~SeriesSignals() {
        if (fd_ >= 0) ::close(fd_);
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    SeriesSignals(const SeriesSignals&) = delete;
    SeriesSignals& operator=(const SeriesSignals&) = delete;

    // Waits up to `wait` for one; gives it, or 0.
    int Wait(std::chrono::milliseconds wait) const {
        if (fd_ < 0) {  // no signalfd: a plain wait, the signals still blocked
            timespec timeout{static_cast<time_t>(wait.count() / 1000),
                             static_cast<long>(wait.count() % 1000) * 1000000L};
            const int signal = sigtimedwait(&set_, nullptr, &timeout);
            return signal > 0 ? signal : 0;
        }
        pollfd fd{fd_, POLLIN, 0};
        const int ready = ::poll(&fd, 1, static_cast<int>(std::max<long long>(0, wait.count())));
        if (ready <= 0) return 0;
        signalfd_siginfo info{};
        if (::read(fd_, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) return 0;
        return static_cast<int>(info.ssi_signo);
    }

  private:
    sigset_t set_{};
    sigset_t old_{};
    int fd_ = -1;
};

}  // namespace

HeadlessSnap::Camera HeadlessSnap::Start(std::optional<uint64_t> stopAfter) {
    Camera camera;
    CameraChoice choice = ChooseCamera();
    camera.name = choice.name;
    try {
        camera.graph = media_->CreateFilgraphManager();
        Build(*camera.graph, choice);
        camera.name = choice.name;
        camera.frames = dynamic_cast<GstFilgraphManager*>(camera.graph.get());
        if (!camera.frames) throw RaisedError::FromHResult(hr::E_NOINTERFACE, kSource);
        if (stopAfter) camera.frames->StopAfterFrames(*stopAfter);
        camera.graph->Run();
    } catch (const RaisedError& error) {
        throw SnapFailure{1, CameraFailure(camera.name, error)};
    }
    return camera;
}

int HeadlessSnap::RunOnce() {
    deadline_ = Clock::now() + options_.timeout;
    try {
        PicturePtr picture;
        const bool fixed = options_.average == 1 && !Settles();
        // One frame after a fixed count: the camera delivers no frame after it, and the
        // frame on show is the one kept.
        Camera camera =
            Start(fixed ? std::optional<uint64_t>(static_cast<uint64_t>(options_.skip) + 1)
                        : std::nullopt);
        try {
            if (fixed) {
                // While the camera starts: the picture's buffer and its conversion.
                ImageBuffer image = MakeImageBuffer(*camera.graph);
                camera.frames->PrepareCurrentImage();
                WaitForFrames(camera, static_cast<uint64_t>(options_.skip) + 1);
                picture = Grab(*camera.graph, std::move(image));
            } else if (Settles()) {
                camera.frames->PrepareCurrentImage();
                uint64_t frames = 0;
                GstSamplePtr settled = WaitSettled(camera, frames);
                picture = options_.average == 1 ? PictureOf(camera, settled.get())
                                                : TakeNext(camera, frames);
            } else {
                camera.frames->PrepareCurrentImage();
                WaitForFrames(camera, static_cast<uint64_t>(options_.skip));
                picture = TakeNext(camera, static_cast<uint64_t>(options_.skip));
            }
            camera.graph->Stop();
        } catch (const RaisedError& error) {
            throw SnapFailure{1, CameraFailure(camera.name, error)};
        }
        Save(picture, FileNameAt(WallClock::now()));
        return 0;
    } catch (const SnapFailure& failure) {
        Warn(failure.message);
        return failure.exitCode;
    } catch (const RaisedError& error) {
        Warn(CameraFailure(options_.camera, error));
        return 1;
    }
}

int HeadlessSnap::RunSeries() {
    const SeriesSignals signals;
    const auto every = std::chrono::duration_cast<WallClock::duration>(*options_.every);
    const bool keepOpen = *options_.every <= SnapOptions::kKeepOpenUpTo;
    // How often a running camera is looked at while waiting for a picture's time.
    constexpr std::chrono::milliseconds kLook{20};
    // The first time on the clock at or after `t`.
    const auto boundaryFrom = [&](WallClock::time_point t) {
        const auto since = t.time_since_epoch();
        const auto periods = (since + every - WallClock::duration(1)) / every;
        return WallClock::time_point(periods * every);
    };
    int taken = 0;
    std::optional<Camera> camera;
    std::optional<WallClock::time_point> next;
    bool takeNow = false;  // SIGUSR1 came: a picture at once
    try {
        while (!options_.count || taken < *options_.count) {
            // The camera starts for the first picture, and again before each when it is
            // stopped between them; it is ready once its first frames have passed.
            const auto startCamera = [&] {
                deadline_ = Clock::now() + options_.timeout;
                camera = Start(std::nullopt);
                camera->frames->PrepareCurrentImage();
                uint64_t frames = 0;
                if (Settles()) {
                    WaitSettled(*camera, frames);
                } else {
                    WaitForFrames(*camera, static_cast<uint64_t>(options_.skip) + 1);
                }
            };
            if (!next) {
                if (keepOpen) startCamera();
                next = boundaryFrom(WallClock::now());
            }
            // Waits for the picture's time, a signal, or the time to start the camera.
            WallClock::time_point when = takeNow ? WallClock::now() : *next;
            const bool now = takeNow;
            takeNow = false;
            while (!now) {
                const auto left = *next - WallClock::now();
                if (left <= WallClock::duration::zero()) break;
                if (!camera && left <= SnapOptions::kStartAhead) {
                    startCamera();
                    continue;
                }
                auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(left) +
                            std::chrono::milliseconds(1);
                if (!camera)
                    wait -= std::chrono::duration_cast<std::chrono::milliseconds>(
                        SnapOptions::kStartAhead);
                // A running camera is watched for failures meanwhile.
                if (camera) {
                    wait = std::min(wait, kLook);
                    int32_t state = 0;
                    camera->graph->GetState(0, state);
                }
                const int signal = signals.Wait(wait);
                if (signal == SIGINT || signal == SIGTERM) return 0;
                if (signal == SIGUSR1) {
                    when = WallClock::now();
                    takeNow = true;
                    break;
                }
            }
            if (!camera) startCamera();
            deadline_ = Clock::now() + options_.timeout;
            const PicturePtr picture = TakeNext(*camera, camera->frames->FramesRendered());
            if (!keepOpen) {
                camera->graph->Stop();
                camera.reset();
            }
            Save(picture, FileNameAt(when));
            ++taken;
            if (takeNow) {
                takeNow = false;  // the picture of the signal: its time is still to come
            } else if (!now) {
                // A time missed while the picture was taken is left out.
                *next += every;
                while (*next + every <= WallClock::now()) *next += every;
            }
            // A signal that came while the picture was taken.
            const int signal = signals.Wait(std::chrono::milliseconds(0));
            if (signal == SIGINT || signal == SIGTERM) return 0;
            if (signal == SIGUSR1) takeNow = true;
        }
        return 0;
    } catch (const SnapFailure& failure) {
        Warn(failure.message);
        return failure.exitCode;
    } catch (const RaisedError& error) {
        Warn(CameraFailure(camera ? camera->name : options_.camera, error));
        return 1;
    }
}

PicturePtr HeadlessSnap::TakeNext(const Camera& camera, uint64_t after) {
    try {
        GstSamplePtr sample;
        if (options_.average == 1) {
            WaitForFrames(camera, after + 1);
            sample = camera.frames->LatestSample();
        } else {
            // Each frame is added as it arrives, straight from the camera's memory.
            average_.Reset();
            uint64_t seen = after;
            while (average_.Count() < options_.average) {
                WaitForFrames(camera, seen + 1);
                seen = camera.frames->FramesRendered();
                GstSamplePtr frame = camera.frames->LatestSample();
                if (!average_.Add(frame.get()))
                    throw SnapFailure{
                        1, QStringLiteral("camera \"%1\": its frames cannot be averaged (a "
                                          "format of more than 8 bits a component)")
                               .arg(camera.name)};
            }
            sample = average_.Mean();
        }
        return PictureOf(camera, sample.get());
    } catch (const RaisedError& error) {
        throw SnapFailure{1, CameraFailure(camera.name, error)};
    }
}

PicturePtr HeadlessSnap::PictureOf(const Camera& camera, GstSample* sample) const {
    if (!sample)
        throw RaisedError::FromHResult(hr::E_FAIL, kSource,
                                       QStringLiteral("No frame has arrived."));
    ImageBuffer image = MakeImageBuffer(*camera.graph);
    camera.frames->GetImageOfSample(sample, image.size, image.memory.get());
    PicturePtr picture = DSDib2Pic::DibToPicture(image.memory, image.elements);
    if (!picture)
        throw RaisedError::FromHResult(hr::E_FAIL, kSource,
                                       QStringLiteral("The frame gave no picture."));
    return picture;
}

GstSamplePtr HeadlessSnap::WaitSettled(const Camera& camera, uint64_t& frames) {
    settle_.Reset();
    const Clock::time_point limit = Clock::now() + ExposureSettle::kLimit;
    GstSamplePtr latest;
    for (;;) {
        WaitForFrames(camera, frames + 1);
        frames = camera.frames->FramesRendered();
        latest = camera.frames->LatestSample();
        const std::optional<ExposureSettle::Levels> levels = settle_.Measure(latest.get());
        // A frame that cannot be measured is taken as it is.
        if (!levels || settle_.Add(*levels)) return latest;
        if (Clock::now() >= limit) {
            Warn(QStringLiteral("camera \"%1\": the picture did not settle within %2 s; "
                                "taking the latest frame")
                     .arg(camera.name, Seconds(ExposureSettle::kLimit)));
            return latest;
        }
    }
}

QString HeadlessSnap::FileNameAt(WallClock::time_point when) const {
    if (options_.ToStandardOutput() || !options_.file.contains(QLatin1Char('%')))
        return options_.file;
    const std::time_t time = WallClock::to_time_t(when);
    std::tm local{};
    localtime_r(&time, &local);
    const QByteArray pattern = options_.file.toLocal8Bit();
    std::vector<char> name(4096);
    const std::size_t length = std::strftime(name.data(), name.size(), pattern.constData(), &local);
    if (length == 0)
        throw SnapFailure{1, QStringLiteral("cannot save \"%1\": the name is empty or too long "
                                            "once its time fields are filled in")
                                 .arg(options_.file)};
    return QString::fromLocal8Bit(name.data(), static_cast<qsizetype>(length));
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

void HeadlessSnap::WaitForFrames(const Camera& camera, uint64_t needed) const {
    uint64_t seen = camera.frames->FramesRendered();
    Clock::time_point lastFrame = Clock::now();
    for (;;) {
        int32_t state = 0;
        camera.graph->GetState(0, state);  // raises when the camera has failed
        const uint64_t arrived = camera.frames->FramesRendered();
        if (arrived >= needed) return;
        // A camera that started and then sends nothing more is stalled, as the window's
        // watchdog would say.
        if (arrived != seen) {
            seen = arrived;
            lastFrame = Clock::now();
        } else if (arrived > 0 && Clock::now() - lastFrame >= GstFilgraphManager::kStallTimeout) {
            throw SnapFailure{1, QStringLiteral("camera \"%1\" failed: %2")
                                     .arg(camera.name, camera.frames->StallReason())};
        }
        if (Clock::now() >= deadline_) {
            throw SnapFailure{
                1, arrived == 0
                       ? QStringLiteral("camera \"%1\" timed out: no picture within %2 s")
                             .arg(camera.name, Seconds(options_.timeout))
                       : QStringLiteral("camera \"%1\" timed out: %2 of %3 frames within %4 s")
                             .arg(camera.name)
                             .arg(arrived)
                             .arg(needed)
                             .arg(Seconds(options_.timeout))};
        }
        camera.frames->WaitForFramesRendered(needed, kPollInterval);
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

void HeadlessSnap::Save(const PicturePtr& picture, const QString& file) {
    if (!writer_) writer_ = std::make_unique<GPP2J>();
    GPP2J& writer = *writer_;
    if (!options_.ToStandardOutput()) {
        const bool saved = options_.format == SnapOptions::Format::Png
                               ? writer.PngSaveFromPicture(picture, file)
                               : writer.JpegSaveFromPicture(picture, options_.quality, file, 0, 0);
        if (!saved) {
            const QString reason = writer.LastError();
            throw SnapFailure{
                1, QStringLiteral("cannot save \"%1\": %2")
                       .arg(file, reason.isEmpty() ? QStringLiteral("the picture writer failed")
                                                   : reason)};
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

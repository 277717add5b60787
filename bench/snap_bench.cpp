// The whole Snap of a running 1920x1080 YUY2 camera (image request, packed DIB, picture)
// against one YUY2 -> BGRx conversion of the same frame into memory that is already
// there; and "Snap+Save" (Snap, then the JPEG writer at quality 70) against that
// conversion, tjCompress2 at the same quality and a write of the file with fdatasync.
// Every save of the program replaces its file whole (a new file, synced, renamed over
// the old one, its folder synced), which that write does not; so "Snap+Save" is also
// set against the same reference ending in such a replace, made with plain calls.
// "Take photo" (Snap, the picture drawn into the snapshot area, the JPEG writer at
// quality 70 into a new file named by the time, never replacing one) is set against the
// conversion, tjCompress2 and the durable write of a new file: made, written, synced and
// its folder synced.
//
// Both sides run in this process on the same frame. They are measured twice: with the
// camera running at 30 fps (as a user snaps it: the preview converts every frame on the
// streaming thread meanwhile, and each Snap takes the newest frame), and with the camera
// paused after its first frame, so that nothing else streams. Each round runs both sides,
// in turns first and second; the figures are the medians of the per-round ratios, in CPU
// time of this thread and in wall time.
//
// Usage: snap_bench [rounds]   (default 30)

#include <fcntl.h>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QPainter>
#include <QTemporaryDir>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

#include "ReferenceFiles.h"
#include "app/PhotoTaker.h"
#include "app/PictureBox.h"
#include "imaging/GPP2J.h"
#include "imaging/Picture.h"
#include "imaging/PictureDrawing.h"
#include "preview/DSPreview.h"
#include "preview/PropertyBag.h"
#include "preview/gst/GstHandles.h"
#include "preview/gst/GstMediaServices.h"
#include "preview/widgets/WidgetMediaWindows.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kQuality = 70;

struct Cost {
    double cpu = 0;   // this thread, seconds
    double wall = 0;  // seconds
};

double Clock(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

Cost Time(const std::function<bool()>& work, bool& ok) {
    const double cpu0 = Clock(CLOCK_THREAD_CPUTIME_ID);
    const double wall0 = Clock(CLOCK_MONOTONIC);
    ok = work() && ok;
    return Cost{Clock(CLOCK_THREAD_CPUTIME_ID) - cpu0, Clock(CLOCK_MONOTONIC) - wall0};
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// One frame of the same picture the camera shows, from a pipeline of its own.
GstSamplePtr ReferenceFrame() {
    const QByteArray description =
        QStringLiteral(
            "videotestsrc num-buffers=1 pattern=smpte ! "
            "video/x-raw,format=YUY2,width=%1,height=%2,framerate=30/1 ! appsink name=sink")
            .arg(kWidth)
            .arg(kHeight)
            .toUtf8();
    GError* error = nullptr;
    GstElementPtr pipeline = RefObject(gst_parse_launch(description.constData(), &error));
    GErrorPtr errorOwner(error);
    if (!pipeline) return nullptr;
    GstElementPtr sink(gst_bin_get_by_name(GST_BIN(pipeline.get()), "sink"));
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    GstSamplePtr sample(gst_app_sink_try_pull_sample(GST_APP_SINK(sink.get()), 10 * GST_SECOND));
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    return sample;
}

// The reference: one conversion of `sample` to top-down BGRx in kept memory.
class Conversion {
  public:
    explicit Conversion(GstSample* sample) : sample_(sample) {
        gst_video_info_from_caps(&in_, gst_sample_get_caps(sample));
        gst_video_info_set_format(&out_, GST_VIDEO_FORMAT_BGRx, kWidth, kHeight);
        GST_VIDEO_INFO_FPS_N(&out_) = GST_VIDEO_INFO_FPS_N(&in_);
        GST_VIDEO_INFO_FPS_D(&out_) = GST_VIDEO_INFO_FPS_D(&in_);
        GstStructure* config =
            gst_structure_new("config", GST_VIDEO_CONVERTER_OPT_DITHER_METHOD,
                              GST_TYPE_VIDEO_DITHER_METHOD, GST_VIDEO_DITHER_NONE, nullptr);
        converter_ = gst_video_converter_new(&in_, &out_, config);
        pixels_.resize(static_cast<size_t>(out_.size));
        Run();  // the memory is there before the first round
    }
    ~Conversion() { gst_video_converter_free(converter_); }
    Conversion(const Conversion&) = delete;
    Conversion& operator=(const Conversion&) = delete;

    bool Run() {
        GstVideoFrame from;
        GstVideoFrame to;
        if (!gst_video_frame_map(&from, &in_, gst_sample_get_buffer(sample_), GST_MAP_READ))
            return false;
        // The destination is plain memory, described as a one-plane frame.
        std::memset(&to, 0, sizeof to);
        to.info = out_;
        to.data[0] = pixels_.data();
        gst_video_converter_frame(converter_, &from, &to);
        gst_video_frame_unmap(&from);
        return true;
    }
    const unsigned char* Pixels() const { return pixels_.data(); }

  private:
    GstSample* sample_;
    GstVideoInfo in_{};
    GstVideoInfo out_{};
    GstVideoConverter* converter_ = nullptr;
    std::vector<unsigned char> pixels_;
};

struct Figures {
    std::vector<double> cpuRatio, wallRatio, oursCpu, refCpu, oursWall, refWall;
    void Add(const Cost& ours, const Cost& ref) {
        cpuRatio.push_back(ours.cpu / ref.cpu);
        wallRatio.push_back(ours.wall / ref.wall);
        oursCpu.push_back(ours.cpu);
        refCpu.push_back(ref.cpu);
        oursWall.push_back(ours.wall);
        refWall.push_back(ref.wall);
    }
    void Print(const char* ours, const char* ref, double goal) const {
        std::printf("  %-12s CPU %8.2f ms  wall %8.2f ms\n", ours, Median(oursCpu) * 1e3,
                    Median(oursWall) * 1e3);
        std::printf("  %-12s CPU %8.2f ms  wall %8.2f ms\n", ref, Median(refCpu) * 1e3,
                    Median(refWall) * 1e3);
        std::printf("  ratio (median of per-round ratios): CPU %.3f, wall %.3f (goal <= %.2f)\n",
                    Median(cpuRatio), Median(wallRatio), goal);
    }
};

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    GstMediaServices::InitGStreamer();
    const int rounds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 30;

    GstSamplePtr frame = ReferenceFrame();
    if (!frame) {
        std::fprintf(stderr, "snap_bench: no reference frame\n");
        return 1;
    }
    Conversion conversion(frame.get());

    TestCameraSpec camera;
    camera.name = QStringLiteral("Bench Camera");
    camera.width = kWidth;
    camera.height = kHeight;
    camera.pattern = QStringLiteral("smpte");
    auto services = std::make_shared<GstMediaServices>(std::vector<TestCameraSpec>{camera},
                                                       std::make_shared<WidgetMediaWindows>());
    QWidget host;
    host.resize(680, 300);
    auto* control = new DSPreview(services, &host);  // owned by `host`
    control->setGeometry(0, 0, 322, 260);
    // The snapshot area beside it, as the main window places them.
    auto* snapshot = new PictureBox(&host);  // owned by `host`
    snapshot->setGeometry(340, 0, 322, 260);
    control->ReadProperties(PropertyBag());
    host.show();
    if (!control->StartCamera(camera.name) || !control->Snap()) {
        std::fprintf(stderr, "snap_bench: the camera gives no picture (error %d)\n",
                     static_cast<int>(control->Error));
        return 1;
    }

    QTemporaryDir dir;
    const QString ourFile = dir.filePath(QStringLiteral("snap.jpg"));
    const QByteArray refFile = dir.filePath(QStringLiteral("reference.jpg")).toLocal8Bit();
    GPP2J writer;
    tjhandle tj = tjInitCompress();
    std::vector<unsigned char> jpeg(tjBufSize(kWidth, kHeight, TJSAMP_420));

    auto snap = [&] { return control->Snap() != nullptr; };
    auto snapSave = [&] {
        PicturePtr picture = control->Snap();
        return picture && writer.JpegSaveFromPicture(picture, kQuality, ourFile, 0, 0);
    };
    // Each photo is named by a time of its own, as photos a second or more apart are.
    const QDateTime named = QDateTime::currentDateTime();
    int photos = 0;
    auto takePhoto = [&] {
        PicturePtr picture = control->Snap();
        if (!picture) return false;
        snapshot->Draw([&](QPainter& painter, const QRectF& inner) {
            PictureDrawing::Render(*picture, painter, inner);
        });
        QString path;
        return writer.JpegSaveNumbered(picture, PhotoTaker::kJpegQuality, dir.path(),
                                       PhotoTaker::StemAt(named.addSecs(++photos)), path);
    };
    auto convert = [&] { return conversion.Run(); };
    // One conversion and tjCompress2 into `jpeg`: the JPEG's size, 0 when either failed.
    auto convertEncode = [&]() -> unsigned long {
        if (!conversion.Run()) return 0;
        unsigned char* out = jpeg.data();
        unsigned long size = jpeg.size();
        if (tjCompress2(tj, conversion.Pixels(), kWidth, kWidth * 4, kHeight, TJPF_BGRX, &out,
                        &size, TJSAMP_420, kQuality, TJFLAG_NOREALLOC) != 0)
            return 0;
        return size;
    };
    auto convertSave = [&] {
        const unsigned long size = convertEncode();
        return size > 0 && bench::WriteSynced(refFile.constData(), jpeg.data(), size, ::fdatasync);
    };
    const QByteArray dirName = dir.path().toLocal8Bit();
    const QByteArray replacedFile = dir.filePath(QStringLiteral("replaced.jpg")).toLocal8Bit();
    const QByteArray replacingFile = replacedFile + ".new";
    auto convertReplace = [&] {
        const unsigned long size = convertEncode();
        return size > 0 &&
               bench::WriteSynced(replacingFile.constData(), jpeg.data(), size, ::fsync) &&
               ::rename(replacingFile.constData(), replacedFile.constData()) == 0 &&
               bench::SyncFolder(dirName.constData());
    };

    bool ok = true;
    // Ours and the reference take turns at going first, round by round.
    int created = 0;
    auto convertCreate = [&] {
        const unsigned long size = convertEncode();
        if (size == 0) return false;
        const QByteArray name =
            dir.filePath(QStringLiteral("reference %1.jpg").arg(++created)).toLocal8Bit();
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) return false;
        bool written = ::write(fd, jpeg.data(), size) == static_cast<ssize_t>(size);
        written = ::fsync(fd) == 0 && written;
        written = ::close(fd) == 0 && written;
        return written && bench::SyncFolder(dirName.constData());
    };

    auto inTurn = [&](Figures& figures, const std::function<bool()>& oursWork,
                      const std::function<bool()>& refWork, bool oursFirst) {
        Cost ours, ref;
        if (oursFirst) {
            ours = Time(oursWork, ok);
            ref = Time(refWork, ok);
        } else {
            ref = Time(refWork, ok);
            ours = Time(oursWork, ok);
        }
        figures.Add(ours, ref);
    };
    struct Run {
        Figures snap, save, replace, photo;
    };
    auto measure = [&](Run& run) {
        ok = snap() && snapSave() && convertSave() && convertReplace() && takePhoto() &&
             convertCreate() && ok;  // warm up
        for (int i = 0; i < rounds; ++i) {
            inTurn(run.snap, snap, convert, i % 2 == 0);
            inTurn(run.save, snapSave, convertSave, i % 2 == 0);
            inTurn(run.replace, snapSave, convertReplace, i % 2 == 0);
            inTurn(run.photo, takePhoto, convertCreate, i % 2 == 0);
        }
    };
    Run running, paused;
    measure(running);
    control->PauseCamera();
    measure(paused);
    tjDestroy(tj);
    control->StopCamera();
    if (!ok) {
        std::fprintf(stderr, "snap_bench: a round failed\n");
        return 1;
    }

    std::printf("snap_bench: %dx%d YUY2 at 30 fps, %d rounds; camera running (paused beside)\n",
                kWidth, kHeight, rounds);
    // Each line's figures with the camera running, then paused.
    auto print = [&](const char* heading, Figures Run::*line, const char* measured,
                     const char* reference, double goal) {
        std::printf("%s", heading);
        (running.*line).Print(measured, reference, goal);
        std::printf(" paused:\n");
        (paused.*line).Print(measured, reference, goal);
    };
    print("Snap against one YUY2 -> BGRx conversion:\n", &Run::snap, "Snap", "conversion", 1.3);
    print("Snap+Save against conversion + tjCompress2 + write + fdatasync:\n", &Run::save,
          "Snap+Save", "reference", 1.2);
    print(
        "Snap+Save against the same reference replacing its file as the program does\n"
        "(new file, fsync, rename over the old one, fsync of the folder):\n",
        &Run::replace, "Snap+Save", "reference", 1.2);
    print(
        "\"Take photo\" (Snap, drawn into the snapshot area, a new numbered file) against\n"
        "conversion + tjCompress2 + a new file written, fsync, fsync of the folder:\n",
        &Run::photo, "Take photo", "reference", 1.2);
    return 0;
}

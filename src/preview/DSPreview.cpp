#include "DSPreview.h"

#include <QLocale>
#include <QPainter>
#include <QResizeEvent>
#include <QStringList>
#include <QVariant>
#include <cfloat>
#include <cmath>
#include <limits>
#include <new>
#include <span>
#include <vector>

#include "BorderShape.h"
#include "OleColor.h"
#include "common/CheckedMath.h"
#include "common/RaisedError.h"
#include "common/Twips.h"
#include "imaging/DSDib2Pic.h"
#include "preview/media/IRecording.h"
#include "preview/media/ISettledPicture.h"

namespace {

const QString kSource = QStringLiteral("DSPreview");
const QString kBackColor = QStringLiteral("BackColor");
const QString kBorderStyle = QStringLiteral("BorderStyle");
constexpr int32_t kDefaultBackColor = static_cast<int32_t>(OleColor::kButtonFace);
constexpr int32_t kDefaultBorderStyle = 1;

// What StartCamera appends to the camera's name, and the connections it asks for.
const QString kFilterListTail = QStringLiteral("~Capture|AVI Decompressor|Video Renderer");
const QString kConnectionList = QStringLiteral("Capture~XForm In|XForm Out~VMR Input0");

// Window style bits cleared on the video window: with a border the thin frame stays,
// without one it goes as well.
constexpr uint32_t kStyleMaskWithBorder = 0xFFB3FFFFu;
constexpr uint32_t kStyleMaskWithoutBorder = 0xFF33FFFFu;

RaisedError InvalidPropertyValue() {
    return RaisedError(380, kSource, QStringLiteral("Invalid property value"));
}

// Names in graph descriptions are compared in upper case, by the user's locale.
QString UpperCase(const QString& text) {
    return QLocale::system().toUpper(text);
}

int16_t ToCode(qsizetype value) {
    if (value > std::numeric_limits<int16_t>::max()) {
        throw RaisedError::Platform(RaisedError::kOverflow, kSource);
    }
    return static_cast<int16_t>(value);
}

// A 64-bit value passed on as a 32-bit float.
float ToSingle(double value) {
    if (!std::isfinite(value) || std::fabs(value) > FLT_MAX) {
        throw RaisedError::Platform(RaisedError::kOverflow, kSource);
    }
    return static_cast<float>(value);
}

// Rounded to the nearest whole number, halves to even.
int32_t RoundToLong(double value) {
    const double rounded = std::nearbyint(value);
    if (!(rounded >= std::numeric_limits<int32_t>::min() &&
          rounded <= std::numeric_limits<int32_t>::max())) {
        throw RaisedError::Platform(RaisedError::kOverflow, kSource);
    }
    return static_cast<int32_t>(rounded);
}

// A stored value as a 32-bit integer. With `unsignedToo`, values from 2^31 to 2^32 - 1
// are taken as the 32-bit pattern they stand for (OLE colours are unsigned).
int32_t ToLong(const QVariant& value, bool unsignedToo) {
    // A stored fraction is rounded here, halves to even: QVariant's own conversion to
    // an integer would round halves away from zero.
    const int type = value.typeId();
    if (type == QMetaType::Double || type == QMetaType::Float) return RoundToLong(value.toDouble());
    bool ok = false;
    const qlonglong number = value.toLongLong(&ok);
    if (!ok) {
        bool okDouble = false;
        const double d = value.toDouble(&okDouble);
        if (!okDouble) throw RaisedError(13, kSource, QStringLiteral("Type mismatch"));
        return RoundToLong(d);
    }
    if (number >= std::numeric_limits<int32_t>::min() &&
        number <= std::numeric_limits<int32_t>::max()) {
        return static_cast<int32_t>(number);
    }
    if (unsignedToo && number > 0 && number <= std::numeric_limits<uint32_t>::max()) {
        return static_cast<int32_t>(static_cast<uint32_t>(number));
    }
    throw RaisedError::Platform(RaisedError::kOverflow, kSource);
}

// The first pin of `filter` whose upper-cased name is `name`; an empty name names none.
PinInfoPtr FindPin(IFilterInfo& filter, const QString& name) {
    if (name.isEmpty()) return nullptr;
    for (const PinInfoPtr& pin : filter.Pins()) {
        if (!pin) throw RaisedError::FromHResult(hr::E_POINTER, kSource);
        if (UpperCase(pin->Name()) == name) return pin;
    }
    return nullptr;
}

}  // namespace

DSPreview::DSPreview(MediaServicesPtr services, QWidget* parent)
    : QWidget(parent),
      services_(std::move(services)),
      backColor_(OleColor::kButtonFace),
      shpBorder(new BorderShape(this)) {
    shpBorder->setObjectName(QStringLiteral("shpBorder"));
    shpBorder->hide();
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(RoundToLong(kDesignWidth / ContainerUnitsPerPixelX()),
           RoundToLong(kDesignHeight / ContainerUnitsPerPixelY()));
    UserControlResize();
}

DSPreview::~DSPreview() {
    try {
        StopCamera();
    } catch (const std::exception& e) {
        // A destructor cannot pass the error on: let go of the graph all the same.
        qWarning("DSPreview: stopping the camera failed: %s", e.what());
        ReleaseGraph();
    }
}

// ---- Properties ----

void DSPreview::SetBackColor(uint32_t color) {
    SetSurfaceColor(color);
    Q_EMIT PropertyChanged(kBackColor);
}

void DSPreview::SetSurfaceColor(uint32_t color) {
    if (!OleColor::IsValid(color)) throw InvalidPropertyValue();
    backColor_ = color;
    update();
}

void DSPreview::SetBorderStyle(int32_t value) {
    if (value < 0 || value > 1) {
        throw RaisedError::Platform(RaisedError::kInvalidArgument, kSource);
    }
    borderStyle_ = value;
    shpBorder->setVisible(value == 1);
    Q_EMIT PropertyChanged(kBorderStyle);
}

int32_t DSPreview::State() {
    if (!Graph) return State_Stopped;
    int32_t state = State_Stopped;
    Graph->GetState(0, state);
    return state;
}

// ---- Camera lifecycle ----

bool DSPreview::StartCamera(const QString& deviceName) {
    if (Graph) {
        Error = 500;
        return false;
    }
    bool shaped = false;
    try {
        if (!services_) throw RaisedError::FromHResult(hr::E_POINTER, kSource);
        FilgraphManagerPtr manager = services_->CreateFilgraphManager();
        if (!manager) throw RaisedError::FromHResult(hr::E_UNEXPECTED, kSource);
        Graph = manager;
        manager->SetMirrored(mirrored_);
        // The build raises ShowPinProps; whatever its handler does, the graph being
        // built stays alive until the build is over.
        const std::shared_ptr<IMediaControl> graph = Graph;
        const int16_t code = BuildGraph(*graph, deviceName + kFilterListTail, kConnectionList);
        Error = ToCode(checked::Add(code, 1, kSource));
        if (code != -1) {
            // The partial graph goes; so does a camera filter found in it.
            Graph.reset();
            captureFilter_.reset();
            return false;
        }
        RequireStillStarting(graph);

        BasicVideo = std::dynamic_pointer_cast<IBasicVideo2>(Graph);
        if (!BasicVideo) throw RaisedError::FromHResult(hr::E_NOINTERFACE, kSource);
        const int32_t videoWidth = BasicVideo->VideoWidth();
        const int32_t videoHeight = BasicVideo->VideoHeight();
        if (videoWidth == 0) {
            if (videoHeight == 0) throw RaisedError::Platform(RaisedError::kOverflow, kSource);
            throw RaisedError(11, kSource, QStringLiteral("Division by zero"));
        }
        const double ratio = static_cast<double>(videoHeight) / static_cast<double>(videoWidth);

        VideoWindow = std::dynamic_pointer_cast<IVideoWindow>(Graph);
        if (!VideoWindow) throw RaisedError::FromHResult(hr::E_NOINTERFACE, kSource);
        shaped = true;
        ApplyAspectRatio(ratio);
        // The host may have stopped the camera in its AspectChanged handler.
        RequireStillStarting(graph);
        shpBorder->hide();

        VideoWindow->SetFullScreenMode(false);
        VideoWindow->SetLeft(0);
        VideoWindow->SetTop(0);
        VideoWindow->SetWidth(RoundToLong(ScaleXToPixels(ScaleWidth())));
        const uint32_t mask = borderStyle_ == 1 ? kStyleMaskWithBorder : kStyleMaskWithoutBorder;
        VideoWindow->SetWindowStyle(
            static_cast<int32_t>(static_cast<uint32_t>(VideoWindow->WindowStyle()) & mask));
        VideoWindow->SetOwner(this);
        VideoWindow->SetVisible(true);

        ConnectDeviceFailed();
        Graph->Run();
        return true;
    } catch (...) {
        // Back to the no-camera state, so that another camera can be started at once.
        ReleaseGraph();
        try {
            if (shaped) SetHeight(SavedHeight);
            shpBorder->setVisible(borderStyle_ == 1);
        } catch (const RaisedError&) {
            // The error that ended the start is the one to report.
        }
        throw;
    }
}

void DSPreview::RequireStillStarting(const std::shared_ptr<IMediaControl>& graph) const {
    // Host code runs inside a start (ShowPinProps, AspectChanged); a camera stopped or
    // replaced there ends the start.
    if (Graph != graph) {
        throw RaisedError::FromHResult(hr::E_UNEXPECTED, kSource,
                                       QStringLiteral("The camera was stopped while starting"));
    }
}

std::shared_ptr<WindowFrames> DSPreview::SecondPictures() const {
    const auto* manager = dynamic_cast<const FilgraphManager*>(Graph.get());
    return manager && VideoWindow ? manager->SecondPictures() : nullptr;
}

void DSPreview::SetMirrored(bool mirrored) {
    mirrored_ = mirrored;
    if (auto* manager = dynamic_cast<FilgraphManager*>(Graph.get())) manager->SetMirrored(mirrored);
}

std::shared_ptr<IRecording> DSPreview::Recording() const {
    return std::dynamic_pointer_cast<IRecording>(Graph);
}

std::shared_ptr<ISettledPicture> DSPreview::SettledPicture() const {
    return std::dynamic_pointer_cast<ISettledPicture>(Graph);
}

std::shared_ptr<PictureOverlay> DSPreview::Overlay() const {
    const auto* manager = dynamic_cast<const FilgraphManager*>(Graph.get());
    return manager ? manager->Overlay() : nullptr;
}

void DSPreview::StopCamera() {
    if (!Graph) return;
    Graph->Stop();
    // A graph that reports failure, or never gets there, is torn down all the same.
    WaitForState(State_Stopped, 40);
    Error = 0;
    if (VideoWindow) {
        VideoWindow->SetVisible(false);
        VideoWindow->SetOwner(nullptr);
    }
    QObject::disconnect(deviceFailedConnection_);
    QObject::disconnect(recordingFailedConnection_);
    VideoWindow.reset();
    BasicVideo.reset();
    captureFilter_.reset();
    Graph.reset();
    SetHeight(SavedHeight);
    shpBorder->setVisible(borderStyle_ == 1);
}

bool DSPreview::PauseCamera() {
    if (!Graph) {
        Error = 200;
        return false;
    }
    Graph->Pause();
    if (!WaitForState(State_Paused, 16)) {
        Error = 300;
        return false;
    }
    return true;
}

bool DSPreview::ResumeCamera() {
    if (!Graph) {
        Error = 200;
        return false;
    }
    Graph->Run();
    if (!WaitForState(State_Running, 16)) {
        Error = 400;
        return false;
    }
    Error = 0;
    return true;
}

bool DSPreview::WaitForState(int32_t target, int32_t timeoutMs) {
    const std::shared_ptr<IMediaControl> graph = Graph;
    const auto deadline = std::chrono::steady_clock::now() + stateWaitLimit_;
    for (;;) {
        int32_t state = -1;
        HRESULT status = hr::S_OK;
        try {
            status = graph->GetState(timeoutMs, state);
        } catch (const RaisedError& e) {
            if (e.Number() == hr::E_FAIL) return false;
            throw;
        }
        if (status != hr::VFW_S_STATE_INTERMEDIATE && state == target) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
    }
}

void DSPreview::ReleaseGraph() {
    QObject::disconnect(deviceFailedConnection_);
    QObject::disconnect(recordingFailedConnection_);
    if (VideoWindow) {
        try {
            VideoWindow->SetVisible(false);
            VideoWindow->SetOwner(nullptr);
        } catch (const RaisedError&) {
            // The window goes with its graph in any case.
        }
    }
    VideoWindow.reset();
    BasicVideo.reset();
    captureFilter_.reset();
    Graph.reset();
}

void DSPreview::ConnectDeviceFailed() {
    auto* manager = dynamic_cast<FilgraphManager*>(Graph.get());
    if (!manager) return;
    // The graph holds itself while it signals, so the host may stop the camera (or let
    // go of this control) in its handler; nothing here runs after the handler.
    const std::weak_ptr<IMediaControl> weak = Graph;
    deviceFailedConnection_ = connect(
        manager, &FilgraphManager::DeviceFailed, this,
        [this, weak](HRESULT status, const QString& message) {
            if (!Graph || weak.lock() != Graph) return;  // a camera stopped since
            Q_EMIT DeviceFailed(status, message);
        },
        Qt::DirectConnection);
    recordingFailedConnection_ = connect(
        manager, &FilgraphManager::RecordingFailed, this,
        [this, weak](const RecordingResult& result, const QString& message) {
            if (!Graph || weak.lock() != Graph) return;
            Q_EMIT RecordingFailed(result, message);
        },
        Qt::DirectConnection);
}

// ---- Graph builder ----

int16_t DSPreview::BuildGraph(IMediaControl& graph, const QString& filterList,
                              const QString& connectionList) {
    const QStringList filterElements = UpperCase(filterList).split(QLatin1Char('|'));
    const QStringList connectionElements = UpperCase(connectionList).split(QLatin1Char('|'));
    std::vector<FilterInfoPtr> filters(static_cast<size_t>(filterElements.size()));

    // Filters: the first registered filter of each name (that has the pin, when the
    // element names one) is added to the graph.
    for (qsizetype k = 0; k < filterElements.size(); ++k) {
        const QStringList parts = filterElements[k].split(QLatin1Char('~'));
        const QString& filterName = parts[0];
        const bool needsPin = parts.size() > 1;
        const QString pinName = needsPin ? parts[1] : QString();
        bool found = false;
        if (!filterName.isEmpty()) {  // an empty element names no filter
            for (const RegFilterInfoPtr& registered : graph.RegFilterCollection()) {
                if (!registered) throw RaisedError::FromHResult(hr::E_POINTER, kSource);
                if (UpperCase(registered->Name()) != filterName) continue;
                FilterInfoPtr& slot = filters[static_cast<size_t>(k)];
                slot = registered->Filter();
                if (!slot) throw RaisedError::FromHResult(hr::E_POINTER, kSource);
                if (!needsPin) {
                    found = true;
                    break;
                }
                if (FindPin(*slot, pinName)) {
                    if (k == 0) captureFilter_ = filters[0];
                    found = true;
                    break;
                }
                // The instance without the pin stays in the graph, unconnected.
            }
        }
        if (!found) return ToCode(k);
    }

    // Connections: output pin of filter j to input pin of filter j + 1.
    const qsizetype filterCount = filterElements.size();
    for (qsizetype j = 0; j < connectionElements.size(); ++j) {
        const QStringList parts = connectionElements[j].split(QLatin1Char('~'));
        PinInfoPtr output;
        PinInfoPtr input;
        if (j < filterCount) output = FindPin(*filters[static_cast<size_t>(j)], parts[0]);
        if (j + 1 < filterCount && parts.size() > 1) {
            input = FindPin(*filters[static_cast<size_t>(j + 1)], parts[1]);
        }
        if (!output || !input) return ToCode(checked::Add(100, ToCode(j), kSource));
        output->Connect(*input);
        if (j == 0) {
            // The host may show the capture pin's pages here; connecting the pair
            // afresh makes a format chosen there take effect.
            Q_EMIT ShowPinProps(output);
            output->Disconnect();
            output->Connect(*input);
        }
    }
    return -1;
}

// ---- Aspect ratio and sizes ----

void DSPreview::ApplyAspectRatio(double ratio) {
    Ratio = ratio;
    const float outerWidth = Width();
    SetHeight(ToSingle(static_cast<double>(outerWidth) * Ratio));
    // The video window's height follows the inner width, as its width does.
    const float videoHeight = ToSingle(static_cast<double>(ScaleWidth()) * Ratio);
    VideoWindow->SetHeight(RoundToLong(ScaleYToPixels(videoHeight)));
    Q_EMIT AspectChanged(Ratio);
}

double DSPreview::ContainerUnitsPerPixelX() const {
    return containerScaleX_ > 0 ? containerScaleX_ : Twips::PerPixelX(this);
}

double DSPreview::ContainerUnitsPerPixelY() const {
    return containerScaleY_ > 0 ? containerScaleY_ : Twips::PerPixelY(this);
}

void DSPreview::SetContainerScale(double unitsPerPixelX, double unitsPerPixelY) {
    containerScaleX_ = std::isfinite(unitsPerPixelX) && unitsPerPixelX > 0 ? unitsPerPixelX : 0.0;
    containerScaleY_ = std::isfinite(unitsPerPixelY) && unitsPerPixelY > 0 ? unitsPerPixelY : 0.0;
}

float DSPreview::Width() const {
    return static_cast<float>(width() * ContainerUnitsPerPixelX());
}

float DSPreview::Height() const {
    return static_cast<float>(height() * ContainerUnitsPerPixelY());
}

void DSPreview::SetWidth(float width) {
    const double pixels = std::nearbyint(width / ContainerUnitsPerPixelX());
    if (!(pixels >= 0 && pixels <= QWIDGETSIZE_MAX)) throw InvalidPropertyValue();
    resize(static_cast<int>(pixels), height());
    UserControlResize();
}

void DSPreview::SetHeight(float height) {
    const double pixels = std::nearbyint(height / ContainerUnitsPerPixelY());
    if (!(pixels >= 0 && pixels <= QWIDGETSIZE_MAX)) throw InvalidPropertyValue();
    resize(width(), static_cast<int>(pixels));
    UserControlResize();
}

void DSPreview::SetScaleMode(int16_t mode) {
    switch (mode) {
        case vbTwips:
        case vbPoints:
        case vbPixels:
        case vbInches:
        case vbMillimeters:
        case vbCentimeters:
            scaleMode_ = mode;
            return;
        default:
            throw InvalidPropertyValue();
    }
}

double DSPreview::TwipsPerScaleUnitX() const {
    switch (scaleMode_) {
        case vbPoints:
            return 20.0;
        case vbPixels:
            return Twips::PerPixelX(this);
        case vbInches:
            return Twips::kPerInch;
        case vbMillimeters:
            return Twips::kPerInch / 25.4;
        case vbCentimeters:
            return Twips::kPerInch / 2.54;
        default:
            return 1.0;
    }
}

double DSPreview::TwipsPerScaleUnitY() const {
    return scaleMode_ == vbPixels ? Twips::PerPixelY(this) : TwipsPerScaleUnitX();
}

float DSPreview::ScaleWidth() const {
    if (scaleMode_ == vbPixels) return static_cast<float>(width());
    return static_cast<float>(width() * Twips::PerPixelX(this) / TwipsPerScaleUnitX());
}

float DSPreview::ScaleHeight() const {
    if (scaleMode_ == vbPixels) return static_cast<float>(height());
    return static_cast<float>(height() * Twips::PerPixelY(this) / TwipsPerScaleUnitY());
}

float DSPreview::ScaleXToPixels(float length) const {
    if (scaleMode_ == vbPixels) return length;
    return static_cast<float>(length * TwipsPerScaleUnitX() / Twips::PerPixelX(this));
}

float DSPreview::ScaleYToPixels(float length) const {
    if (scaleMode_ == vbPixels) return length;
    return static_cast<float>(length * TwipsPerScaleUnitY() / Twips::PerPixelY(this));
}

// ---- Life events ----

void DSPreview::InitProperties() {
    // A control placed anew keeps its height to come back to after a camera. It is read
    // before the setter notifies the host, whose handler may already start a camera.
    const float height = Height();
    SetBorderStyle(kDefaultBorderStyle);
    SavedHeight = height;
}

void DSPreview::ReadProperties(const PropertyBag& bag) {
    SetSurfaceColor(static_cast<uint32_t>(
        ToLong(bag.ReadProperty(kBackColor, kDefaultBackColor), /*unsignedToo=*/true)));
    // The height as the properties are read, taken before the setter notifies the host
    // (whose handler may already start a camera and reshape the control).
    const float height = Height();
    SetBorderStyle(ToLong(bag.ReadProperty(kBorderStyle, kDefaultBorderStyle), false));
    SavedHeight = height;
}

void DSPreview::WriteProperties(PropertyBag& bag) const {
    bag.WriteProperty(kBackColor, static_cast<int32_t>(backColor_), kDefaultBackColor);
    bag.WriteProperty(kBorderStyle, borderStyle_, kDefaultBorderStyle);
}

void DSPreview::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    UserControlResize();
}

void DSPreview::UserControlResize() {
    // shpBorder covers the inner area; the video window keeps its size.
    shpBorder->setGeometry(0, 0, RoundToLong(ScaleXToPixels(ScaleWidth())),
                           RoundToLong(ScaleYToPixels(ScaleHeight())));
}

void DSPreview::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), OleColor::Resolve(backColor_, palette()).value_or(Qt::black));
}

// ---- Snapshot ----

PicturePtr DSPreview::Snap() {
    if (!Graph) {
        Error = 200;
        return nullptr;
    }
    std::shared_ptr<IBasicVideo2> basicVideo = BasicVideo;
    if (!basicVideo) throw RaisedError::FromHResult(hr::E_NOINTERFACE, kSource);
    const int32_t videoWidth = basicVideo->VideoWidth();
    const int32_t videoHeight = basicVideo->VideoHeight();
    // 4 bytes a pixel plus 160 bytes, sized from the video's dimensions alone; both
    // counts are checked before anything is allocated or asked for.
    const int32_t count = checked::Add(checked::Mul(videoWidth, videoHeight, kSource), 40, kSource);
    int32_t size = checked::Mul(4, count, kSource);
    if (count <= 0) throw RaisedError::Platform(RaisedError::kSubscriptOutOfRange, kSource);
    // The renderer writes the image over it: the buffer is not cleared first. The
    // picture keeps it as its bitmap's memory when it can, so the pixels are not copied;
    // when the picture goes, its memory comes back for the next snapshot, whose pages
    // are then there already (a fresh 8 MB costs more to touch than to convert into).
    DibMemory::Buffer buffer = DibMemory::Allocate(static_cast<size_t>(count), snapMemory_);
    if (!buffer) throw RaisedError(7, kSource, QStringLiteral("Out of memory"));
    basicVideo->GetCurrentImage(size, buffer.get());
    basicVideo.reset();
    PicturePtr picture = DSDib2Pic::DibToPicture(buffer, static_cast<size_t>(count));
    if (!picture) Error = 600;
    return picture;
}

#include "VideoWindowWidget.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <cstring>

namespace {
Q_LOGGING_CATEGORY(lcVideoWindow, "quensel.video", QtWarningMsg)

// Pictures up to this many pixels are painted in turns into four places, larger ones into two.
constexpr int kSmallPicture = 640 * 480;

// Whether the surface's image stores the pictures' RGB32 pixels byte for byte as they
// are. An opaque surface's image is often premultiplied ARGB, which holds opaque pixels
// (alpha 0xff) unchanged.
bool HoldsRgb32(const QImage& surface) {
    return surface.format() == QImage::Format_RGB32 ||
           surface.format() == QImage::Format_ARGB32_Premultiplied;
}

// `size` in device pixels at `ratio`, rounded as Qt rounds a native window's size.
QSize Scaled(QSize size, qreal ratio) {
    return {qRound(size.width() * ratio), qRound(size.height() * ratio)};
}
}  // namespace

VideoWindowWidget::WakeCounter::WakeCounter() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

VideoWindowWidget::WakeCounter::~WakeCounter() {
    if (fd_ >= 0) ::close(fd_);
}

void VideoWindowWidget::WakeCounter::Add() const {
    const uint64_t one = 1;
    // Fails only when the counter is full, and then the window is woken anyway.
    [[maybe_unused]] const ssize_t written = ::write(fd_, &one, sizeof one);
}

void VideoWindowWidget::WakeCounter::Drain() const {
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t read = ::read(fd_, &count, sizeof count);
}

VideoWindowWidget::Surface::Surface(VideoWindowWidget& owner) : owner_(owner), store_(this) {
    setSurfaceType(QSurface::RasterSurface);
    setFlag(Qt::WindowTransparentForInput);
}

void VideoWindowWidget::Surface::exposeEvent(QExposeEvent*) {
    // Exposed anew after a move to a screen of another pixel ratio, too.
    owner_.AskForSize();
    owner_.UsePresenter();
    owner_.PaintSurface();
}

bool VideoWindowWidget::Surface::event(QEvent* event) {
    const bool handled = QWindow::event(event);
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
    if (event->type() == QEvent::DevicePixelRatioChange) {
        owner_.AskForSize();
        owner_.PaintSurface();
    }
#endif
    return handled;
}

VideoWindowWidget::VideoWindowWidget(QWidget* parent)
    : QWidget(parent),
      onWayland_(QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    if (!onWayland_) {
        surface_ = new Surface(*this);
        container_ = QWidget::createWindowContainer(surface_, this);
        container_->setGeometry(PictureArea());
        // Another screen may have another pixel ratio: pictures of the new size from now on.
        connect(surface_, &QWindow::screenChanged, this, [this] {
            AskForSize();
            PaintSurface();
        });
    }
    if (wake_.Descriptor() >= 0) {
        wakeNotifier_ = new QSocketNotifier(wake_.Descriptor(), QSocketNotifier::Read, this);
        connect(wakeNotifier_, &QSocketNotifier::activated, this, &VideoWindowWidget::OnWake);
    }
}

VideoWindowWidget::~VideoWindowWidget() {
    // Once this returns the streaming thread no longer calls into this window, and no
    // longer puts pictures into it (one it is putting now may be refused).
    if (frames_) {
        frames_->SetNotifier({});
        frames_->SetSurface(nullptr);
    }
    subsurface_.reset();
    // The surface goes first: it paints from this window's state.
    delete container_;
}

void VideoWindowWidget::SetFrames(std::shared_ptr<WindowFrames> frames) {
    if (frames_) {
        frames_->SetNotifier({});
        frames_->SetSurface(nullptr);
    }
    frames_ = std::move(frames);
    if (frames_) {
        frames_->SetSurface(StreamingSurface());
        if (wakeNotifier_) {
            frames_->SetNotifier([this] { wake_.Add(); });
        } else {
            // Without an event counter each wake-up is a queued call.
            frames_->SetNotifier([this] {
                QMetaObject::invokeMethod(this, &VideoWindowWidget::OnWake, Qt::QueuedConnection);
            });
        }
        AskForSize();
    }
    PaintSurface();
}

void VideoWindowWidget::SetBorder(bool border) {
    if (border_ == border) return;
    border_ = border;
    if (container_) container_->setGeometry(PictureArea());
    AskForSize();
    update();
}

void VideoWindowWidget::OnWake() {
    if (wakeNotifier_) wake_.Drain();
    // Wake-ups come at most once a frame.
    PaintSurface();
}

QRect VideoWindowWidget::PictureArea() const {
    return border_ ? rect().adjusted(1, 1, -1, -1) : rect();
}

QSize VideoWindowWidget::DeviceSize() const {
    return Scaled(PictureArea().size(),
                  surface_ ? surface_->devicePixelRatio() : devicePixelRatioF());
}

void VideoWindowWidget::AskForSize() {
    if (!frames_) return;
    const QSize size = DeviceSize();
    asked_ = isVisible() && !size.isEmpty() ? size : QSize();
    frames_->SetSize(asked_);
}

void VideoWindowWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (container_) container_->setGeometry(PictureArea());
    AskForSize();
    if (subsurface_) UseSubsurface();
}

void VideoWindowWidget::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    if (!subsurface_) return;
    UseSubsurface();
    // The subsurface moves with the window's next repaint.
    update();
}

void VideoWindowWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    AskForSize();
}

void VideoWindowWidget::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    AskForSize();
    // The window's surface may go while hidden (Qt makes a new one when it is shown
    // again): the subsurface goes now, and one is made for the surface shown next.
    DropSubsurface();
}

void VideoWindowWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // A surface of its own covers the picture area; else the picture is painted here.
    if (!surface_) {
        if (onWayland_) UseSubsurface();
        PaintPicture(painter);
    }
    if (!border_) return;
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void VideoWindowWidget::UsePresenter() {
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !surface_->handle()) return;
    const WId window = surface_->winId();
    if (window == presenterWindow_) return;
    // A native window made anew (or the first): a presenter for it, or none.
    presenterWindow_ = window;
    presenter_ = XShmPresenter::Create(static_cast<uint32_t>(window), firstShown_);
    if (!presenter_) qCInfo(lcVideoWindow, "pictures are shown by the UI thread");
    if (frames_) frames_->SetSurface(presenter_);
}

std::shared_ptr<PictureSurface> VideoWindowWidget::StreamingSurface() const {
    if (presenter_) return presenter_;
    return subsurface_;
}

void VideoWindowWidget::UseSubsurface() {
    if (!isVisible()) return;
    // The surface the pictures go into: that of the nearest native window, this one's or
    // the window it is in.
    QWidget* host = internalWinId() ? this : nativeParentWidget();
    QWindow* window = host ? host->windowHandle() : nullptr;
    if (!window || !window->handle()) return;
    const qreal ratio = devicePixelRatioF();
    const int scale = qRound(ratio);
    // The window's surface was made anew, or the pixel ratio is one a surface cannot
    // have: the UI thread paints until another is made.
    if (subsurface_ && (!subsurface_->Serves(window) || !qFuzzyCompare(ratio, qreal(scale))))
        DropSubsurface();
    if (!subsurface_) {
        if (subsurfaceTried_ || !qFuzzyCompare(ratio, qreal(scale))) return;
        subsurfaceTried_ = true;
        subsurface_ = SubsurfacePresenter::Create(window, firstShown_);
        if (!subsurface_) {
            qCInfo(lcVideoWindow, "pictures are shown by the UI thread");
            return;
        }
    }
    // The picture area in the surface's logical pixels: a window's surface holds its
    // decorations around its contents.
    QPoint position = mapTo(host, PictureArea().topLeft());
    if (host->isWindow())
        position += QPoint(window->frameMargins().left(), window->frameMargins().top());
    subsurface_->Place(position, DeviceSize(), scale);
    if (frames_) frames_->SetSurface(subsurface_);
}

void VideoWindowWidget::DropSubsurface() {
    if (subsurface_) {
        if (frames_) frames_->SetSurface(nullptr);
        painted_ += subsurface_->Count();
        subsurface_.reset();
    }
    subsurfaceTried_ = false;
}

void VideoWindowWidget::PaintPicture(QPainter& painter) {
    const QSize device = DeviceSize();
    // Repainted after a move to a screen of another pixel ratio, too.
    if (isVisible() && device != asked_) AskForSize();
    const QRect area = PictureArea();
    WindowPicture picture = frames_ ? frames_->Take() : WindowPicture();
    QImage last;  // a picture shown before, painted again
    if (subsurface_ && !subsurface_->Failed()) {
        // The subsurface covers the picture area while it shows a picture of its size.
        if (subsurface_->ShowsPicture()) {
            painter.fillRect(area, Qt::black);
            return;
        }
        // Else its last picture stands in, stretched, until the next one: unless one of
        // the new size came this way meanwhile.
        if (picture.Size() != device) last = subsurface_->LastPicture();
        if (!last.isNull())
            picture = WindowPicture{last.constBits(), last.width(), last.height(),
                                    static_cast<int>(last.bytesPerLine())};
    }
    if (picture.IsNull()) {
        painter.fillRect(area, Qt::black);
        return;
    }
    QImage image(picture.bits, picture.width, picture.height, picture.stride, QImage::Format_RGB32);
    if (picture.Size() == device) {
        // Made at the device size: a copy of the rows.
        image.setDevicePixelRatio(devicePixelRatioF());
        painter.drawImage(area.topLeft(), image);
    } else {
        // Just resized: the picture made at the old size stands in until the next frame.
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(area), image);
        painter.restore();
    }
    if (!last.isNull()) return;
    ++painted_;
    if (!firstShown_->exchange(true)) qCInfo(lcVideoWindow, "first frame shown");
}

void VideoWindowWidget::PaintSurface() {
    if (!surface_) {
        update(PictureArea());
        return;
    }
    if (!surface_->isExposed()) return;
    const QSize size = surface_->size();  // logical pixels
    if (size.isEmpty()) return;
    const qreal ratio = surface_->devicePixelRatio();
    const QSize device = Scaled(size, ratio);
    // The streaming thread's last picture, when it shows them: put again as it is, or
    // stretched as below when the window has another size now.
    QImage shownLast;
    if (presenter_ && !presenter_->Failed() && presenter_->Count() > 0) {
        if (presenter_->Repaint(device)) return;
        shownLast = presenter_->LastPicture();
    }
    // On X the backing store holds several pictures one under the other, painted in
    // turns: the one being painted is never the one shown last, which the display may
    // still be reading, so painting seldom has to wait for the display to finish. They lie
    // a logical row more apart than they are high, so that at a fractional pixel ratio the
    // device rows of one never reach into the next. Other platforms keep buffers of
    // their own: one picture there.
    const bool onX = QGuiApplication::platformName() == QLatin1String("xcb");
    const int slots = !onX ? 1 : device.width() * device.height() <= kSmallPicture ? 4 : 2;
    const int pitch = slots > 1 ? size.height() + 1 : size.height();
    QBackingStore& store = surface_->Store();
    const QSize storeSize(size.width(), pitch * (slots - 1) + size.height());
    if (store.size() != storeSize) {
        store.resize(storeSize);
        slot_ = 0;
    } else {
        slot_ = (slot_ + 1) % slots;
    }
    const QRect area(QPoint(0, slot_ * pitch), size);
    // Where the slot starts in device pixels, rounded as Qt rounds the flush's offset.
    const int deviceTop = qRound(slot_ * pitch * ratio);
    store.beginPaint(area);
    QPaintDevice* paintDevice = store.paintDevice();
    WindowPicture picture = frames_ ? frames_->Take() : WindowPicture();
    if (!shownLast.isNull())
        picture = WindowPicture{shownLast.constBits(), shownLast.width(), shownLast.height(),
                                static_cast<int>(shownLast.bytesPerLine())};
    if (picture.IsNull()) {
        QPainter(paintDevice).fillRect(area, Qt::black);
    } else {
        auto* target = paintDevice->devType() == QInternal::Image
                           ? static_cast<QImage*>(paintDevice)
                           : nullptr;
        if (target && picture.Size() == device && target->width() == device.width() &&
            target->height() >= deviceTop + device.height() &&
            qFuzzyCompare(target->devicePixelRatio(), ratio) && HoldsRgb32(*target)) {
            // The picture is made in the surface's device size and pixel layout: a copy of
            // the rows.
            const size_t rowBytes = static_cast<size_t>(device.width()) * 4;
            for (int y = 0; y < device.height(); ++y)
                std::memcpy(target->scanLine(deviceTop + y), picture.bits + y * picture.stride,
                            rowBytes);
        } else {
            // Just resized or moved to a screen of another pixel ratio (the picture made at
            // the old size stands in until the next frame), or a surface of another format.
            const QImage image(picture.bits, picture.width, picture.height, picture.stride,
                               QImage::Format_RGB32);
            QPainter painter(paintDevice);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(QRectF(area), image);
        }
        if (shownLast.isNull()) {
            ++painted_;
            if (!firstShown_->exchange(true)) qCInfo(lcVideoWindow, "first frame shown");
        }
    }
    store.endPaint();
    store.flush(QRect(QPoint(), size), surface_, area.topLeft());
}

QImage VideoWindowWidget::Grab() {
    QImage shot = grab().toImage();
    if (subsurface_ && subsurface_->ShowsPicture()) {
        // The picture the subsurface shows over the area.
        QImage picture = subsurface_->LastPicture();
        picture.setDevicePixelRatio(devicePixelRatioF());
        QPainter(&shot).drawImage(PictureArea().topLeft(), picture);
    }
    if (!surface_) return shot;
    if (QScreen* screen = surface_->screen(); screen && surface_->isExposed()) {
        QPainter painter(&shot);
        painter.drawPixmap(PictureArea().topLeft(), screen->grabWindow(surface_->winId()));
    }
    return shot;
}

#include "LargeView.h"

#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QShortcut>
#include <cmath>

#include "AppIcon.h"
#include "preview/gst/WindowFrames.h"
#include "preview/widgets/VideoWindowWidget.h"

LargeView::LargeView(QWidget* owner) : QWidget(owner, Qt::Window) {
    setObjectName(QStringLiteral("LargeView"));
    setWindowTitle(Title());
    setWindowIcon(AppIcon::Make());
    // Closing it ends nothing: the main window goes on.
    setAttribute(Qt::WA_QuitOnClose, false);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(160, 120);

    snapKey_ = new QShortcut(QKeySequence(Qt::Key_Space), this);
    connect(snapKey_, &QShortcut::activated, this, &LargeView::SnapRequested);
    snapSaveKey_ = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this);
    connect(snapSaveKey_, &QShortcut::activated, this, &LargeView::SnapSaveRequested);

    // Two thirds of the screen's width, in the proportions of the usual 4:3 camera until
    // one is shown.
    QSize size(640, 480);
    if (const QScreen* s = owner ? owner->screen() : screen()) {
        const QRect available = s->availableGeometry();
        const int width = std::max(320, available.width() * 2 / 3);
        size = QSize(width, std::min(width * 3 / 4, available.height() * 5 / 6));
    }
    resize(size);
}

LargeView::~LargeView() {
    DropVideo();
}

QString LargeView::Title() {
    return QStringLiteral("Quensel - Large view");
}

void LargeView::SetVideo(std::shared_ptr<WindowFrames> pictures, double aspectRatio) {
    if (std::isfinite(aspectRatio) && aspectRatio > 0) aspectRatio_ = aspectRatio;
    if (pictures == pictures_) {
        if (video_) video_->setGeometry(FittedArea());
        return;
    }
    DropVideo();
    pictures_ = std::move(pictures);
    if (pictures_) {
        // A video window made anew for each camera, so nothing of the last one shows.
        video_ = new VideoWindowWidget(this);
        video_->setObjectName(QStringLiteral("largeVideo"));
        video_->setGeometry(FittedArea());
        video_->SetFrames(pictures_);
        video_->setVisible(isVisible());
    }
    update();
}

void LargeView::DropVideo() {
    if (video_) {
        // Hidden first: the streaming thread then makes no pictures for it.
        video_->hide();
        video_->SetFrames(nullptr);
        delete video_.data();
    }
    pictures_.reset();
}

void LargeView::SetSnapEnabled(bool enabled) {
    snapKey_->setEnabled(enabled);
    snapSaveKey_->setEnabled(enabled);
}

QRect LargeView::PictureArea() const {
    return video_ ? video_->geometry() : QRect();
}

QRect LargeView::FittedArea() const {
    const int w = width();
    const int h = height();
    int pictureWidth = w;
    auto pictureHeight = static_cast<int>(std::lround(w * aspectRatio_));
    if (pictureHeight > h) {
        pictureHeight = h;
        pictureWidth = static_cast<int>(std::lround(h / aspectRatio_));
    }
    pictureWidth = std::clamp(pictureWidth, 1, std::max(1, w));
    pictureHeight = std::clamp(pictureHeight, 1, std::max(1, h));
    return QRect((w - pictureWidth) / 2, (h - pictureHeight) / 2, pictureWidth, pictureHeight);
}

void LargeView::paintEvent(QPaintEvent* event) {
    // The bars (and everything, while there is no picture); the video window covers the
    // rest.
    QPainter(this).fillRect(event->rect(), Qt::black);
}

void LargeView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (video_) video_->setGeometry(FittedArea());
}

void LargeView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F11 && event->modifiers() == Qt::NoModifier) {
        setWindowState(windowState() ^ Qt::WindowFullScreen);
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void LargeView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A closed (not minimised) view lets go of the camera's pictures.
    if (!event->spontaneous()) DropVideo();
}

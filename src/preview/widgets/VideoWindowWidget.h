#pragma once

#include <QBackingStore>
#include <QImage>
#include <QSocketNotifier>
#include <QWidget>
#include <QWindow>
#include <atomic>
#include <memory>

#include "SubsurfacePresenter.h"
#include "XShmPresenter.h"
#include "preview/gst/WindowFrames.h"

// The graph's video window: shows the latest picture, which the streaming thread has
// already converted and scaled to the window's size in device pixels (inside a thin
// frame when it has a border), so it is sharp at any device pixel ratio. The picture
// goes into a surface of its own (a native window inside this one, with its own backing
// store), so a frame costs the UI thread one copy of the rows and a flush of the
// surface, without a widget repaint; on an X server the streaming thread puts them there
// itself (XShmPresenter). On Wayland, where Qt never exposes such a surface inside a
// window, the streaming thread shows them in a subsurface of the window's surface over
// the picture area (SubsurfacePresenter); failing that, the picture is painted into this
// widget itself: a copy of the rows into the window's backing store. The streaming
// thread wakes the window through an event counter that the event loop watches: one
// wake-up for any number of frames until the window paints, with nothing allocated for
// it.
class VideoWindowWidget : public QWidget {
    Q_OBJECT
  public:
    explicit VideoWindowWidget(QWidget* parent = nullptr);
    ~VideoWindowWidget() override;

    void SetFrames(std::shared_ptr<WindowFrames> frames);
    void SetBorder(bool border);
    bool HasBorder() const { return border_; }
    // Frames shown so far.
    uint64_t PaintedFrames() const {
        return painted_ + (presenter_ ? presenter_->Count() : 0) +
               (subsurface_ ? subsurface_->Count() : 0);
    }
    // Whether the streaming thread puts the pictures on screen itself (on an X server, or
    // in a subsurface on Wayland).
    bool ShownByStreamingThread() const {
        return (presenter_ && !presenter_->Failed()) || (subsurface_ && !subsurface_->Failed());
    }
    // What the window shows: its frame, and the picture as it was last painted into
    // the surface.
    QImage Grab();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

  private:
    // The native window the pictures are painted into; input passes through it to the
    // video window.
    class Surface : public QWindow {
      public:
        explicit Surface(VideoWindowWidget& owner);
        QBackingStore& Store() { return store_; }

      protected:
        void exposeEvent(QExposeEvent* event) override;
        bool event(QEvent* event) override;

      private:
        VideoWindowWidget& owner_;
        QBackingStore store_;
    };

    // The area the picture fills: the whole window, or inside its frame (logical pixels).
    QRect PictureArea() const;
    // The size of the pictures: the picture area in the surface's device pixels.
    QSize DeviceSize() const;
    // Without a surface of its own: paints the newest picture into this widget.
    void PaintPicture(QPainter& painter);
    // Tells the streaming thread the size to make pictures at (none while hidden).
    void AskForSize();
    void OnWake();
    // Paints the newest picture (black before the first one) into the surface and
    // shows it, when the surface is on screen; without a surface, has this widget
    // repainted.
    void PaintSurface();
    // On an X server, lets the streaming thread put the pictures into the surface's
    // native window itself.
    void UsePresenter();
    // On Wayland, lets the streaming thread show the pictures in a subsurface of the
    // window's present surface, placed over the picture area.
    void UseSubsurface();
    // Lets the UI thread show the pictures again, and the next repaint make a subsurface.
    void DropSubsurface();
    // The streaming thread's way to the screen, when it has one.
    std::shared_ptr<PictureSurface> StreamingSurface() const;

    // The event counter the streaming thread adds to; -1 when none could be made.
    class WakeCounter {
      public:
        WakeCounter();
        ~WakeCounter();
        WakeCounter(const WakeCounter&) = delete;
        WakeCounter& operator=(const WakeCounter&) = delete;
        int Descriptor() const { return fd_; }
        void Add() const;    // any thread
        void Drain() const;  // UI thread

      private:
        int fd_ = -1;
    };

    std::shared_ptr<WindowFrames> frames_;
    std::shared_ptr<XShmPresenter> presenter_;         // null: the UI thread shows the pictures
    WId presenterWindow_ = 0;                          // the native window it puts into
    std::shared_ptr<SubsurfacePresenter> subsurface_;  // on Wayland; null: the UI thread paints
    bool subsurfaceTried_ = false;  // since the window was shown: none is made again
    WakeCounter wake_;
    QSocketNotifier* wakeNotifier_ = nullptr;  // a child of this window
    Surface* surface_ = nullptr;               // owned by its container; null on Wayland
    const bool onWayland_;
    QWidget* container_ = nullptr;  // a child of this window; null on Wayland
    QSize asked_;                   // the size last asked for
    bool border_ = false;
    int slot_ = 0;          // where in the surface's backing store the last picture went
    uint64_t painted_ = 0;  // by the UI thread, and by subsurfaces that went
    // Set by the first picture shown, by the UI thread or a presenter.
    std::shared_ptr<std::atomic<bool>> firstShown_ = std::make_shared<std::atomic<bool>>(false);
};

#pragma once

#include <QImage>
#include <QPoint>
#include <QSize>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "preview/media/PictureSurface.h"

class QWindow;
struct wl_buffer;
struct wl_buffer_listener;
struct wl_compositor;
struct wl_display;
struct wl_event_queue;
struct wl_registry;
struct wl_shm;
struct wl_subcompositor;
struct wl_subsurface;
struct wl_surface;

// Shows a video window's pictures on a Wayland compositor straight from the streaming
// thread, as GStreamer's own Wayland sink does: a surface of its own, placed over the
// video area as a subsurface of the window's surface, takes each picture in memory
// shared with the compositor (three buffers going round: the one being written, the one
// on show, one the compositor may still read). The UI thread then has no work a frame:
// no repaint of the window, no copy into its backing store. It speaks over Qt's own
// connection to the compositor, with an event queue of its own.
class SubsurfacePresenter : public PictureSurface {
  public:
    // UI thread: for `window`, a shown window of Qt's Wayland platform. Null when the
    // window has no surface yet, Qt scales its pictures itself (QT_SCALE_FACTOR) or the
    // compositor lacks what is needed. `firstShown` as for XShmPresenter: the first
    // picture shown sets it, and only that one is logged as "first frame shown".
    static std::shared_ptr<SubsurfacePresenter> Create(
        QWindow* window,
        std::shared_ptr<std::atomic<bool>> firstShown = std::make_shared<std::atomic<bool>>(false));
    ~SubsurfacePresenter() override;
    SubsurfacePresenter(const SubsurfacePresenter&) = delete;
    SubsurfacePresenter& operator=(const SubsurfacePresenter&) = delete;

    uint8_t* Begin(QSize size) override;
    bool Put() override;

    // UI thread: the pictures' top-left corner in the window's surface (its logical
    // pixels, decorations included), their size in device pixels and the device pixels a
    // logical one has. A picture on show of another size is taken away (its window
    // paints beneath until the next one); a new place takes effect with the window's
    // next repaint.
    void Place(QPoint position, QSize size, int scale);
    // Whether a picture of the size placed is on show.
    bool ShowsPicture() const;
    // Whether this shows into `window`'s present surface (one made anew when the window
    // was shown again is another).
    bool Serves(QWindow* window) const;
    // A copy of the last picture shown; null before the first.
    QImage LastPicture() const;
    // Pictures shown so far.
    uint64_t Count() const { return count_.load(); }
    // Whether the connection failed; nothing more is tried then.
    bool Failed() const { return failed_.load(); }

  private:
    // Shared memory holding the three buffers of one picture size.
    class Pool {
      public:
        static constexpr int kBuffers = 3;
        Pool() = default;
        ~Pool();
        Pool(const Pool&) = delete;
        Pool& operator=(const Pool&) = delete;
        // Makes memory and buffers for pictures of `size`; false when that fails.
        // `listener` hears the compositor give each buffer back.
        bool Make(wl_shm* shm, QSize size, const wl_buffer_listener* listener, void* data);
        void Release();
        uint8_t* Bits(int index) const { return memory_ + index * BufferBytes(); }
        // A copy of buffer `index`'s picture.
        QImage Copy(int index) const;
        size_t BufferBytes() const { return static_cast<size_t>(size.width()) * size.height() * 4; }

        QSize size;
        wl_buffer* buffers[kBuffers] = {};
        bool busy[kBuffers] = {};  // the compositor has it and has not given it back

      private:
        uint8_t* memory_ = nullptr;
        size_t bytes_ = 0;
    };

    SubsurfacePresenter(wl_display* display, wl_surface* parent,
                        std::shared_ptr<std::atomic<bool>> firstShown);
    // Binds the compositor's interfaces and makes the subsurface; false when that fails.
    bool Setup();
    // Handles the compositor's answers that arrived meanwhile; under `mutex_`.
    void Dispatch();
    // Waits up to `ms` for news from the compositor and handles what came for this
    // presenter; under `mutex_`.
    void WaitForEvents(int ms);
    // Takes the picture off screen; under `mutex_`.
    void Unmap();
    // Sends what was asked for; false when the connection failed; under `mutex_`.
    bool Flush();
    static void OnGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface,
                         uint32_t version);
    static void OnGlobalRemove(void* data, wl_registry* registry, uint32_t name);
    static void OnRelease(void* data, wl_buffer* buffer);

    wl_display* display_;       // Qt's
    wl_surface* parent_;        // Qt's surface of the window
    mutable std::mutex mutex_;  // everything below, and the requests on this queue
    wl_event_queue* queue_ = nullptr;
    wl_display* wrapper_ = nullptr;  // the display, its new objects' events on `queue_`
    wl_registry* registry_ = nullptr;
    wl_compositor* compositor_ = nullptr;
    uint32_t compositorVersion_ = 0;
    wl_subcompositor* subcompositor_ = nullptr;
    wl_shm* shm_ = nullptr;
    wl_surface* surface_ = nullptr;
    wl_subsurface* subsurface_ = nullptr;
    // The current size's buffers, and those of the size before until a picture of the
    // new one is on show.
    Pool pools_[2];
    int current_ = 0;     // which of `pools_` new pictures go into
    int writing_ = -1;    // the buffer given out by Begin, in the current pool
    int shownPool_ = -1;  // the buffer on show: its pool and index; -1: none
    int shown_ = -1;
    QImage taken_;             // the last picture, once taken off screen
    QPoint position_{-1, -1};  // as placed
    QSize placed_;             // the size placed
    int scale_ = 1;            // as placed
    std::atomic<uint64_t> count_{0};
    std::shared_ptr<std::atomic<bool>> firstShown_;
    std::atomic<bool> failed_{false};
};

#pragma once

#include <QImage>
#include <QSize>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "preview/media/PictureSurface.h"

struct xcb_connection_t;

// Shows a video window's pictures on an X server straight from the streaming thread,
// as GStreamer's own X sink does: each picture is made in memory shared with the
// server and put into the window over a connection of its own (MIT-SHM), and the put
// waits until the server has copied it. The UI thread then has no work a frame.
class XShmPresenter : public PictureSurface {
  public:
    // For the native window `window` on the display named by DISPLAY, the one Qt's X
    // platform shows its windows on. Null when that display cannot be reached, has no
    // shared memory extension, or the window does not take 32-bit BGRx pixels as they
    // are (a 24-bit true-colour window, least significant byte first).
    // `firstShown` is shared by everything that shows pictures in one video window: the
    // first picture shown sets it, and only that one is logged as "first frame shown".
    static std::shared_ptr<XShmPresenter> Create(
        uint32_t window,
        std::shared_ptr<std::atomic<bool>> firstShown = std::make_shared<std::atomic<bool>>(false));
    ~XShmPresenter() override;
    XShmPresenter(const XShmPresenter&) = delete;
    XShmPresenter& operator=(const XShmPresenter&) = delete;

    uint8_t* Begin(QSize size) override;
    bool Put() override;

    // UI thread: puts the last picture again, when it has `size` (after the window was
    // uncovered, say). False when there is none of that size.
    bool Repaint(QSize size);
    // A copy of the last picture shown; null before the first.
    QImage LastPicture() const;
    // Pictures shown so far.
    uint64_t Count() const { return count_.load(); }
    // Whether the server refused memory or a picture; nothing more is tried then.
    bool Failed() const { return failed_.load(); }

  private:
    // A picture's memory, shared with the server.
    class Segment {
      public:
        Segment() = default;
        ~Segment();
        Segment(const Segment&) = delete;
        Segment& operator=(const Segment&) = delete;
        // Makes memory for `size` and attaches it to the server; false when either fails.
        bool Make(xcb_connection_t* connection, QSize size);
        void Release();

        uint8_t* bits = nullptr;
        QSize size;
        uint32_t serverId = 0;  // 0: not attached

      private:
        xcb_connection_t* connection_ = nullptr;
    };

    struct ConnectionDeleter {
        void operator()(xcb_connection_t* connection) const;
    };

    XShmPresenter(std::unique_ptr<xcb_connection_t, ConnectionDeleter> connection, uint32_t window,
                  uint32_t gc, std::shared_ptr<std::atomic<bool>> firstShown);
    // Puts segment `index` into the window and waits for the server; under `mutex_`.
    bool PutSegment(int index);

    std::unique_ptr<xcb_connection_t, ConnectionDeleter> connection_;
    uint32_t window_ = 0;
    uint32_t gc_ = 0;
    Segment segments_[2];
    mutable std::mutex mutex_;  // the connection's requests, and `last_`
    int last_ = -1;             // guarded: the segment shown last
    int writing_ = -1;          // streaming thread: the segment given out by Begin
    std::atomic<uint64_t> count_{0};
    std::shared_ptr<std::atomic<bool>> firstShown_;
    std::atomic<bool> failed_{false};
};

/*
 * Shows pictures on a Wayland subsurface above a Qt window, from shared memory buffers and without
 * Qt painting them. For each picture, Begin hands out a free buffer, the caller fills it, and Put
 * commits it to the compositor, whose release event makes the buffer free again. Place tells it
 * the position, size and scale of the picture area; a picture of any other size is not shown. Two
 * pools let the old size stay on screen while the new one is prepared. mutex_ guards this state
 * between threads, and failed_, once set, makes Begin and Put give up for good.
 */
#include "SubsurfacePresenter.h"

#include <poll.h>
#include <qpa/qplatformnativeinterface.h>
#include <qpa/qplatformwindow.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QWindow>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <utility>

namespace {
// Warnings and above are logged by default, so the "first frame shown" message appears only when
// the category's info level is enabled.
Q_LOGGING_CATEGORY(lcVideoWindow, "quensel.video", QtWarningMsg)

// How long the streaming thread waits for the compositor to give a buffer back before
// it leaves the picture to the UI thread.
constexpr int kReleaseWaitMs = 100;

// The versions asked for: buffer scale (3) and damage in buffer pixels (4).
constexpr uint32_t kCompositorVersion = 4;

// Qt's Wayland objects of `window`, by the names its platform gives them.
void* NativeResource(const char* name, QWindow* window) {
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    if (!native) return nullptr;
    // Without a window the lookup is for the whole platform, as for "wl_display"; with one it is
    // for that window, as for "surface".
    return window ? native->nativeResourceForWindow(name, window)
                  : native->nativeResourceForIntegration(name);
}
}  // namespace

SubsurfacePresenter::Pool::~Pool() {
    Release();
}

bool SubsurfacePresenter::Pool::Make(wl_shm* shm, QSize wanted, const wl_buffer_listener* listener,
                                     void* data) {
    // The old buffers go first, so a failure below leaves the pool empty, not with its former
    // pictures.
    Release();
    // Four bytes per pixel: 1920 x 1080 takes 8,294,400 bytes per buffer. The total is held to
    // INT32_MAX because Wayland passes pool sizes and offsets as signed 32-bit numbers.
    const size_t one = static_cast<size_t>(wanted.width()) * wanted.height() * 4;
    const size_t total = one * kBuffers;
    if (wanted.isEmpty() || total > INT32_MAX) return false;
    const int fd = ::memfd_create("quensel-picture", MFD_CLOEXEC);
    if (fd < 0) return false;
    // A new memfd has length zero; it must be given its size before the mapping is used.
    if (::ftruncate(fd, static_cast<off_t>(total)) != 0) {
        ::close(fd);
        return false;
    }
    // Shared, so that what is written here is visible to the compositor.
    void* memory = ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) {
        ::close(fd);
        return false;
    }
    // The compositor maps the memory through the pool; once the buffers are made neither
    // the pool nor the descriptor is needed.
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<int32_t>(total));
    ::close(fd);
    memory_ = static_cast<uint8_t*>(memory);
    bytes_ = total;
    size = wanted;
    for (int i = 0; i < kBuffers; ++i) {
        // The buffers lie one after another in the same memory. At 640 x 480 each takes 1,228,800
        // bytes, so buffer 1 starts at that offset, with rows of 2,560 bytes.
        buffers[i] =
            wl_shm_pool_create_buffer(pool, static_cast<int32_t>(one * i), wanted.width(),
                                      wanted.height(), wanted.width() * 4, WL_SHM_FORMAT_XRGB8888);
        wl_buffer_add_listener(buffers[i], listener, data);
        busy[i] = false;
    }
    wl_shm_pool_destroy(pool);
    return true;
}

QImage SubsurfacePresenter::Pool::Copy(int index) const {
    // The inner QImage only points into the mapping; copy() gives the result its own pixels, which
    // stay valid after Release unmaps the memory.
    return QImage(Bits(index), size.width(), size.height(), size.width() * 4, QImage::Format_RGB32)
        .copy();
}

// Can be called on an empty or already released pool, since each handle is checked and then
// cleared.
void SubsurfacePresenter::Pool::Release() {
    for (int i = 0; i < kBuffers; ++i) {
        if (buffers[i]) wl_buffer_destroy(buffers[i]);
        buffers[i] = nullptr;
        busy[i] = false;
    }
    if (memory_) ::munmap(memory_, bytes_);
    memory_ = nullptr;
    bytes_ = 0;
    // The invalid size differs from any size Begin accepts, so the next Begin makes the pool anew.
    size = QSize();
}

std::shared_ptr<SubsurfacePresenter> SubsurfacePresenter::Create(
    QWindow* window, std::shared_ptr<std::atomic<bool>> firstShown) {
    // A QWindow has no handle until its platform window is created, and there is no surface to
    // attach to before that.
    if (!window || !window->handle()) return nullptr;
    // With Qt scaling the window itself, its logical pixels are not the surface's.
    if (!qFuzzyCompare(window->devicePixelRatio(), window->handle()->devicePixelRatio()))
        return nullptr;
    auto* display = static_cast<wl_display*>(NativeResource("wl_display", nullptr));
    auto* parent = static_cast<wl_surface*>(NativeResource("surface", window));
    if (!display || !parent) return nullptr;
    std::shared_ptr<SubsurfacePresenter> presenter(
        new SubsurfacePresenter(display, parent, std::move(firstShown)));
    // The presenter may be half made here; its destructor skips whatever Setup did not reach.
    if (!presenter->Setup()) return nullptr;
    return presenter;
}

SubsurfacePresenter::SubsurfacePresenter(wl_display* display, wl_surface* parent,
                                         std::shared_ptr<std::atomic<bool>> firstShown)
    : display_(display), parent_(parent), firstShown_(std::move(firstShown)) {}

SubsurfacePresenter::~SubsurfacePresenter() {
    std::lock_guard lock(mutex_);
    for (Pool& pool : pools_) pool.Release();
    // The subsurface role goes before its surface, and the queue goes last, because every object
    // assigned to it must be destroyed first. The Flush before that sends the destroy requests
    // out.
    if (subsurface_) wl_subsurface_destroy(subsurface_);
    if (surface_) wl_surface_destroy(surface_);
    if (shm_) wl_shm_destroy(shm_);
    if (subcompositor_) wl_subcompositor_destroy(subcompositor_);
    if (compositor_) wl_compositor_destroy(compositor_);
    if (registry_) wl_registry_destroy(registry_);
    if (wrapper_) wl_proxy_wrapper_destroy(wrapper_);
    Flush();
    if (queue_) wl_event_queue_destroy(queue_);
}

void SubsurfacePresenter::OnGlobal(void* data, wl_registry* registry, uint32_t name,
                                   const char* interface, uint32_t version) {
    auto* self = static_cast<SubsurfacePresenter*>(data);
    if (std::strcmp(interface, wl_compositor_interface.name) == 0 && !self->compositor_) {
        // A client may not bind a higher version than the one announced: an offer of 6 is bound as
        // 4, an offer of 3 as 3.
        self->compositorVersion_ = std::min(version, kCompositorVersion);
        self->compositor_ = static_cast<wl_compositor*>(
            wl_registry_bind(registry, name, &wl_compositor_interface, self->compositorVersion_));
    } else if (std::strcmp(interface, wl_subcompositor_interface.name) == 0 &&
               !self->subcompositor_) {
        self->subcompositor_ = static_cast<wl_subcompositor*>(
            wl_registry_bind(registry, name, &wl_subcompositor_interface, 1));
    } else if (std::strcmp(interface, wl_shm_interface.name) == 0 && !self->shm_) {
        self->shm_ = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    }
}

void SubsurfacePresenter::OnGlobalRemove(void*, wl_registry*, uint32_t) {}

// Runs while events are dispatched within Begin, which already holds mutex_, so it takes no lock
// itself. Both pools are searched because a buffer of the previous size can be released after
// current_ has moved on.
void SubsurfacePresenter::OnRelease(void* data, wl_buffer* buffer) {
    auto* self = static_cast<SubsurfacePresenter*>(data);
    for (Pool& pool : self->pools_) {
        for (int i = 0; i < Pool::kBuffers; ++i) {
            if (pool.buffers[i] == buffer) pool.busy[i] = false;
        }
    }
}

bool SubsurfacePresenter::Setup() {
    std::lock_guard lock(mutex_);
    // Everything made here answers on this queue, which only this presenter dispatches:
    // Qt's event threads read the connection and sort the answers into it.
    queue_ = wl_display_create_queue(display_);
    if (!queue_) return false;
    // Objects made through the wrapper start out on queue_. Setting the queue on the display
    // itself would affect Qt's use of it, and moving the registry afterwards could let early
    // events reach the wrong queue.
    wrapper_ = static_cast<wl_display*>(wl_proxy_create_wrapper(display_));
    if (!wrapper_) return false;
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper_), queue_);
    registry_ = wl_display_get_registry(wrapper_);
    static const wl_registry_listener listener{&OnGlobal, &OnGlobalRemove};
    wl_registry_add_listener(registry_, &listener, this);
    // Returns once the compositor has handled the registry request, so OnGlobal has seen the
    // announced globals before the check below.
    if (wl_display_roundtrip_queue(display_, queue_) < 0) return false;
    // Version 3 is the first with wl_surface_set_buffer_scale, which Put calls for each picture.
    if (!compositor_ || !subcompositor_ || !shm_ || compositorVersion_ < 3) return false;

    surface_ = wl_compositor_create_surface(compositor_);
    subsurface_ = wl_subcompositor_get_subsurface(subcompositor_, surface_, parent_);
    // Its pictures show as they are put, not with the window's next repaint.
    wl_subsurface_set_desync(subsurface_);
    // Clicks and the pointer go through to the video window beneath.
    wl_region* none = wl_compositor_create_region(compositor_);
    wl_surface_set_input_region(surface_, none);
    wl_region_destroy(none);
    // Applies the empty input region. No buffer is attached yet, so nothing is visible.
    wl_surface_commit(surface_);
    return Flush();
}

bool SubsurfacePresenter::Flush() {
    // EAGAIN means that the socket is full for now; the requests stay queued and go out with a
    // later flush, so it is not a failure.
    if (wl_display_flush(display_) < 0 && errno != EAGAIN) return false;
    return wl_display_get_error(display_) == 0;
}

void SubsurfacePresenter::Dispatch() {
    // Handles only events already read into the queue; it does not wait for new ones.
    if (wl_display_dispatch_queue_pending(display_, queue_) < 0) failed_.store(true);
}

void SubsurfacePresenter::WaitForEvents(int ms) {
    // Reading the connection alongside Qt's own threads, as the client library allows.
    while (wl_display_prepare_read_queue(display_, queue_) != 0) {
        // prepare_read refuses while the queue holds unhandled events, so these are dispatched
        // until it succeeds.
        if (wl_display_dispatch_queue_pending(display_, queue_) < 0) {
            failed_.store(true);
            return;
        }
    }
    // Requests still held on this side must go out before waiting, or the compositor could not
    // answer them.
    wl_display_flush(display_);
    pollfd descriptor{wl_display_get_fd(display_), POLLIN, 0};
    // A prepared read has to end in either a read or a cancel; left open, it would block the other
    // threads that read this connection.
    if (::poll(&descriptor, 1, ms) > 0)
        wl_display_read_events(display_);
    else
        wl_display_cancel_read(display_);
    Dispatch();
}

uint8_t* SubsurfacePresenter::Begin(QSize size) {
    if (failed_.load() || size.isEmpty()) return nullptr;
    std::lock_guard lock(mutex_);
    if (pools_[current_].size != size) {
        // The buffers on show stay until a picture of the new size replaces them.
        const int target = shownPool_ == current_ ? 1 - current_ : current_;
        static const wl_buffer_listener listener{&OnRelease};
        if (!pools_[target].Make(shm_, size, &listener, this)) {
            pools_[target].Release();
            return nullptr;
        }
        current_ = target;
    }
    Pool& pool = pools_[current_];
    const auto free = [&] {
        for (int i = 0; i < Pool::kBuffers; ++i) {
            // The buffer on show is skipped even after the compositor has released it, because
            // LastPicture and Unmap still copy from it.
            if (!pool.busy[i] && !(shownPool_ == current_ && shown_ == i)) return i;
        }
        return -1;
    };
    Dispatch();
    int index = free();
    using Clock = std::chrono::steady_clock;
    // One deadline covers all the waits together, since an event may arrive that frees no buffer.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kReleaseWaitMs);
    for (Clock::time_point now = Clock::now(); index < 0 && !failed_.load() && now < deadline;
         now = Clock::now()) {
        // Rounded up, so that a remainder of 0.4 ms waits 1 ms instead of polling with 0 in a
        // tight loop.
        WaitForEvents(
            static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count()));
        index = free();
    }
    if (index < 0) return nullptr;
    // Tells Put which buffer to show. The lock ends with this call, so the caller fills the pixels
    // without holding up Place or LastPicture.
    writing_ = index;
    return pool.Bits(index);
}

bool SubsurfacePresenter::Put() {
    std::lock_guard lock(mutex_);
    // Each Begin allows one Put; a second Put without a new Begin finds -1 and returns false.
    const int index = std::exchange(writing_, -1);
    if (index < 0 || failed_.load()) return false;
    Pool& pool = pools_[current_];
    // Made for the size before the window's last resize: the window shows it instead.
    if (pool.size != placed_) return false;
    // Wayland requires the buffer's size to be a multiple of its scale. With scale 2, 1280 x 720
    // keeps 2, while 1281 x 720 falls back to 1.
    const int scale =
        pool.size.width() % scale_ == 0 && pool.size.height() % scale_ == 0 ? scale_ : 1;
    wl_surface_attach(surface_, pool.buffers[index], 0, 0);
    wl_surface_set_buffer_scale(surface_, scale);
    if (compositorVersion_ >= 4)
        wl_surface_damage_buffer(surface_, 0, 0, INT32_MAX, INT32_MAX);
    else
        wl_surface_damage(surface_, 0, 0, INT32_MAX, INT32_MAX);
    // The attached buffer, scale and damage take effect together with this commit. From here the
    // compositor may read the buffer, so it counts as busy until OnRelease.
    wl_surface_commit(surface_);
    pool.busy[index] = true;
    shownPool_ = current_;
    shown_ = index;
    taken_ = QImage();
    // The buffers of the size before are off screen once this is shown.
    pools_[1 - current_].Release();
    if (!Flush()) {
        failed_.store(true);
        return false;
    }
    count_.fetch_add(1);
    // exchange returns the former value, so the message is logged once among all the holders of
    // this shared flag.
    if (!firstShown_->exchange(true)) qCInfo(lcVideoWindow, "first frame shown");
    return true;
}

void SubsurfacePresenter::Place(QPoint position, QSize size, int scale) {
    std::lock_guard lock(mutex_);
    if (failed_.load()) return;
    if (position != position_) {
        // The position is applied with the parent surface's next commit, even though the
        // subsurface is desynchronized.
        wl_subsurface_set_position(subsurface_, position.x(), position.y());
        position_ = position;
    }
    // Compared with the pool's size in Put, so it is in buffer pixels, not logical ones.
    placed_ = size;
    scale_ = std::max(scale, 1);
    // A picture of another size would no longer fit the area, so it is taken off the screen until
    // Put brings one that does.
    if (shownPool_ >= 0 && pools_[shownPool_].size != size) Unmap();
    if (!Flush()) failed_.store(true);
}

// Needs a picture on show and mutex_ held. The copy comes first, while shownPool_ and shown_ still
// name the buffer; attaching a null buffer then hides the surface.
void SubsurfacePresenter::Unmap() {
    taken_ = pools_[shownPool_].Copy(shown_);
    wl_surface_attach(surface_, nullptr, 0, 0);
    wl_surface_commit(surface_);
    shownPool_ = -1;
    shown_ = -1;
}

bool SubsurfacePresenter::ShowsPicture() const {
    std::lock_guard lock(mutex_);
    return shownPool_ >= 0 && !failed_.load();
}

bool SubsurfacePresenter::Serves(QWindow* window) const {
    // Compares the window's present surface with the one this presenter was made for, so it turns
    // false if Qt has given the window a different surface.
    return !failed_.load() && NativeResource("surface", window) == parent_;
}

QImage SubsurfacePresenter::LastPicture() const {
    std::lock_guard lock(mutex_);
    // With nothing on show this is the copy Unmap kept, or a null image if no picture has been
    // shown yet.
    return shownPool_ < 0 ? taken_ : pools_[shownPool_].Copy(shown_);
}

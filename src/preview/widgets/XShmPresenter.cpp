/*
 * Shows pictures in an X window through two shared memory segments used in turn. Create opens the
 * connection and gives null unless the display and window can take the pixels unchanged. The
 * streaming thread then calls Begin for memory, fills it and calls Put, while Repaint and
 * LastPicture work from the segment last shown. last_ names that segment and is read and moved
 * under mutex_. Once memory or a Put has failed, failed_ stays set and Begin gives null.
 */
#include "XShmPresenter.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <QLoggingCategory>
#include <cstdlib>

namespace {
// The threshold is warning, so the "first frame shown" message appears only when logging rules
// enable info for this category.
Q_LOGGING_CATEGORY(lcVideoWindow, "quensel.video", QtWarningMsg)

// A reply or error of xcb, freed with free().
template <typename T>
struct Freed {
    void operator()(T* p) const { std::free(p); }
};
template <typename T>
using XcbPtr = std::unique_ptr<T, Freed<T>>;

// Whether the window's visual takes BGRx pixels byte for byte: 24-bit true colour with
// red, green and blue in the usual bytes, 32 bits a pixel, least significant byte first.
bool TakesBgrx(xcb_connection_t* connection, xcb_window_t window) {
    XcbPtr<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
    XcbPtr<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
        connection, xcb_get_window_attributes(connection, window), nullptr));
    if (!geometry || !attributes || geometry->depth != 24) return false;
    const xcb_setup_t* setup = xcb_get_setup(connection);
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return false;
    // A server may store depth 24 in 24 or 32 bits a pixel. Only 32 matches the four bytes a pixel
    // written here.
    bool wholeWords = false;
    for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem;
         xcb_format_next(&formats)) {
        if (formats.data->depth == 24) wholeWords = formats.data->bits_per_pixel == 32;
    }
    if (!wholeWords) return false;
    for (auto screens = xcb_setup_roots_iterator(setup); screens.rem; xcb_screen_next(&screens)) {
        for (auto depths = xcb_screen_allowed_depths_iterator(screens.data); depths.rem;
             xcb_depth_next(&depths)) {
            for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem;
                 xcb_visualtype_next(&visuals)) {
                const xcb_visualtype_t& visual = *visuals.data;
                if (visual.visual_id != attributes->visual) continue;
                // Bytes 10 20 30 00 (hex) read least significant first give 0x00302010: red 0x30,
                // green 0x20 and blue 0x10 under these masks, which is BGRx order.
                return visual._class == XCB_VISUAL_CLASS_TRUE_COLOR &&
                       visual.red_mask == 0xff0000 && visual.green_mask == 0x00ff00 &&
                       visual.blue_mask == 0x0000ff;
            }
        }
    }
    return false;
}
}  // namespace

void XShmPresenter::ConnectionDeleter::operator()(xcb_connection_t* connection) const {
    xcb_disconnect(connection);
}

XShmPresenter::Segment::~Segment() {
    Release();
}

bool XShmPresenter::Segment::Make(xcb_connection_t* connection, QSize wanted) {
    // The old memory is let go first, since the fields below would otherwise lose track of it.
    Release();
    connection_ = connection;
    // Four bytes a pixel and no padding between rows: 640x480 takes 1,228,800 bytes. The cast
    // comes first so that the product is not computed in int.
    const size_t bytes = static_cast<size_t>(wanted.width()) * wanted.height() * 4;
    const int id = ::shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) return false;
    void* memory = ::shmat(id, nullptr, 0);
    // shmat reports failure as -1, not as null.
    if (memory == reinterpret_cast<void*>(-1)) {
        ::shmctl(id, IPC_RMID, nullptr);
        return false;
    }
    const uint32_t server = xcb_generate_id(connection);
    // The check waits for the server's answer, so the attach is settled before the id is removed
    // below. The final 1 attaches it read-only for the server.
    XcbPtr<xcb_generic_error_t> error(xcb_request_check(
        connection, xcb_shm_attach_checked(connection, server, static_cast<uint32_t>(id), 1)));
    // Once attached (or refused) the segment needs no name: it goes when both let go.
    ::shmctl(id, IPC_RMID, nullptr);
    if (error) {
        ::shmdt(memory);
        return false;
    }
    // Set only on success; after a failure size stays empty, so the segment cannot pass for a
    // usable one.
    bits = static_cast<uint8_t*>(memory);
    size = wanted;
    serverId = server;
    return true;
}

// Resets every field it tests, so a second call, such as the destructor's after an explicit
// Release, does nothing. The flush sends the detach, which xcb would otherwise hold in its buffer.
void XShmPresenter::Segment::Release() {
    if (serverId != 0 && connection_) {
        xcb_shm_detach(connection_, serverId);
        xcb_flush(connection_);
    }
    if (bits) ::shmdt(bits);
    bits = nullptr;
    size = QSize();
    serverId = 0;
}

std::shared_ptr<XShmPresenter> XShmPresenter::Create(
    uint32_t window, std::shared_ptr<std::atomic<bool>> firstShown) {
    std::unique_ptr<xcb_connection_t, ConnectionDeleter> connection(xcb_connect(nullptr, nullptr));
    // xcb_connect gives an object even when it cannot connect, so the error state has to be asked
    // for.
    if (!connection || xcb_connection_has_error(connection.get())) return nullptr;
    xcb_connection_t* c = connection.get();
    // This reply belongs to the connection and must not be freed, hence no XcbPtr.
    const xcb_query_extension_reply_t* shm = xcb_get_extension_data(c, &xcb_shm_id);
    if (!shm || !shm->present) return nullptr;
    if (!TakesBgrx(c, window)) return nullptr;
    const uint32_t gc = xcb_generate_id(c);
    XcbPtr<xcb_generic_error_t> error(
        xcb_request_check(c, xcb_create_gc_checked(c, gc, window, 0, nullptr)));
    if (error) return nullptr;
    return std::shared_ptr<XShmPresenter>(
        new XShmPresenter(std::move(connection), window, gc, std::move(firstShown)));
}

XShmPresenter::XShmPresenter(std::unique_ptr<xcb_connection_t, ConnectionDeleter> connection,
                             uint32_t window, uint32_t gc,
                             std::shared_ptr<std::atomic<bool>> firstShown)
    : connection_(std::move(connection)),
      window_(window),
      gc_(gc),
      firstShown_(std::move(firstShown)) {}

XShmPresenter::~XShmPresenter() {
    // Detaching needs the connection, so the segments go while it is still open.
    for (Segment& segment : segments_) segment.Release();
    xcb_free_gc(connection_.get(), gc_);
    xcb_flush(connection_.get());
}

uint8_t* XShmPresenter::Begin(QSize size) {
    if (failed_.load() || size.isEmpty()) return nullptr;
    int index = 0;
    {
        // Locked only to read last_, so the UI thread is not held up while the picture is being
        // filled in.
        std::lock_guard lock(mutex_);
        // Never the one on show: the UI thread may put it again.
        index = last_ == 0 ? 1 : 0;
    }
    Segment& segment = segments_[index];
    // After a change of size only the spare segment is remade; the one on show keeps its old size
    // until its own turn comes.
    if (segment.size != size && !segment.Make(connection_.get(), size)) {
        segment.Release();
        failed_.store(true);
        return nullptr;
    }
    writing_ = index;
    return segment.bits;
}

bool XShmPresenter::Put() {
    if (writing_ < 0) return false;
    std::lock_guard lock(mutex_);
    const int index = writing_;
    // Cleared whatever the outcome, so each Put needs a Begin of its own.
    writing_ = -1;
    if (!PutSegment(index)) {
        failed_.store(true);
        return false;
    }
    // Moved only after the server took the picture; a failed Put leaves the previous one as the
    // last.
    last_ = index;
    count_.fetch_add(1);
    // exchange gives the old value, so just one of the presenters sharing the flag logs the
    // message.
    if (!firstShown_->exchange(true)) qCInfo(lcVideoWindow, "first frame shown");
    return true;
}

bool XShmPresenter::Repaint(QSize size) {
    std::lock_guard lock(mutex_);
    if (last_ < 0 || segments_[last_].size != size || failed_.load()) return false;
    return PutSegment(last_);
}

QImage XShmPresenter::LastPicture() const {
    std::lock_guard lock(mutex_);
    if (last_ < 0) return {};
    const Segment& segment = segments_[last_];
    // This QImage only wraps the shared memory, which a later Begin hands out for writing, so a
    // deep copy is taken. Holding the lock keeps last_, and with it this segment, out of Begin's
    // choice meanwhile.
    return QImage(segment.bits, segment.size.width(), segment.size.height(),
                  segment.size.width() * 4, QImage::Format_RGB32)
        .copy();
}

bool XShmPresenter::PutSegment(int index) {
    const Segment& segment = segments_[index];
    xcb_connection_t* c = connection_.get();
    const auto width = static_cast<uint16_t>(segment.size.width());
    const auto height = static_cast<uint16_t>(segment.size.height());
    // Checked, so that waiting for its answer also waits until the server has copied
    // the picture: the memory may then be written again.
    XcbPtr<xcb_generic_error_t> error(xcb_request_check(
        c, xcb_shm_put_image_checked(c, window_, gc_, width, height, 0, 0, width, height, 0, 0, 24,
                                     XCB_IMAGE_FORMAT_Z_PIXMAP, 0, segment.serverId, 0)));
    // A broken connection can yield no error object, so its state is tested as well.
    return !error && !xcb_connection_has_error(c);
}

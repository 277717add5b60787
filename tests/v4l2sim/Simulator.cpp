/*
 * Simulates V4L2 capture devices inside the calling process: Open gives out one end of a socket
 * pair for a configured path, and Ioctl, Mmap, StatFd, Dup and Close then act on that descriptor
 * as if it were the device's. Configure builds the devices; a descriptor leads to a Handle, which
 * its duplicates share, and the handle leads to its Device with the format, the controls and the
 * buffer queue. One mutex guards all of this. While a device streams, FrameLoop runs on a thread
 * of its own and moves buffers from the queued list to the done list, from which VIDIOC_DQBUF
 * takes them, and Resync turns done buffers and waiting events into socket data that poll can see.
 * REQBUFS must come before QBUF and STREAMON, and StopStream before ReleaseQueue, since the thread
 * writes into the memory that ReleaseQueue unmaps.
 */
#include "Simulator.h"

#include <dlfcn.h>
#include <endian.h>
#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/version.h>
#include <linux/videodev2.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "SimPicture.h"

namespace {

using Clock = std::chrono::steady_clock;

// How many frames late the camera's thread may wake and still deliver every frame.
constexpr int kCatchUpFrames = 4;

// RTLD_NEXT searches the objects after this one, so a function of the same name defined here is
// passed over. T must be the exact pointer type, as the cast checks nothing, and a name that is
// not found gives a null pointer.
template <typename T>
T Resolve(const char* name) {
    return reinterpret_cast<T>(dlsym(RTLD_NEXT, name));
}

// The lowest byte is the first character: 0x56595559 holds 59 55 59 56 from the bottom up and
// becomes "YUYV".
std::string FourccText(uint32_t f) {
    std::string s(4, ' ');
    for (int i = 0; i < 4; ++i) s[size_t(i)] = char((f >> (8 * i)) & 0xff);
    return s;
}

// Keeps the last byte 0, so the field is a terminated string however long the name is: a 32-byte
// field takes at most 31 characters. The size must be at least 1, because size - 1 would wrap
// around at 0.
void CopyName(uint8_t* to, size_t size, const std::string& from) {
    std::memset(to, 0, size);
    std::memcpy(to, from.data(), std::min(size - 1, from.size()));
}

// Eight digits with leading zeros give ids one width in the record; with "0x" and the NUL that is
// 11 of the 16 bytes.
std::string Hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", v);
    return text;
}

// An id carries its class in the upper bits: 0x00980900 reduces to 0x00980000, the user class.
bool IsUserClass(uint32_t id) {
    return V4L2_CTRL_ID2WHICH(id) == V4L2_CTRL_CLASS_USER;
}

// A class entry is a heading without a value. With both flags set, G_CTRL refuses it as write-only
// and SetControl as read-only.
constexpr uint32_t kClassFlags = V4L2_CTRL_FLAG_READ_ONLY | V4L2_CTRL_FLAG_WRITE_ONLY;

}  // namespace

// Filled on the first call and kept. The lookups are matched to the members of Libc by position,
// so the two orders must change together.
const Simulator::Libc& Simulator::Real() {
    static const Libc libc{Resolve<int (*)(const char*, int, ...)>("open"),
                           Resolve<int (*)(int)>("close"),
                           Resolve<int (*)(int, unsigned long, ...)>("ioctl"),
                           Resolve<void* (*)(void*, size_t, int, int, int, off_t)>("mmap"),
                           Resolve<ssize_t (*)(int, void*, size_t)>("read"),
                           Resolve<int (*)(int)>("dup")};
    return libc;
}

// The first call runs the constructor and so reads the configuration. Nothing the constructor does
// may come back here, as entering the initialisation of a static again on the same thread is
// undefined.
Simulator& Simulator::Instance() {
    static Simulator* instance = new Simulator;  // never destroyed: libc calls come until exit
    return *instance;
}

Simulator::Simulator() {
    LoadFromEnvironment();
}

// Without the variable, or with an empty one, no device is set up. A file that cannot be opened or
// parsed is only reported on stderr; the process goes on.
void Simulator::LoadFromEnvironment() {
    const char* file = std::getenv("V4L2SIM_CONFIG");
    if (!file || !*file) return;
    // Read with the real calls: the stream classes could come back into open().
    std::string text;
    const int fd = Real().open(file, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "v4l2sim: cannot read %s\n", file);
        return;
    }
    char chunk[4096];
    ssize_t got = 0;
    while ((got = Real().read(fd, chunk, sizeof chunk)) > 0) text.append(chunk, size_t(got));
    Real().close(fd);
    std::string error;
    if (Configure(text, error) != 0) std::fprintf(stderr, "v4l2sim: %s: %s\n", file, error.c_str());
}

// Returns 0, or -1 with the reason in error. The text is parsed into a local config first, so a
// bad text leaves the present devices as they were.
int Simulator::Configure(const std::string& text, std::string& error) {
    SimConfig config;
    if (!SimConfig::Parse(text, config, error)) return -1;
    std::unique_lock lock(mutex_);
    // A handle holds a plain pointer to its Device, which devices_.clear() below would leave
    // dangling.
    if (!handles_.empty()) {
        error = "devices are still open";
        return -1;
    }
    // FrameLoop works on the Device by pointer, and destroying a std::thread that is still
    // joinable ends the process, so the threads are joined before the devices go.
    for (auto& d : devices_) {
        StopStream(*d, lock);
        ReleaseQueue(*d, lock);
    }
    devices_.clear();
    recordPath_ = config.recordPath;
    for (SimDeviceConfig& c : config.devices) {
        auto d = std::make_unique<Device>();
        d->config = c;
        // Class controls head the controls of each class that has any.
        bool user = false, camera = false;
        // The scan reads c.controls while the headings are added to the copy in d->config, so the
        // loop does not walk a list that is growing.
        for (const SimControl& control : c.controls) {
            user |= IsUserClass(control.id);
            camera |= V4L2_CTRL_ID2WHICH(control.id) == V4L2_CTRL_CLASS_CAMERA;
        }
        if (user)
            d->config.controls.push_back(SimControl{V4L2_CID_USER_CLASS,
                                                    V4L2_CTRL_TYPE_CTRL_CLASS,
                                                    "User Controls",
                                                    0,
                                                    0,
                                                    0,
                                                    0,
                                                    kClassFlags,
                                                    {},
                                                    0});
        if (camera)
            d->config.controls.push_back(SimControl{V4L2_CID_CAMERA_CLASS,
                                                    V4L2_CTRL_TYPE_CTRL_CLASS,
                                                    "Camera Controls",
                                                    0,
                                                    0,
                                                    0,
                                                    0,
                                                    kClassFlags,
                                                    {},
                                                    0});
        // VIDIOC_QUERYCTRL finds the next control as the first one with a greater id, which needs
        // ascending order. The headings get their place from it as well: the user class id
        // 0x00980001 sorts before 0x00980900.
        std::stable_sort(d->config.controls.begin(), d->config.controls.end(),
                         [](const SimControl& a, const SimControl& b) { return a.id < b.id; });
        // values and flags run parallel to config.controls, and one index serves all three. They
        // are filled after the sort for that reason, and the controls must not be reordered later.
        for (const SimControl& control : d->config.controls) {
            d->values.push_back(control.defaultValue);
            d->flags.push_back(control.flags);
        }
        // A second pass, because a partner may sort behind its automatic control and needs its
        // flags entry first. An automatic control with default 1 starts its partner inactive; with
        // default 0 the partner keeps its configured flags.
        for (size_t i = 0; i < d->config.controls.size(); ++i) {
            const SimControl& control = d->config.controls[i];
            const int partner =
                control.manualPartner ? ControlIndex(*d, control.manualPartner) : -1;
            if (partner >= 0 && d->values[i]) d->flags[size_t(partner)] |= V4L2_CTRL_FLAG_INACTIVE;
        }
        // The device starts in its first format, size and interval. front() of an empty list is
        // undefined, so a device must come with at least one format, that with a size, and that
        // with an interval.
        const SimPixelFormat& first = d->config.formats.front();
        d->fourcc = first.fourcc;
        d->width = first.sizes.front().width;
        d->height = first.sizes.front().height;
        d->interval = first.sizes.front().intervals.front();
        devices_.push_back(std::move(d));
    }
    return 0;
}

// Called with the lock held. Unplugged devices are found too, so callers that care look at
// `present`. The pointer stays good until the next Configure, as the devices are held by
// unique_ptr.
Simulator::Device* Simulator::DeviceByPath(const std::string& path) {
    for (auto& d : devices_)
        if (d->config.path == path) return d.get();
    return nullptr;
}

// The ten characters of "/dev/video" are compared before the lock is taken, so other paths cost no
// locking. A configured device that is unplugged still counts as one; Open and StatPath then
// answer ENOENT for it.
bool Simulator::IsDevicePath(const char* path) {
    if (!path || std::strncmp(path, "/dev/video", 10) != 0) return false;
    std::lock_guard lock(mutex_);
    return DeviceByPath(path) != nullptr;
}

// Called with the lock held. The caller gets its own share of the handle, which keeps it alive
// when another thread closes the descriptor while a VIDIOC_DQBUF is waiting with the lock
// released.
std::shared_ptr<Simulator::Handle> Simulator::HandleOf(int fd) {
    auto it = handles_.find(fd);
    return it == handles_.end() ? nullptr : it->second;
}

// The file is opened and closed for every line, so a line can be read by others as soon as this
// returns. A file that cannot be opened is passed over silently.
void Simulator::Record(const std::string& line) {
    if (recordPath_.empty()) return;
    if (FILE* f = std::fopen(recordPath_.c_str(), "a")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

// ---- descriptors ----

int Simulator::Open(const char* path, int flags) {
    std::lock_guard lock(mutex_);
    Device* d = DeviceByPath(path);
    if (!d || !d->present) {
        errno = ENOENT;
        return -1;
    }
    // Frames and controls need read access: O_RDONLY and O_RDWR pass, O_WRONLY does not.
    if ((flags & O_ACCMODE) == O_WRONLY) {
        errno = EINVAL;
        return -1;
    }
    if (d->config.denied) {
        errno = EACCES;
        return -1;
    }
    // pair[0] becomes the application's descriptor, which it can poll like a device node; pair[1]
    // stays here, and bytes sent into it make pair[0] ready. O_NONBLOCK has to reach the socket
    // because VIDIOC_DQBUF reads it back with fcntl.
    int pair[2];
    const int type = SOCK_STREAM | ((flags & O_CLOEXEC) ? SOCK_CLOEXEC : 0) |
                     ((flags & O_NONBLOCK) ? SOCK_NONBLOCK : 0);
    if (socketpair(AF_UNIX, type, 0, pair) != 0) return -1;
    // simFds_ is indexed by descriptor, so a number from kMaxFds up could not be marked as
    // simulated. The caller sees the error of a process that has run out of descriptors.
    if (pair[0] >= kMaxFds) {
        Real().close(pair[0]);
        Real().close(pair[1]);
        errno = EMFILE;
        return -1;
    }
    // Set even if the caller did not ask for O_CLOEXEC, since the peer would otherwise stay open
    // in a program started by exec.
    fcntl(pair[1], F_SETFD, FD_CLOEXEC);
    auto h = std::make_shared<Handle>();
    h->device = d;
    h->peer = pair[1];
    // A second descriptor for the application's end, with which Resync takes unread bytes back and
    // which keeps that end open after Unplug has replaced the application's own. It is placed from
    // kMaxFds up, away from the numbers applications use; where the descriptor limit forbids that,
    // any free number does.
    h->appSide = fcntl(pair[0], F_DUPFD_CLOEXEC, kMaxFds);
    if (h->appSide < 0) h->appSide = fcntl(pair[0], F_DUPFD_CLOEXEC, 0);
    h->fds.push_back(pair[0]);
    handles_[pair[0]] = h;
    // Set last, when handles_ already has the entry; the release order lets a reader that loads
    // the flag with acquire rely on it.
    simFds_[size_t(pair[0])].store(true, std::memory_order_release);
    return pair[0];
}

// The copy joins the same Handle, so both descriptors share events, subscriptions, priority and
// ownership of the buffers. A descriptor that is not simulated is just duplicated.
int Simulator::Dup(int fd) {
    std::lock_guard lock(mutex_);
    auto h = HandleOf(fd);
    const int copy = Real().dup(fd);
    if (copy < 0 || !h) return copy;
    if (copy >= kMaxFds) {
        Real().close(copy);
        errno = EMFILE;
        return -1;
    }
    h->fds.push_back(copy);
    handles_[copy] = h;
    simFds_[size_t(copy)].store(true, std::memory_order_release);
    return copy;
}

// Descriptors that are not simulated go straight to the real close.
int Simulator::Close(int fd) {
    std::unique_lock lock(mutex_);
    auto h = HandleOf(fd);
    if (!h) return Real().close(fd);
    // Flag and entry go before the real close: once that returns, the kernel may hand the same
    // number to another thread, and clearing them later would hit the new file.
    simFds_[size_t(fd)].store(false, std::memory_order_release);
    handles_.erase(fd);
    std::erase(h->fds, fd);
    const int result = Real().close(fd);
    // Only the last descriptor of a handle ends its stream. With 5 and its duplicate 6, closing 5
    // leaves the frames running and closing 6 stops them. The local h keeps the handle alive
    // meanwhile, as StopStream still calls Resync on it.
    if (h->fds.empty()) {
        Device* d = h->device;
        if (d->owner == h.get()) {
            StopStream(*d, lock);
            ReleaseQueue(*d, lock);
        }
        // Closed after StopStream, whose Resync uses both ends. The -1 then makes later Resync
        // calls return at once.
        Real().close(h->peer);
        Real().close(h->appSide);
        h->peer = h->appSide = -1;
    }
    return result;
}

// An ordinary byte in the socket stands for "a buffer is done" and an out-of-band byte for "an
// event waits", which poll reports as POLLIN and POLLPRI. Run this after every change to d.done or
// h.events, or a poller sleeps on or wakes for nothing.
void Simulator::Resync(Handle& h) {
    // Called with the lock held: the socket's readiness follows the handle's state.
    if (h.gone || h.peer < 0) return;
    const bool in = h.device->owner == &h && !h.device->done.empty();
    const bool pri = !h.events.empty();
    // The signals are states, not counts. When the done list grows from 0 to 1 a byte is sent,
    // from 1 to 2 nothing happens here, and back at 0 the byte is taken out again.
    if (in == h.signalIn && pri == h.signalPri) return;
    char scratch[64];
    // Both kinds are drained and then sent afresh. An ordinary recv does not return out-of-band
    // data, so that byte needs a loop of its own.
    while (recv(h.appSide, scratch, 1, MSG_OOB | MSG_DONTWAIT) > 0) {
    }
    while (recv(h.appSide, scratch, sizeof scratch, MSG_DONTWAIT) > 0) {
    }
    const char one = 1;
    if (pri) send(h.peer, &one, 1, MSG_OOB | MSG_NOSIGNAL | MSG_DONTWAIT);
    if (in) send(h.peer, &one, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    h.signalIn = in;
    h.signalPri = pri;
}

// Does not join the frame thread, because FrameLoop calls this on that very thread. It only sets
// stopThread; thread and buffers are put away by the owner's last Close or when SetPresent plugs
// the device in again.
void Simulator::Unplug(Device& d) {
    // Lock held. Every descriptor on the device becomes a pipe without reader, which
    // polls as POLLERR; pollers already waiting are woken through the old socket.
    // The unplug is recorded first: a test that sees the failure reads the record at once.
    Record("UNPLUG " + d.config.path);
    d.present = false;
    d.streaming = false;
    d.stopThread = true;
    d.queued.clear();
    d.done.clear();
    // handles_ has one entry per descriptor, so a handle with duplicates turns up several times.
    // The inner loop replaces all its descriptors at the first meeting, and `gone` skips the
    // others.
    for (auto& [fd, h] : handles_) {
        if (h->device != &d || h->gone) continue;
        int dead[2];
        // If no pipe can be made the descriptors stay sockets, but `gone` is still set below, so
        // ioctl calls fail with ENODEV either way.
        if (pipe2(dead, O_CLOEXEC) == 0) {
            Real().close(dead[0]);
            for (int any : h->fds) {
                // dup3 sets close-on-exec from its own argument, so each descriptor's present
                // setting is read first and carried over. The numbers the application holds stay
                // the same.
                const int cloexec = fcntl(any, F_GETFD);
                dup3(dead[1], any, (cloexec & FD_CLOEXEC) ? O_CLOEXEC : 0);
            }
            Real().close(dead[1]);
        }
        const char one = 1;
        send(h->peer, &one, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        h->gone = true;
    }
    // Wakes a VIDIOC_DQBUF that waits for a frame, which then sees `gone` and returns ENODEV, and
    // a frame thread that sleeps until its next frame.
    changed_.notify_all();
}

// Returns -1 for an unknown path and 0 otherwise, also when the device is already in the wanted
// state, in which case nothing is recorded or announced. An unplugging that FrameLoop starts
// itself is recorded but not announced.
int Simulator::SetPresent(const std::string& path, bool present) {
    std::unique_lock lock(mutex_);
    Device* d = DeviceByPath(path);
    if (!d) return -1;
    if (!present && d->present) {
        Unplug(*d);
        Announce(*d, "remove");
    } else if (present && !d->present) {
        // The handle that streamed before the unplugging may still be open and own the queue.
        // Without this clearing, REQBUFS from a new handle would fail with EBUSY. Old handles stay
        // gone; the application has to open the device again.
        StopStream(*d, lock);
        ReleaseQueue(*d, lock);
        d->present = true;
        Record("PLUG " + path);
        Announce(*d, "add");
    }
    return 0;
}

// ---- udev's announcements ----

int Simulator::UeventSocket(int type) {
    // Datagrams keep message borders, so one recvmsg returns one announcement. Of the requested
    // type just the two flags are used, whatever socket kind was asked for.
    int pair[2];
    const int flags = type & (SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (socketpair(AF_UNIX, SOCK_DGRAM | flags, 0, pair) != 0) return -1;
    if (pair[0] >= kMaxFds) {
        Real().close(pair[0]);
        Real().close(pair[1]);
        errno = EMFILE;
        return -1;
    }
    fcntl(pair[1], F_SETFD, FD_CLOEXEC);
    // Announce sends with the lock held, so a listener that does not read must not be able to
    // block it.
    fcntl(pair[1], F_SETFL, O_NONBLOCK);
    std::lock_guard lock(mutex_);
    ueventPeers_[pair[0]] = pair[1];
    ueventFds_[size_t(pair[0])].store(true, std::memory_order_release);
    return pair[0];
}

// Works in the order of Close: the number is forgotten first and released last, since another
// thread may get it again at once.
int Simulator::CloseUevent(int fd) {
    std::lock_guard lock(mutex_);
    ueventFds_[size_t(fd)].store(false, std::memory_order_release);
    auto peer = ueventPeers_.find(fd);
    if (peer != ueventPeers_.end()) {
        Real().close(peer->second);
        ueventPeers_.erase(peer);
    }
    return Real().close(fd);
}

// Takes no lock: the real recvmsg may block until an announcement comes, and Announce needs the
// lock to send one.
ssize_t Simulator::ReceiveUevent(int fd, struct msghdr* message, int flags) {
    static auto next =
        reinterpret_cast<ssize_t (*)(int, struct msghdr*, int)>(dlsym(RTLD_NEXT, "recvmsg"));
    // The socket pair has no addresses: the kernel sets the length of the sender's to 0,
    // so the room the caller gave is noted first.
    const socklen_t room = message->msg_namelen;
    const ssize_t got = next(fd, message, flags);
    // A reader of udev messages expects a netlink sender. The address is filled in only after a
    // successful receive and where the caller's buffer can hold all of it.
    if (got >= 0 && message->msg_name && room >= sizeof(sockaddr_nl)) {
        sockaddr_nl from{};
        from.nl_family = AF_NETLINK;
        from.nl_groups = 2;  // udev's multicast group
        std::memcpy(message->msg_name, &from, sizeof from);
        message->msg_namelen = sizeof from;
    }
    return got;
}

void Simulator::Announce(const Device& d, const char* action) {
    // Lock held. udev's message: its header, then the device's properties, each ended by
    // a NUL.
    const std::string n = std::to_string(d.config.minor);
    std::string properties;
    auto add = [&](const std::string& key, const std::string& value) {
        properties += key + "=" + value;
        properties.push_back('\0');
    };
    add("ACTION", action);
    add("DEVPATH", "/class/video4linux/video" + n);
    add("SUBSYSTEM", "video4linux");
    add("SEQNUM", std::to_string(++ueventSequence_));
    add("DEVNAME", d.config.path);
    add("MAJOR", "81");
    add("MINOR", n);
    add("ID_V4L_VERSION", "2");
    add("ID_V4L_CAPABILITIES", ":capture:");
    // Nine characters are four digits, a colon and four digits: "046d:0825" gives vendor 046d and
    // product 0825. With any other length the three USB properties are left out.
    if (d.config.usb.size() == 9) {
        add("ID_BUS", "usb");
        add("ID_VENDOR_ID", d.config.usb.substr(0, 4));
        add("ID_MODEL_ID", d.config.usb.substr(5));
    }
    if (!d.config.serial.empty()) add("ID_SERIAL_SHORT", d.config.serial);
    if (!d.config.port.empty()) add("ID_PATH", d.config.port);
    // Sent as raw bytes, so the layout matters: 8 characters and eight 32-bit fields make 40 bytes
    // without padding, and the properties start at offset 40.
    struct Header {
        char prefix[8];
        uint32_t magic;
        uint32_t headerSize;
        uint32_t propertiesOffset;
        uint32_t propertiesLength;
        uint32_t subsystemHash;
        uint32_t devtypeHash;
        uint32_t tagBloomHigh;
        uint32_t tagBloomLow;
    } header{};
    // Seven letters and the terminating NUL fill the prefix exactly.
    std::memcpy(header.prefix, "libudev", 8);
    // The magic is the one field in big-endian order; sizes and offsets stay in the byte order of
    // the host.
    header.magic = htobe32(0xfeedcafe);
    header.headerSize = sizeof header;
    header.propertiesOffset = sizeof header;
    header.propertiesLength = uint32_t(properties.size());
    std::string datagram(reinterpret_cast<const char*>(&header), sizeof header);
    datagram += properties;
    // Every open listener gets its own copy. One whose socket is full misses this message, and the
    // send result is not looked at.
    for (const auto& [fd, peer] : ueventPeers_)
        send(peer, datagram.data(), datagram.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
}

// Replaces all flags of the control at once, so a caller who wants to keep V4L2_CTRL_FLAG_INACTIVE
// has to pass it again. Returns -1 for an unknown device or control; setting the flags it already
// has sends no event.
int Simulator::SetControlFlags(const std::string& path, uint32_t id, uint32_t flags) {
    std::lock_guard lock(mutex_);
    Device* d = DeviceByPath(path);
    const int index = d ? ControlIndex(*d, id) : -1;
    if (index < 0) return -1;
    if (d->flags[size_t(index)] == flags) return 0;
    d->flags[size_t(index)] = flags;
    SendControlEvent(*d, nullptr, index, V4L2_EVENT_CTRL_CH_FLAGS);
    return 0;
}

// Counts over all streams since the device was configured, while `delivered` starts at 0 with
// every STREAMON. -1 means there is no such device.
long Simulator::FramesDelivered(const std::string& path) {
    std::lock_guard lock(mutex_);
    Device* d = DeviceByPath(path);
    return d ? d->totalFrames : -1;
}

// Counts the frames handed out by VIDIOC_DQBUF. It lags behind FramesDelivered by those still in
// the done list and those StopStream threw away.
long Simulator::FramesTaken(const std::string& path) {
    std::lock_guard lock(mutex_);
    Device* d = DeviceByPath(path);
    return d ? d->totalTaken : -1;
}

// Presents the path as a character device with major 81, the number of video4linux; the minor
// comes from the configuration.
int Simulator::StatPath(const char* path, struct stat* st) {
    std::lock_guard lock(mutex_);
    Device* d = DeviceByPath(path);
    if (!d || !d->present) {
        errno = ENOENT;
        return -1;
    }
    std::memset(st, 0, sizeof *st);
    st->st_mode = S_IFCHR | 0660;
    st->st_rdev = makedev(81, d->config.minor);
    st->st_nlink = 1;
    st->st_blksize = 4096;
    return 0;
}

// Answers for an unplugged device too, from the handle: Configure keeps the Device alive as long
// as a handle is open.
int Simulator::StatFd(int fd, struct stat* st) {
    std::lock_guard lock(mutex_);
    auto h = HandleOf(fd);
    if (!h) {
        errno = EBADF;
        return -1;
    }
    std::memset(st, 0, sizeof *st);
    st->st_mode = S_IFCHR | 0660;
    st->st_rdev = makedev(81, h->device->config.minor);
    st->st_nlink = 1;
    st->st_blksize = 4096;
    return 0;
}

ssize_t Simulator::Read(int fd) {
    std::lock_guard lock(mutex_);
    auto h = HandleOf(fd);
    errno = h && h->gone ? ENODEV : EINVAL;  // no read() I/O, as with UVC
    return -1;
}

// Maps the memory file behind the queue, not the descriptor that was passed. The offset picks the
// buffer, as VIDIOC_QUERYBUF reported it: with buffers of 614400 bytes, 1228800 is buffer 2. The
// application's mapping holds the memory by itself and outlives ReleaseQueue.
void* Simulator::Mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset) {
    std::lock_guard lock(mutex_);
    auto h = HandleOf(fd);
    if (!h || h->gone) {
        errno = ENODEV;
        return MAP_FAILED;
    }
    Device& d = *h->device;
    // A zero bufferSize is ruled out before the two divisions by it. The offset must be the exact
    // start of a buffer, and a mapping may not run into the next one.
    if (d.memfd < 0 || !(flags & MAP_SHARED) || offset < 0 || d.bufferSize == 0 ||
        offset % d.bufferSize != 0 || size_t(offset) / d.bufferSize >= d.buffers.size() ||
        length > d.bufferSize) {
        errno = EINVAL;
        return MAP_FAILED;
    }
    return Real().mmap(addr, length, prot, flags, d.memfd, offset);
}

// ---- streaming ----

uint32_t Simulator::SizeImage(const Device& d) const {
    return d.width * d.height * 2;  // YUYV, and the most an MJPG frame may take
}

// Needs the lock and a stopped frame thread. It also takes a half-built queue, which REQBUFS
// relies on when a step fails, and clearing the owner lets another handle ask for buffers.
void Simulator::ReleaseQueue(Device& d, std::unique_lock<std::mutex>&) {
    if (d.memory) munmap(d.memory, d.memorySize);
    if (d.memfd >= 0) Real().close(d.memfd);
    d.memory = nullptr;
    d.memfd = -1;
    d.memorySize = 0;
    d.buffers.clear();
    d.queued.clear();
    d.done.clear();
    d.owner = nullptr;
}

// Gives up the lock while it joins, because FrameLoop needs it to leave its wait. Other calls may
// change the device meanwhile, so callers must not rely on what they read before. It must not run
// on the frame thread, which would wait for itself.
void Simulator::StopStream(Device& d, std::unique_lock<std::mutex>& lock) {
    d.streaming = false;
    d.stopThread = true;
    changed_.notify_all();
    if (d.thread.joinable()) {
        // Moved out under the lock, so that a second caller finds nothing joinable and does not
        // join the same thread again.
        std::thread thread = std::move(d.thread);
        lock.unlock();
        thread.join();
        lock.lock();
    }
    // After the join no more buffers can arrive. Filled and empty ones alike go back to the
    // application, which must queue them again, and Resync takes away the readable signal.
    d.queued.clear();
    d.done.clear();
    for (Buffer& b : d.buffers) b.queued = b.done = false;
    if (d.owner) Resync(*d.owner);
}

// Drawn once per STREAMON and copied for every frame. It stays right for the whole stream because
// S_FMT is refused as long as buffers exist. Every format but MJPEG gets YUYV data.
void Simulator::PrepareFrame(Device& d) {
    d.frame = d.fourcc == V4L2_PIX_FMT_MJPEG ? SimPicture::Jpeg(d.width, d.height)
                                             : SimPicture::Yuyv(d.width, d.height);
}

// In YUYV the even bytes are luma and the odd ones colour, so the step of two leaves the colour
// alone. With rampFrames 4 the gain runs 64, 112, 160, 208 and then 256; at the first frame a luma
// of 235 becomes 16 + 219 * 64 / 256 = 70.
void Simulator::Expose(Device& d, uint8_t* frame, size_t bytes) {
    const SimDeviceConfig& c = d.config;
    // Brightness as an automatic exposure brings it up: a quarter at the first frame,
    // full from frame `rampFrames` on, in even steps; luma about black level 16 scaled.
    const int gain256 = c.rampFrames > 0 && d.delivered < c.rampFrames
                            ? 64 + (256 - 64) * d.delivered / c.rampFrames
                            : 256;
    uint32_t state = d.noiseState;
    for (size_t i = 0; i < bytes; i += 2) {
        int y = 16 + ((frame[i] - 16) * gain256) / 256;
        // The remainder runs from 0 to twice the amplitude and is shifted to lie about zero: noise
        // 2 gives 0..4, hence -2..2. A state of 0 would stay 0 for good in this generator.
        if (c.noise > 0) {
            state ^= state << 13;  // xorshift32
            state ^= state >> 17;
            state ^= state << 5;
            y += static_cast<int>(state % uint32_t(2 * c.noise + 1)) - c.noise;
        }
        // Noise can push luma below 0 or above 255, where the cast alone would wrap black to
        // white.
        frame[i] = static_cast<uint8_t>(std::clamp(y, 0, 255));
    }
    // Carried over to the next frame, so that the noise does not repeat from frame to frame.
    d.noiseState = state;
}

// Holds the lock except while it waits, so the lists and buffers can be used freely between two
// waits. It ends when stopThread is set or when it unplugs the device itself.
void Simulator::FrameLoop(Device* d) {
    std::unique_lock lock(mutex_);
    // Worked out once, which is why S_PARM is refused while streaming. 1/30 gives 33333
    // microseconds; a denominator of 0 counts as 1 to keep the division defined.
    const auto interval = std::chrono::microseconds(uint64_t{d->interval.numerator} * 1000000 /
                                                    std::max<uint32_t>(1, d->interval.denominator));
    // The camera keeps its own clock: a frame is stamped with the moment it was due, and a
    // thread woken late catches up, as frames taken meanwhile would wait in the driver's
    // buffers. Behind by more than the buffers hold, the frames missed are lost (their
    // sequence numbers are skipped) and the clock keeps its beat.
    const auto behindAtMost = interval * kCatchUpFrames;
    auto next = Clock::now() + std::chrono::milliseconds(d->config.slowFirstMs) + interval;
    while (!d->stopThread) {
        // Returns true only when stopThread is set. Other notifications on changed_, such as those
        // for delivered frames, just make it go on waiting for the due time.
        if (changed_.wait_until(lock, next, [d] { return d->stopThread; })) break;
        // At 30 frames a second a wake-up 150 ms late skips one frame, as 133 ms are allowed;
        // those due at 33, 67, 100 and 133 ms are then delivered one after another without
        // waiting.
        while (next + behindAtMost < Clock::now()) {
            next += interval;
            ++d->sequence;
        }
        const Clock::time_point due = next;
        next += interval;
        const SimDeviceConfig& c = d->config;
        // Checked when a frame is due: with unplugAfter 3 the device vanishes at the moment of the
        // fourth frame, and with 0 before the first.
        if (c.unplugAfter >= 0 && d->delivered >= c.unplugAfter) {
            Unplug(*d);
            break;
        }
        // The stream stays on and the clock runs, but nothing is delivered any more, so a blocking
        // VIDIOC_DQBUF waits until the stream is stopped or the device unplugged.
        if (c.stallAfter >= 0 && d->delivered >= c.stallAfter) continue;
        // Taken before the look for a free buffer, so a frame lost for want of one leaves a gap in
        // the numbers that the application can see.
        const uint32_t sequence = d->sequence++;
        if (d->queued.empty()) continue;  // no buffer to fill: the frame is lost
        const uint32_t index = d->queued.front();
        d->queued.pop_front();
        Buffer& b = d->buffers[index];
        // Keeps a picture larger than the buffer from running into the memory of the next one.
        const size_t bytes = std::min<size_t>(d->frame.size(), d->bufferSize);
        uint8_t* frame = d->memory + size_t{index} * d->bufferSize;
        std::memcpy(frame, d->frame.data(), bytes);
        if (d->fourcc == V4L2_PIX_FMT_YUYV && (c.rampFrames > 0 || c.noise > 0))
            Expose(*d, frame, bytes);
        b.bytesUsed = static_cast<uint32_t>(bytes);
        b.sequence = sequence;
        // The steady clock is CLOCK_MONOTONIC, the clock the driver's timestamps are on.
        const auto since =
            std::chrono::duration_cast<std::chrono::microseconds>(due.time_since_epoch());
        b.timestamp.tv_sec = static_cast<time_t>(since.count() / 1000000);
        b.timestamp.tv_usec = static_cast<suseconds_t>(since.count() % 1000000);
        // A buffer is in the queued list, in the done list, or with the application; flags and
        // lists must change together, as VIDIOC_QBUF judges by the flags.
        b.queued = false;
        b.done = true;
        d->done.push_back(index);
        ++d->delivered;
        ++d->totalFrames;
        // Resync reaches those who poll the descriptor, the notification those who block in
        // VIDIOC_DQBUF; both are needed.
        if (d->owner) Resync(*d->owner);
        changed_.notify_all();
    }
}

// ---- controls ----

int Simulator::ControlIndex(const Device& d, uint32_t id) const {
    // The first match wins if an id is listed twice. The index is good for config.controls, values
    // and flags alike; -1 means the device has no such control.
    for (size_t i = 0; i < d.config.controls.size(); ++i)
        if (d.config.controls[i].id == id) return int(i);
    return -1;
}

// Each handle numbers its own events, so the sequence is stamped into a copy here, and one event
// can be queued to several handles.
void Simulator::QueueEvent(Handle& h, const v4l2_event& event) {
    v4l2_event copy = event;
    copy.sequence = h.eventSequence++;
    clock_gettime(CLOCK_MONOTONIC, &copy.timestamp);
    h.events.push_back(copy);
    Resync(h);
}

// Reads value and flags from the device, so both must be updated before the call.
void Simulator::SendControlEvent(Device& d, Handle* changer, int index, uint32_t changes) {
    const SimControl& c = d.config.controls[size_t(index)];
    v4l2_event event{};
    event.type = V4L2_EVENT_CTRL;
    event.id = c.id;
    event.u.ctrl.changes = changes;
    event.u.ctrl.type = c.type;
    event.u.ctrl.value = d.values[size_t(index)];
    event.u.ctrl.flags = d.flags[size_t(index)];
    event.u.ctrl.minimum = c.minimum;
    event.u.ctrl.maximum = c.maximum;
    event.u.ctrl.step = c.step;
    event.u.ctrl.default_value = c.defaultValue;
    for (auto& [fd, h] : handles_) {
        // A handle with duplicates has several entries in handles_; going by its first descriptor
        // alone delivers the event once per handle.
        if (h->device != &d || h->gone || h->fds.front() != fd) continue;
        for (const Subscription& s : h->subscriptions) {
            if (s.id != c.id) continue;
            // The one who changed a value hears of it only when asked to; flag changes
            // reach everyone.
            if (h.get() == changer && !(s.flags & V4L2_EVENT_SUB_FL_ALLOW_FEEDBACK) &&
                !(changes & V4L2_EVENT_CTRL_CH_FLAGS))
                continue;
            QueueEvent(*h, event);
        }
    }
}

// Returns 0 or an errno value. With apply false it checks and changes nothing, which lets
// VIDIOC_S_EXT_CTRLS test a whole list first. The adjusted value is not handed back; callers read
// it from d.values.
int Simulator::SetControl(Handle& h, int index, int32_t value, bool apply) {
    Device& d = *h.device;
    const SimControl& c = d.config.controls[size_t(index)];
    const uint32_t flags = d.flags[size_t(index)];
    if (flags & V4L2_CTRL_FLAG_READ_ONLY) return EACCES;
    if (flags & V4L2_CTRL_FLAG_GRABBED) return EBUSY;
    switch (c.type) {
        // Clamps, then rounds to the nearest step counted from the minimum. With 0..255 and step
        // 10, 127 becomes 130; 255 would round to 260, past the maximum, and falls back to 250.
        // The 64-bit offset holds ranges that span most of int32_t, and the step must not be 0.
        case V4L2_CTRL_TYPE_INTEGER: {
            value = std::clamp(value, c.minimum, c.maximum);
            const int64_t offset = int64_t(value) - c.minimum;
            value = int32_t(c.minimum + (offset + c.step / 2) / c.step * c.step);
            if (value > c.maximum) value -= c.step;
            break;
        }
        case V4L2_CTRL_TYPE_BOOLEAN:
            value = value ? 1 : 0;
            break;
        case V4L2_CTRL_TYPE_MENU:
            if (value < c.minimum || value > c.maximum) return ERANGE;
            break;
        case V4L2_CTRL_TYPE_BUTTON:
            value = 0;
            break;
        default:
            return EACCES;
    }
    if (!apply) return 0;
    // Comes after the apply test, so a trial run does not meet this error. The attempt is recorded
    // and the old value stays.
    if (c.refuse) {
        Record("S_CTRL " + Hex(c.id) + " " + std::to_string(value) + " refused");
        return c.refuse;
    }
    Record("S_CTRL " + Hex(c.id) + " " + std::to_string(value));
    // A button has no state: the press is recorded, but no value is stored and no event sent.
    if (c.type == V4L2_CTRL_TYPE_BUTTON) return 0;
    const bool changed = d.values[size_t(index)] != value;
    d.values[size_t(index)] = value;
    // Setting the value a control already has sends no event, though it was recorded above as a
    // request.
    if (changed) SendControlEvent(d, &h, index, V4L2_EVENT_CTRL_CH_VALUE);
    // Any non-zero value counts as automatic and makes the partner inactive; 0 makes it active
    // again. Its event goes out only if the flag really changes, and, being a flag change, it
    // reaches the changer too.
    if (c.manualPartner) {
        const int partner = ControlIndex(d, c.manualPartner);
        if (partner >= 0) {
            const uint32_t old = d.flags[size_t(partner)];
            const uint32_t now =
                value ? (old | V4L2_CTRL_FLAG_INACTIVE) : (old & ~V4L2_CTRL_FLAG_INACTIVE);
            if (now != old) {
                d.flags[size_t(partner)] = now;
                SendControlEvent(d, &h, partner, V4L2_EVENT_CTRL_CH_FLAGS);
            }
        }
    }
    return 0;
}

// ---- ioctl ----

namespace {

// QBUF, STREAMON and STREAMOFF are not in the list; DeviceIoctl guards those by the owner of the
// queue instead.
bool IsPriorityChecked(unsigned long request) {
    switch (request) {
        case VIDIOC_S_FMT:
        case VIDIOC_S_PARM:
        case VIDIOC_S_INPUT:
        case VIDIOC_S_CTRL:
        case VIDIOC_S_EXT_CTRLS:
        case VIDIOC_REQBUFS:
        case VIDIOC_CREATE_BUFS:
        case VIDIOC_S_PRIORITY:
            return true;
        default:
            return false;
    }
}

// Used only to choose the error for a null argument: EFAULT for a request the device has, ENOTTY
// for others. A request newly handled in DeviceIoctl belongs in this list too.
bool IsKnownRequest(unsigned long request) {
    switch (request) {
        case VIDIOC_QUERYCAP:
        case VIDIOC_ENUMINPUT:
        case VIDIOC_G_INPUT:
        case VIDIOC_S_INPUT:
        case VIDIOC_G_PRIORITY:
        case VIDIOC_S_PRIORITY:
        case VIDIOC_ENUM_FMT:
        case VIDIOC_ENUM_FRAMESIZES:
        case VIDIOC_ENUM_FRAMEINTERVALS:
        case VIDIOC_G_FMT:
        case VIDIOC_TRY_FMT:
        case VIDIOC_S_FMT:
        case VIDIOC_G_PARM:
        case VIDIOC_S_PARM:
        case VIDIOC_QUERYCTRL:
        case VIDIOC_QUERY_EXT_CTRL:
        case VIDIOC_QUERYMENU:
        case VIDIOC_G_CTRL:
        case VIDIOC_S_CTRL:
        case VIDIOC_G_EXT_CTRLS:
        case VIDIOC_S_EXT_CTRLS:
        case VIDIOC_TRY_EXT_CTRLS:
        case VIDIOC_SUBSCRIBE_EVENT:
        case VIDIOC_UNSUBSCRIBE_EVENT:
        case VIDIOC_DQEVENT:
        case VIDIOC_REQBUFS:
        case VIDIOC_QUERYBUF:
        case VIDIOC_QBUF:
        case VIDIOC_DQBUF:
        case VIDIOC_STREAMON:
        case VIDIOC_STREAMOFF:
            return true;
        default:
            return false;
    }
}

}  // namespace

// Turns the errno values of DeviceIoctl into the -1 and errno of the system call. The local h
// keeps the handle alive while a request waits with the lock released.
int Simulator::Ioctl(int fd, unsigned long request, void* arg) {
    std::unique_lock lock(mutex_);
    auto h = HandleOf(fd);
    if (!h) {
        // The real ioctl may block, and other descriptors must not have to wait for it.
        lock.unlock();
        return Real().ioctl(fd, request, arg);
    }
    if (h->gone) {
        errno = ENODEV;
        return -1;
    }
    if (!arg && request != VIDIOC_LOG_STATUS) {
        // Only requests the device knows look at their argument.
        errno = IsKnownRequest(request) ? EFAULT : ENOTTY;
        return -1;
    }
    // Requests that change the device wait for whoever holds a higher priority.
    if (IsPriorityChecked(request)) {
        // Only a strictly higher priority blocks: beside a handle at V4L2_PRIORITY_RECORD, one at
        // the default gets EBUSY, while handles of equal priority do not hinder each other.
        for (auto& [other, oh] : handles_)
            if (oh->device == h->device && oh->priority > h->priority) {
                errno = EBUSY;
                return -1;
            }
    }
    const int error = DeviceIoctl(*h, request, arg, lock, fd);
    if (error == 0) return 0;
    errno = error;
    return -1;
}

// Returns 0 or an errno value and expects the lock held; it takes the lock itself because
// StopStream, STREAMON and a waiting DQBUF release it for a time. Cases that clear the caller's
// struct first save the input fields they still need.
int Simulator::DeviceIoctl(Handle& h, unsigned long request, void* arg,
                           std::unique_lock<std::mutex>& lock, int fd) {
    Device& d = *h.device;
    const SimDeviceConfig& c = d.config;
    auto formatOf = [&](uint32_t fourcc) -> const SimPixelFormat* {
        for (const SimPixelFormat& f : c.formats)
            if (f.fourcc == fourcc) return &f;
        return nullptr;
    };
    // Describes the format the device has at this moment, which is why TRY_FMT switches the device
    // over for a short while. Compressed frames have no fixed row length, hence the 0.
    auto fillPix = [&](v4l2_pix_format& pix) {
        pix.width = d.width;
        pix.height = d.height;
        pix.pixelformat = d.fourcc;
        pix.field = V4L2_FIELD_NONE;
        pix.bytesperline = d.fourcc == V4L2_PIX_FMT_YUYV ? d.width * 2 : 0;
        pix.sizeimage = SizeImage(d);
        pix.colorspace = V4L2_COLORSPACE_SRGB;
        pix.priv = V4L2_PIX_FMT_PRIV_MAGIC;
        pix.flags = 0;
        pix.ycbcr_enc = V4L2_YCBCR_ENC_601;
        pix.quantization = V4L2_QUANTIZATION_LIM_RANGE;
        pix.xfer_func = V4L2_XFER_FUNC_SRGB;
    };
    // The nearest size of a format, as the driver picks it for TRY_FMT and S_FMT.
    auto nearest = [](const SimPixelFormat& f, uint32_t w, uint32_t h) -> const SimFrameSize& {
        // Compares squared distances and keeps the earlier size on a tie. With 640x480 and
        // 1280x720 on offer, 800x600 is 40000 from the first and 244800 from the second and gets
        // 640x480. The signed 64-bit differences keep smaller sizes from wrapping.
        const SimFrameSize* best = &f.sizes.front();
        int64_t bestDistance = INT64_MAX;
        for (const SimFrameSize& s : f.sizes) {
            const int64_t dw = int64_t(s.width) - w, dh = int64_t(s.height) - h;
            if (dw * dw + dh * dh < bestDistance) {
                bestDistance = dw * dw + dh * dh;
                best = &s;
            }
        }
        return *best;
    };
    // The device's size comes from the list of its own format, so the nearest one is that very
    // entry, at distance 0.
    auto sizeNow = [&]() -> const SimFrameSize& {
        return nearest(*formatOf(d.fourcc), d.width, d.height);
    };
    // Buffers are sized for one format, so even the owner has to free them, with REQBUFS of count
    // 0, before it can set another.
    auto busyQueue = [&] { return d.owner && d.owner != &h ? true : !d.buffers.empty(); };

    switch (request) {
        case VIDIOC_QUERYCAP: {
            auto* cap = static_cast<v4l2_capability*>(arg);
            std::memset(cap, 0, sizeof *cap);
            CopyName(cap->driver, sizeof cap->driver, "uvcvideo");
            CopyName(cap->card, sizeof cap->card, c.card);
            CopyName(cap->bus_info, sizeof cap->bus_info, c.busInfo);
            cap->version = LINUX_VERSION_CODE;
            cap->device_caps =
                V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING | V4L2_CAP_EXT_PIX_FORMAT;
            cap->capabilities = cap->device_caps | V4L2_CAP_DEVICE_CAPS;
            return 0;
        }
        case VIDIOC_ENUMINPUT: {
            auto* input = static_cast<v4l2_input*>(arg);
            if (input->index != 0) return EINVAL;
            const uint32_t index = input->index;
            std::memset(input, 0, sizeof *input);
            input->index = index;
            CopyName(input->name, sizeof input->name, "Camera 1");
            input->type = V4L2_INPUT_TYPE_CAMERA;
            return 0;
        }
        case VIDIOC_G_INPUT:
            *static_cast<int*>(arg) = 0;
            return 0;
        case VIDIOC_S_INPUT:
            return *static_cast<int*>(arg) == 0 ? 0 : EINVAL;
        case VIDIOC_G_PRIORITY: {
            uint32_t highest = V4L2_PRIORITY_UNSET;
            for (auto& [other, oh] : handles_)
                if (oh->device == &d) highest = std::max(highest, oh->priority);
            *static_cast<uint32_t*>(arg) = highest;
            return 0;
        }
        case VIDIOC_S_PRIORITY: {
            uint32_t wanted = *static_cast<uint32_t*>(arg);
            // Asking for no priority gives the default one, so a handle cannot be set back to
            // unset.
            if (wanted == V4L2_PRIORITY_UNSET) wanted = V4L2_PRIORITY_DEFAULT;
            if (wanted > V4L2_PRIORITY_RECORD) return EINVAL;
            // Only one may record.
            if (wanted == V4L2_PRIORITY_RECORD && h.priority != V4L2_PRIORITY_RECORD)
                for (auto& [other, oh] : handles_)
                    if (oh->device == &d && oh->priority == V4L2_PRIORITY_RECORD) return EBUSY;
            h.priority = wanted;
            return 0;
        }
        case VIDIOC_LOG_STATUS:
            return 0;
        case VIDIOC_ENUM_FMT: {
            auto* desc = static_cast<v4l2_fmtdesc*>(arg);
            if (desc->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || desc->index >= c.formats.size())
                return EINVAL;
            const uint32_t index = desc->index;
            std::memset(desc, 0, sizeof *desc);
            desc->index = index;
            desc->type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            desc->pixelformat = c.formats[index].fourcc;
            const bool jpeg = desc->pixelformat == V4L2_PIX_FMT_MJPEG;
            desc->flags = jpeg ? V4L2_FMT_FLAG_COMPRESSED : 0;
            CopyName(desc->description, sizeof desc->description,
                     jpeg ? "Motion-JPEG" : "YUYV 4:2:2");
            return 0;
        }
        case VIDIOC_ENUM_FRAMESIZES: {
            auto* e = static_cast<v4l2_frmsizeenum*>(arg);
            const SimPixelFormat* f = formatOf(e->pixel_format);
            if (!f || e->index >= f->sizes.size()) return EINVAL;
            const uint32_t index = e->index, fourcc = e->pixel_format;
            std::memset(e, 0, sizeof *e);
            e->index = index;
            e->pixel_format = fourcc;
            e->type = V4L2_FRMSIZE_TYPE_DISCRETE;
            e->discrete.width = f->sizes[index].width;
            e->discrete.height = f->sizes[index].height;
            return 0;
        }
        case VIDIOC_ENUM_FRAMEINTERVALS: {
            auto* e = static_cast<v4l2_frmivalenum*>(arg);
            const SimPixelFormat* f = formatOf(e->pixel_format);
            if (!f) return EINVAL;
            // Intervals are listed for exact sizes only; an unlisted size is an error here and is
            // not moved to the nearest, as S_FMT does.
            const SimFrameSize* size = nullptr;
            for (const SimFrameSize& s : f->sizes)
                if (s.width == e->width && s.height == e->height) size = &s;
            if (!size || e->index >= size->intervals.size()) return EINVAL;
            const v4l2_frmivalenum keep = *e;
            std::memset(e, 0, sizeof *e);
            e->index = keep.index;
            e->pixel_format = keep.pixel_format;
            e->width = keep.width;
            e->height = keep.height;
            e->type = V4L2_FRMIVAL_TYPE_DISCRETE;
            e->discrete.numerator = size->intervals[keep.index].numerator;
            e->discrete.denominator = size->intervals[keep.index].denominator;
            return 0;
        }
        case VIDIOC_G_FMT:
        case VIDIOC_TRY_FMT:
        case VIDIOC_S_FMT: {
            auto* fmt = static_cast<v4l2_format*>(arg);
            if (fmt->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return EINVAL;
            if (request == VIDIOC_G_FMT) {
                std::memset(&fmt->fmt, 0, sizeof fmt->fmt);
                fillPix(fmt->fmt.pix);
                return 0;
            }
            if (request == VIDIOC_S_FMT && busyQueue()) return EBUSY;
            const SimPixelFormat* f = formatOf(fmt->fmt.pix.pixelformat);
            // An unknown format is not an error: the caller gets the first one and must look at
            // the reply to see what was chosen.
            if (!f) f = &c.formats.front();
            const SimFrameSize& s = nearest(*f, fmt->fmt.pix.width, fmt->fmt.pix.height);
            // fillPix reads the device, so the candidate is put into it even for TRY_FMT and taken
            // out again below. The lock is held throughout, so nobody sees the passing state.
            const uint32_t oldFourcc = d.fourcc, oldWidth = d.width, oldHeight = d.height;
            d.fourcc = f->fourcc;
            d.width = s.width;
            d.height = s.height;
            std::memset(&fmt->fmt, 0, sizeof fmt->fmt);
            fillPix(fmt->fmt.pix);
            if (request == VIDIOC_TRY_FMT) {
                d.fourcc = oldFourcc;
                d.width = oldWidth;
                d.height = oldHeight;
                return 0;
            }
            // A new size starts at its own first (fastest listed) rate unless it has the old one.
            const auto& intervals = s.intervals;
            // Cross-multiplied to compare fractions without rounding: 1/30 and 2/60 are the same
            // rate, as 1 * 60 equals 2 * 30.
            const bool keeps =
                std::any_of(intervals.begin(), intervals.end(), [&](const SimInterval& i) {
                    return uint64_t{i.numerator} * d.interval.denominator ==
                           uint64_t{d.interval.numerator} * i.denominator;
                });
            if (!keeps) d.interval = intervals.front();
            Record("S_FMT " + FourccText(d.fourcc) + " " + std::to_string(d.width) + "x" +
                   std::to_string(d.height));
            return 0;
        }
        case VIDIOC_G_PARM:
        case VIDIOC_S_PARM: {
            auto* parm = static_cast<v4l2_streamparm*>(arg);
            if (parm->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return EINVAL;
            if (request == VIDIOC_S_PARM) {
                // A running FrameLoop has already worked out its interval and would not notice a
                // new one.
                if (d.streaming) return EBUSY;
                const v4l2_fract want = parm->parm.capture.timeperframe;
                const SimFrameSize& s = sizeNow();
                SimInterval best = s.intervals.front();
                // A zero in either part asks for the default, the first interval. Otherwise the
                // nearest frame time wins: with 1/30 and 1/15 on offer, 1/25 is 0.007 s from the
                // first and 0.027 s from the second and becomes 1/30.
                if (want.numerator && want.denominator) {
                    const double wanted = double(want.numerator) / want.denominator;
                    double bestDistance = 1e9;
                    for (const SimInterval& i : s.intervals) {
                        const double distance =
                            std::abs(double(i.numerator) / i.denominator - wanted);
                        if (distance < bestDistance) {
                            bestDistance = distance;
                            best = i;
                        }
                    }
                }
                d.interval = best;
                Record("S_PARM " + std::to_string(best.numerator) + "/" +
                       std::to_string(best.denominator));
            }
            // Both requests end with the interval in force, so a setter learns what it really got.
            std::memset(&parm->parm, 0, sizeof parm->parm);
            parm->parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
            parm->parm.capture.timeperframe.numerator = d.interval.numerator;
            parm->parm.capture.timeperframe.denominator = d.interval.denominator;
            parm->parm.capture.readbuffers = 0;
            return 0;
        }
        case VIDIOC_QUERYCTRL:
        case VIDIOC_QUERY_EXT_CTRL: {
            // Both query structs begin with the 32-bit id, so it can be read before it is known
            // which one arg points to.
            uint32_t id = *static_cast<uint32_t*>(arg);
            int index = -1;
            // The flags ask for the control after the given id: 0 with V4L2_CTRL_FLAG_NEXT_CTRL
            // gives the first, and feeding back each id walks the list until EINVAL. There are no
            // compound controls, so asking for those alone finds nothing.
            if (id & (V4L2_CTRL_FLAG_NEXT_CTRL | V4L2_CTRL_FLAG_NEXT_COMPOUND)) {
                const uint32_t after =
                    id & ~(V4L2_CTRL_FLAG_NEXT_CTRL | V4L2_CTRL_FLAG_NEXT_COMPOUND);
                if (id & V4L2_CTRL_FLAG_NEXT_CTRL) {
                    for (size_t i = 0; i < c.controls.size() && index < 0; ++i)
                        if (c.controls[i].id > after) index = int(i);
                }
            } else {
                index = ControlIndex(d, id);
            }
            if (index < 0) return EINVAL;
            const SimControl& control = c.controls[size_t(index)];
            const uint32_t flags = d.flags[size_t(index)];
            if (request == VIDIOC_QUERYCTRL) {
                auto* q = static_cast<v4l2_queryctrl*>(arg);
                std::memset(q, 0, sizeof *q);
                q->id = control.id;
                q->type = control.type;
                CopyName(q->name, sizeof q->name, control.name);
                q->minimum = control.minimum;
                q->maximum = control.maximum;
                q->step = control.type == V4L2_CTRL_TYPE_INTEGER ||
                                  control.type == V4L2_CTRL_TYPE_BOOLEAN ||
                                  control.type == V4L2_CTRL_TYPE_MENU
                              ? control.step
                              : 0;
                q->default_value = control.defaultValue;
                q->flags = flags;
            } else {
                auto* q = static_cast<v4l2_query_ext_ctrl*>(arg);
                std::memset(q, 0, sizeof *q);
                q->id = control.id;
                q->type = control.type;
                CopyName(reinterpret_cast<uint8_t*>(q->name), sizeof q->name, control.name);
                q->minimum = control.minimum;
                q->maximum = control.maximum;
                q->step = control.type == V4L2_CTRL_TYPE_INTEGER ||
                                  control.type == V4L2_CTRL_TYPE_BOOLEAN ||
                                  control.type == V4L2_CTRL_TYPE_MENU
                              ? uint64_t(control.step)
                              : 0;
                q->default_value = control.defaultValue;
                q->flags = flags;
                q->elem_size = control.type == V4L2_CTRL_TYPE_CTRL_CLASS ||
                                       control.type == V4L2_CTRL_TYPE_BUTTON
                                   ? 0
                                   : 4;
                q->elems = 1;
            }
            return 0;
        }
        case VIDIOC_QUERYMENU: {
            auto* m = static_cast<v4l2_querymenu*>(arg);
            const int index = ControlIndex(d, m->id);
            if (index < 0) return EINVAL;
            const SimControl& control = c.controls[size_t(index)];
            if (control.type != V4L2_CTRL_TYPE_MENU || m->index >= control.menu.size())
                return EINVAL;
            const uint32_t id = m->id, item = m->index;
            std::memset(m, 0, sizeof *m);
            m->id = id;
            m->index = item;
            CopyName(m->name, sizeof m->name, control.menu[item]);
            return 0;
        }
        case VIDIOC_G_CTRL:
        case VIDIOC_S_CTRL: {
            auto* ctrl = static_cast<v4l2_control*>(arg);
            const int index = ControlIndex(d, ctrl->id);
            if (index < 0) return EINVAL;
            const uint32_t flags = d.flags[size_t(index)];
            if (request == VIDIOC_G_CTRL) {
                if (flags & V4L2_CTRL_FLAG_WRITE_ONLY) return EACCES;
                ctrl->value = d.values[size_t(index)];
                return 0;
            }
            // Class headings are refused here whatever their flags say.
            if (c.controls[size_t(index)].type == V4L2_CTRL_TYPE_CTRL_CLASS) return EACCES;
            const int error = SetControl(h, index, ctrl->value, true);
            // The caller gets the stored value back, which may have been clamped or rounded from
            // the one it sent.
            if (error == 0) ctrl->value = d.values[size_t(index)];
            return error;
        }
        case VIDIOC_G_EXT_CTRLS:
        case VIDIOC_S_EXT_CTRLS:
        case VIDIOC_TRY_EXT_CTRLS: {
            auto* ext = static_cast<v4l2_ext_controls*>(arg);
            if (ext->which != V4L2_CTRL_WHICH_CUR_VAL && ext->which != V4L2_CTRL_WHICH_DEF_VAL &&
                ext->which != V4L2_CTRL_CLASS_USER && ext->which != V4L2_CTRL_CLASS_CAMERA)
                return EINVAL;
            if (ext->which == V4L2_CTRL_WHICH_DEF_VAL && request != VIDIOC_G_EXT_CTRLS)
                return EINVAL;
            // An index equal to the count points at no control in particular. It is set before any
            // check, and failures tied to one control overwrite it.
            ext->error_idx = ext->count;
            if (ext->count == 0) return 0;
            if (!ext->controls) return EFAULT;
            // The whole list is checked before anything changes: an unknown third id in a
            // VIDIOC_S_EXT_CTRLS leaves the first two controls untouched.
            for (uint32_t i = 0; i < ext->count; ++i) {
                const v4l2_ext_control& one = ext->controls[i];
                const int index = ControlIndex(d, one.id);
                const bool classMatches = ext->which < V4L2_CTRL_WHICH_DEF_VAL ||
                                          ext->which == V4L2_CTRL_WHICH_CUR_VAL ||
                                          ext->which == V4L2_CTRL_WHICH_DEF_VAL ||
                                          V4L2_CTRL_ID2WHICH(one.id) == ext->which;
                if (index < 0 || !classMatches) {
                    // VIDIOC_TRY_EXT_CTRLS names the offending entry by its position; get and set
                    // answer with the count at this check.
                    ext->error_idx = request == VIDIOC_TRY_EXT_CTRLS ? i : ext->count;
                    return EINVAL;
                }
                const uint32_t flags = d.flags[size_t(index)];
                if (request == VIDIOC_G_EXT_CTRLS && (flags & V4L2_CTRL_FLAG_WRITE_ONLY)) {
                    ext->error_idx = ext->count;
                    return EACCES;
                }
                if (request != VIDIOC_G_EXT_CTRLS && (flags & V4L2_CTRL_FLAG_READ_ONLY)) {
                    ext->error_idx = request == VIDIOC_S_EXT_CTRLS ? ext->count : i;
                    return EACCES;
                }
                if (request != VIDIOC_G_EXT_CTRLS) {
                    const int error = SetControl(h, index, one.value, false);
                    if (error) {
                        ext->error_idx = i;
                        return error;
                    }
                }
            }
            for (uint32_t i = 0; i < ext->count; ++i) {
                v4l2_ext_control& one = ext->controls[i];
                const int index = ControlIndex(d, one.id);
                if (request == VIDIOC_G_EXT_CTRLS) {
                    one.value = ext->which == V4L2_CTRL_WHICH_DEF_VAL
                                    ? c.controls[size_t(index)].defaultValue
                                    : d.values[size_t(index)];
                } else {
                    // For VIDIOC_TRY_EXT_CTRLS this runs with apply false, so the device stays as
                    // it was.
                    SetControl(h, index, one.value, request == VIDIOC_S_EXT_CTRLS);
                    if (c.controls[size_t(index)].type != V4L2_CTRL_TYPE_BUTTON &&
                        request == VIDIOC_S_EXT_CTRLS)
                        one.value = d.values[size_t(index)];
                }
            }
            return 0;
        }
        case VIDIOC_SUBSCRIBE_EVENT:
        case VIDIOC_UNSUBSCRIBE_EVENT: {
            auto* sub = static_cast<v4l2_event_subscription*>(arg);
            if (request == VIDIOC_UNSUBSCRIBE_EVENT) {
                if (sub->type == V4L2_EVENT_ALL)
                    h.subscriptions.clear();
                else
                    std::erase_if(h.subscriptions, [&](const Subscription& s) {
                        return sub->type == V4L2_EVENT_CTRL && s.id == sub->id;
                    });
                return 0;
            }
            if (sub->type != V4L2_EVENT_CTRL) return EINVAL;
            const int index = ControlIndex(d, sub->id);
            if (index < 0) return EINVAL;
            // A second subscription to the same control succeeds, but the flags of the first stay
            // in force and no initial event is sent again.
            for (const Subscription& s : h.subscriptions)
                if (s.id == sub->id) return 0;
            h.subscriptions.push_back(Subscription{sub->id, sub->flags});
            if ((sub->flags & V4L2_EVENT_SUB_FL_SEND_INITIAL) &&
                c.controls[size_t(index)].type != V4L2_CTRL_TYPE_CTRL_CLASS) {
                // Only this subscriber gets the initial event.
                const SimControl& control = c.controls[size_t(index)];
                v4l2_event event{};
                event.type = V4L2_EVENT_CTRL;
                event.id = control.id;
                event.u.ctrl.changes = V4L2_EVENT_CTRL_CH_FLAGS;
                // The value of a write-only control must not leak out, so its initial event
                // announces the flags alone as valid.
                if (!(d.flags[size_t(index)] & V4L2_CTRL_FLAG_WRITE_ONLY))
                    event.u.ctrl.changes |= V4L2_EVENT_CTRL_CH_VALUE;
                event.u.ctrl.type = control.type;
                event.u.ctrl.value = d.values[size_t(index)];
                event.u.ctrl.flags = d.flags[size_t(index)];
                event.u.ctrl.minimum = control.minimum;
                event.u.ctrl.maximum = control.maximum;
                event.u.ctrl.step = control.step;
                event.u.ctrl.default_value = control.defaultValue;
                QueueEvent(h, event);
            }
            return 0;
        }
        case VIDIOC_DQEVENT: {
            auto* event = static_cast<v4l2_event*>(arg);
            if (h.events.empty()) return ENOENT;
            *event = h.events.front();
            h.events.pop_front();
            // Set after the removal, so it counts the events still waiting behind this one. When
            // none are left, Resync takes back the urgent signal.
            event->pending = static_cast<uint32_t>(h.events.size());
            Resync(h);
            return 0;
        }
        case VIDIOC_CROPCAP:
        case VIDIOC_G_SELECTION:
        case VIDIOC_S_SELECTION:
        case VIDIOC_G_STD:
        case VIDIOC_S_STD:
        case VIDIOC_QUERYSTD:
        case VIDIOC_ENUMSTD:
        case VIDIOC_EXPBUF:
        case VIDIOC_CREATE_BUFS:
            return ENOTTY;
        case VIDIOC_REQBUFS: {
            auto* rb = static_cast<v4l2_requestbuffers*>(arg);
            if (rb->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return EINVAL;
            // Filled in before the memory type is checked, so a caller that probes with an
            // unsupported type still learns what the device can do.
            rb->capabilities = V4L2_BUF_CAP_SUPPORTS_MMAP | V4L2_BUF_CAP_SUPPORTS_ORPHANED_BUFS;
            std::memset(rb->reserved, 0, sizeof rb->reserved);
            rb->flags = 0;
            if (rb->memory != V4L2_MEMORY_MMAP) return EINVAL;
            if (d.owner && d.owner != &h) return EBUSY;
            if (d.streaming) return EBUSY;
            // Another program has the device's buffers.
            if (c.busy) {
                Record("REQBUFS busy");
                return EBUSY;
            }
            // Kept because rb->count is overwritten with the number granted: 40 asked with a
            // maximum of 32 gives 32.
            const uint32_t asked = rb->count;
            // Any earlier buffers go first, also for a count of 0, which is how an application
            // gives up the queue. Afterwards the queue has no owner until the new one is complete.
            ReleaseQueue(d, lock);
            if (asked == 0) {
                Record("REQBUFS 0 0");
                return 0;
            }
            const uint32_t granted = std::min(asked, c.maxBuffers);
            const size_t page = size_t(sysconf(_SC_PAGESIZE));
            // Buffers follow each other in one file and mmap offsets must be multiples of the page
            // size. A 320x240 frame of 153600 bytes takes 37.5 pages of 4096 and is rounded up to
            // 38, or 155648 bytes.
            d.bufferSize = uint32_t((SizeImage(d) + page - 1) / page * page);
            d.memorySize = size_t{d.bufferSize} * granted;
            // A memory file can be mapped twice: FrameLoop writes through the mapping made here
            // and the application reads through its own, with no copy between them.
            d.memfd = memfd_create("v4l2sim", MFD_CLOEXEC);
            if (d.memfd < 0 || ftruncate(d.memfd, off_t(d.memorySize)) != 0) {
                ReleaseQueue(d, lock);
                return ENOMEM;
            }
            // d.memory is assigned only after success, so ReleaseQueue on the failure path finds
            // it null and does not unmap.
            void* memory =
                Real().mmap(nullptr, d.memorySize, PROT_READ | PROT_WRITE, MAP_SHARED, d.memfd, 0);
            if (memory == MAP_FAILED) {
                ReleaseQueue(d, lock);
                return ENOMEM;
            }
            d.memory = static_cast<uint8_t*>(memory);
            d.buffers.assign(granted, Buffer{});
            d.owner = &h;
            rb->count = granted;
            Record("REQBUFS " + std::to_string(asked) + " " + std::to_string(granted));
            return 0;
        }
        case VIDIOC_QUERYBUF:
        case VIDIOC_QBUF:
        case VIDIOC_DQBUF: {
            auto* b = static_cast<v4l2_buffer*>(arg);
            if (b->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return EINVAL;
            // Only the handle whose REQBUFS made the buffers may use them. Others get EBUSY, or
            // EINVAL when there are no buffers at all.
            if (d.owner != &h) return d.owner ? EBUSY : EINVAL;
            if (request != VIDIOC_DQBUF && b->index >= d.buffers.size()) return EINVAL;
            if (request != VIDIOC_QUERYBUF && b->memory != V4L2_MEMORY_MMAP) return EINVAL;
            if (request == VIDIOC_QBUF) {
                Buffer& buffer = d.buffers[b->index];
                // Queued twice, a buffer would be filled again while the application reads the
                // first frame in it.
                if (buffer.queued || buffer.done) return EINVAL;
                buffer.queued = true;
                d.queued.push_back(b->index);
            } else if (request == VIDIOC_DQBUF) {
                if (!d.streaming) return EINVAL;
                if (d.done.empty()) {
                    // Read from the descriptor at each call, so a later change with fcntl counts
                    // as well.
                    if (fcntl(fd, F_GETFL) & O_NONBLOCK) return EAGAIN;
                    // Releases the lock while waiting. A frame, StopStream or Unplug ends the
                    // wait; `gone` is tested first, since an unplugged device has an empty done
                    // list too and must answer ENODEV, not EINVAL.
                    changed_.wait(lock, [&] { return !d.done.empty() || !d.streaming || h.gone; });
                    if (h.gone) return ENODEV;
                    if (d.done.empty()) return EINVAL;
                }
                b->index = d.done.front();
                d.done.pop_front();
                // From here the buffer belongs to the application, and FrameLoop will not touch it
                // until it is queued again.
                d.buffers[b->index].done = false;
                ++d.totalTaken;
                Resync(h);
            }
            // Shared by all three requests; DQBUF has just put the index of the frame it took into
            // b.
            const uint32_t index = b->index;
            const Buffer& buffer = d.buffers[index];
            std::memset(b, 0, sizeof *b);
            b->index = index;
            b->type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            b->memory = V4L2_MEMORY_MMAP;
            // The value the application passes back to mmap, where Mmap divides it by bufferSize
            // to find the buffer again.
            b->m.offset = index * d.bufferSize;
            b->length = d.bufferSize;
            b->field = V4L2_FIELD_NONE;
            b->flags = V4L2_BUF_FLAG_MAPPED | V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC |
                       V4L2_BUF_FLAG_TSTAMP_SRC_SOE;
            if (buffer.queued) b->flags |= V4L2_BUF_FLAG_QUEUED;
            if (buffer.done) b->flags |= V4L2_BUF_FLAG_DONE;
            // Size, number and time describe a frame just taken; for the other two requests they
            // stay 0.
            if (request == VIDIOC_DQBUF) {
                b->bytesused = buffer.bytesUsed;
                b->sequence = buffer.sequence;
                b->timestamp = buffer.timestamp;
                if (d.fourcc == V4L2_PIX_FMT_MJPEG) b->flags |= V4L2_BUF_FLAG_KEYFRAME;
            }
            return 0;
        }
        case VIDIOC_STREAMON:
        case VIDIOC_STREAMOFF: {
            if (*static_cast<int*>(arg) != V4L2_BUF_TYPE_VIDEO_CAPTURE) return EINVAL;
            if (d.owner && d.owner != &h) return EBUSY;
            // Without buffers there is nothing to stop, so STREAMOFF succeeds, but nothing to
            // start either.
            if (!d.owner) return request == VIDIOC_STREAMOFF ? 0 : EINVAL;
            if (request == VIDIOC_STREAMOFF) {
                if (d.streaming) Record("STREAMOFF " + std::to_string(d.delivered) + " frames");
                // Runs even when no stream is on, so that buffers queued before a STREAMON go back
                // to the application.
                StopStream(d, lock);
                return 0;
            }
            if (d.streaming) return 0;
            if (c.busy) {
                Record("STREAMON busy");
                return EBUSY;
            }
            if (d.buffers.empty()) return EINVAL;
            PrepareFrame(d);
            // Assigning to a std::thread that is still joinable ends the process, so a thread left
            // over from earlier is joined first, with the lock released for it to finish.
            if (d.thread.joinable()) {
                std::thread old = std::move(d.thread);
                lock.unlock();
                old.join();
                lock.lock();
            }
            // Set before the thread exists, because it would leave at once if it found stopThread
            // still true. Buffers queued before STREAMON stay queued and take the first frames.
            d.streaming = true;
            d.stopThread = false;
            d.delivered = 0;
            d.sequence = 0;
            Record("STREAMON " + FourccText(d.fourcc) + " " + std::to_string(d.width) + "x" +
                   std::to_string(d.height) + " " + std::to_string(d.interval.numerator) + "/" +
                   std::to_string(d.interval.denominator));
            // FrameLoop begins by taking the mutex, so it does nothing until this call has
            // released it.
            d.thread = std::thread(&Simulator::FrameLoop, this, &d);
            return 0;
        }
        default:
            return ENOTTY;
    }
}

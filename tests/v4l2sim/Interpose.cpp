// The libc entry points that v4l2src, libv4l-free tools (v4l2-ctl, v4l2-compliance),
// PipeWire's V4L2 plugin and the program's own control code call on a device node. Calls on
// anything that is not a simulated device go straight to libc.
#undef _FORTIFY_SOURCE

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/netlink.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Simulator.h"

namespace {

// The whole open family ends here, so the choice between simulator and libc is made in one place.
// The mode matters only to libc: the simulator is given just the path and the flags.
int OpenPath(const char* path, int flags, mode_t mode) {
    Simulator& sim = Simulator::Instance();
    if (sim.IsDevicePath(path)) return sim.Open(path, flags);
    // Real() holds libc's own functions. Calling open by name here would come back into the
    // wrapper below and recurse without end.
    return Simulator::Real().open(path, flags, mode);
}

// A caller that creates nothing may pass no third argument, so with neither flag set the list is
// left untouched: plain O_RDWR gives mode 0. The caller keeps ownership of the list and ends it
// with va_end.
mode_t ModeOf(int flags, va_list args) {
    return (flags & (O_CREAT | O_TMPFILE)) ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

using StatFn = int (*)(const char*, struct stat*);
using FstatFn = int (*)(int, struct stat*);
using FstatatFn = int (*)(int, const char*, struct stat*, int);

// RTLD_NEXT searches the libraries loaded after this one, so a wrapper finds the function it hides
// and not itself. Nothing checks T against the real signature, so it has to be spelled out
// exactly. Callers keep the result in a function static, which makes the lookup happen once, on
// first use, even with several threads.
template <typename T>
T Next(const char* name) {
    return reinterpret_cast<T>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    return OpenPath(path, flags, mode);
}

__attribute__((visibility("default"))) int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    return OpenPath(path, flags, mode);
}

// glibc's fortified headers call this entry when open is used without a mode, hence the fixed 0.
__attribute__((visibility("default"))) int __open_2(const char* path, int flags) {
    return OpenPath(path, flags, 0);
}

__attribute__((visibility("default"))) int __open64_2(const char* path, int flags) {
    return OpenPath(path, flags, 0);
}

__attribute__((visibility("default"))) int openat(int dir, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    // With an absolute path the kernel ignores dir, so the call equals open. A relative path is
    // not compared with the simulated devices and goes on to libc together with dir.
    if (path[0] == '/') return OpenPath(path, flags, mode);
    static auto next = Next<int (*)(int, const char*, int, ...)>("openat");
    return next(dir, path, flags, mode);
}

__attribute__((visibility("default"))) int openat64(int dir, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    if (path[0] == '/') return OpenPath(path, flags, mode);
    static auto next = Next<int (*)(int, const char*, int, ...)>("openat64");
    return next(dir, path, flags, mode);
}

// Device descriptors and uevent descriptors are tracked separately and each kind has its own
// release, so both checks come before the real close.
__attribute__((visibility("default"))) int close(int fd) {
    Simulator& sim = Simulator::Instance();
    if (sim.IsSimFd(fd)) return sim.Close(fd);
    if (sim.IsUeventFd(fd)) return sim.CloseUevent(fd);
    return Simulator::Real().close(fd);
}

// udev's device monitor, as libudev (and GStreamer's device monitor through it) opens
// it: the simulator announces its devices there when they are plugged in or out.
__attribute__((visibility("default"))) int socket(int domain, int type, int protocol) {
    // Only the kernel's uevent protocol is taken over, and only in a process started for the
    // simulator. The environment is tested before Instance() is reached, so other sockets do not
    // touch the simulator here.
    if (domain == AF_NETLINK && protocol == NETLINK_KOBJECT_UEVENT && std::getenv("V4L2SIM_ACTIVE"))
        return Simulator::Instance().UeventSocket(type);
    static auto next = Next<int (*)(int, int, int)>("socket");
    return next(domain, type, protocol);
}

__attribute__((visibility("default"))) int bind(int fd, const struct sockaddr* address,
                                                socklen_t length) {
    // Success is reported without binding anything; the address and its groups are not looked at.
    if (Simulator::Instance().IsUeventFd(fd)) return 0;
    static auto next = Next<int (*)(int, const struct sockaddr*, socklen_t)>("bind");
    return next(fd, address, length);
}

__attribute__((visibility("default"))) int getsockname(int fd, struct sockaddr* address,
                                                       socklen_t* length) {
    // A buffer too small for a netlink address falls through to the real call.
    if (Simulator::Instance().IsUeventFd(fd) && address && length &&
        *length >= sizeof(sockaddr_nl)) {
        // Zeroed first, so the group mask and the padding do not carry stack contents to the
        // caller.
        sockaddr_nl own{};
        own.nl_family = AF_NETLINK;
        // The kernel normally gives a process's first netlink socket the process id as its port,
        // so the caller sees a familiar value.
        own.nl_pid = uint32_t(getpid());
        // The caller's buffer may be larger than the address: a 128-byte sockaddr_storage comes
        // back with its first 12 bytes filled and length set to 12.
        std::memcpy(address, &own, sizeof own);
        *length = sizeof own;
        return 0;
    }
    static auto next = Next<int (*)(int, struct sockaddr*, socklen_t*)>("getsockname");
    return next(fd, address, length);
}

__attribute__((visibility("default"))) int setsockopt(int fd, int level, int name,
                                                      const void* value, socklen_t length) {
    static auto next = Next<int (*)(int, int, int, const void*, socklen_t)>("setsockopt");
    // Only the sender's credentials matter; netlink's filters and buffer sizes do not.
    if (Simulator::Instance().IsUeventFd(fd) && !(level == SOL_SOCKET && name == SO_PASSCRED))
        return 0;
    // SO_PASSCRED on a uevent descriptor also arrives here, so it is set on the descriptor itself.
    return next(fd, level, name, value, length);
}

__attribute__((visibility("default"))) ssize_t recvmsg(int fd, struct msghdr* message, int flags) {
    Simulator& sim = Simulator::Instance();
    // Announcements are handed over by the simulator only through recvmsg; read below does not
    // check for uevent descriptors.
    if (sim.IsUeventFd(fd)) return sim.ReceiveUevent(fd, message, flags);
    static auto next = Next<ssize_t (*)(int, struct msghdr*, int)>("recvmsg");
    return next(fd, message, flags);
}

__attribute__((visibility("default"))) int dup(int fd) {
    Simulator& sim = Simulator::Instance();
    // The simulator makes the copy itself, because later calls on the new number are routed by
    // IsSimFd.
    if (sim.IsSimFd(fd)) return sim.Dup(fd);
    return Simulator::Real().dup(fd);
}

// VIDIOC_QUERYCAP is 0x80685600; passed through an int it arrives as 0xffffffff80685600, and the
// cast for simulated devices cuts it back to 0x80685600. Other descriptors get the request
// unchanged.
__attribute__((visibility("default"))) int ioctl(int fd, unsigned long request, ...) {
    va_list args;
    va_start(args, request);
    void* arg = va_arg(args, void*);
    va_end(args);
    Simulator& sim = Simulator::Instance();
    // The kernel reads the request as 32 bits: callers that pass it through an int (as
    // PipeWire's V4L2 plugin does) hand over a sign-extended value.
    if (sim.IsSimFd(fd)) return sim.Ioctl(fd, static_cast<unsigned int>(request), arg);
    return Simulator::Real().ioctl(fd, request, arg);
}

__attribute__((visibility("default"))) void* mmap(void* addr, size_t length, int prot, int flags,
                                                  int fd, off_t offset) {
    // An anonymous mapping has no file behind it and its fd is usually -1, so there is nothing to
    // look up.
    if (!(flags & MAP_ANONYMOUS)) {
        Simulator& sim = Simulator::Instance();
        if (sim.IsSimFd(fd)) return sim.Mmap(addr, length, prot, flags, fd, offset);
    }
    return Simulator::Real().mmap(addr, length, prot, flags, fd, offset);
}

__attribute__((visibility("default"))) void* mmap64(void* addr, size_t length, int prot, int flags,
                                                    int fd, off_t offset) {
    return mmap(addr, length, prot, flags, fd, offset);
}

__attribute__((visibility("default"))) ssize_t read(int fd, void* buffer, size_t size) {
    Simulator& sim = Simulator::Instance();
    // Neither buffer nor size is passed on, so a read on a simulated device leaves the buffer as
    // it was and returns just the simulator's result.
    if (sim.IsSimFd(fd)) return sim.Read(fd);
    return Simulator::Real().read(fd, buffer, size);
}

__attribute__((visibility("default"))) int stat(const char* path, struct stat* st) {
    Simulator& sim = Simulator::Instance();
    if (sim.IsDevicePath(path)) return sim.StatPath(path, st);
    static auto next = Next<StatFn>("stat");
    return next(path, st);
}

__attribute__((visibility("default"))) int stat64(const char* path, struct stat64* st) {
    Simulator& sim = Simulator::Instance();
    // The cast relies on stat and stat64 having the same layout, as they do on 64-bit Linux.
    if (sim.IsDevicePath(path)) return sim.StatPath(path, reinterpret_cast<struct stat*>(st));
    static auto next = Next<int (*)(const char*, struct stat64*)>("stat64");
    return next(path, st);
}

__attribute__((visibility("default"))) int lstat(const char* path, struct stat* st) {
    Simulator& sim = Simulator::Instance();
    // Same answer as stat: a simulated device path is not reported as a link.
    if (sim.IsDevicePath(path)) return sim.StatPath(path, st);
    static auto next = Next<StatFn>("lstat");
    return next(path, st);
}

__attribute__((visibility("default"))) int lstat64(const char* path, struct stat64* st) {
    Simulator& sim = Simulator::Instance();
    if (sim.IsDevicePath(path)) return sim.StatPath(path, reinterpret_cast<struct stat*>(st));
    static auto next = Next<int (*)(const char*, struct stat64*)>("lstat64");
    return next(path, st);
}

__attribute__((visibility("default"))) int fstat(int fd, struct stat* st) {
    Simulator& sim = Simulator::Instance();
    if (sim.IsSimFd(fd)) return sim.StatFd(fd, st);
    static auto next = Next<FstatFn>("fstat");
    return next(fd, st);
}

__attribute__((visibility("default"))) int fstat64(int fd, struct stat64* st) {
    Simulator& sim = Simulator::Instance();
    if (sim.IsSimFd(fd)) return sim.StatFd(fd, reinterpret_cast<struct stat*>(st));
    static auto next = Next<int (*)(int, struct stat64*)>("fstat64");
    return next(fd, st);
}

// A present simulated device may be read and written by anyone (PipeWire's V4L2 monitor
// checks this before it opens a node).
int AccessPath(const char* path) {
    // Filled and thrown away: only StatPath's result counts. The requested mode never gets here,
    // so R_OK and W_OK have the same answer.
    struct stat st {};
    return Simulator::Instance().StatPath(path, &st);
}

__attribute__((visibility("default"))) int access(const char* path, int mode) {
    if (Simulator::Instance().IsDevicePath(path)) return AccessPath(path);
    static auto next = Next<int (*)(const char*, int)>("access");
    return next(path, mode);
}

__attribute__((visibility("default"))) int euidaccess(const char* path, int mode) {
    if (Simulator::Instance().IsDevicePath(path)) return AccessPath(path);
    static auto next = Next<int (*)(const char*, int)>("euidaccess");
    return next(path, mode);
}

__attribute__((visibility("default"))) int eaccess(const char* path, int mode) {
    // Both names mean the same check with the effective user id, so the routing stays in
    // euidaccess.
    return euidaccess(path, mode);
}

__attribute__((visibility("default"))) int faccessat(int dir, const char* path, int mode,
                                                     int flags) {
    // For a simulated device, mode and flags have no influence.
    if (path[0] == '/' && Simulator::Instance().IsDevicePath(path)) return AccessPath(path);
    static auto next = Next<int (*)(int, const char*, int, int)>("faccessat");
    return next(dir, path, mode, flags);
}

// For tests running inside the same process (found with dlsym(RTLD_DEFAULT, ...)).
__attribute__((visibility("default"))) int v4l2sim_configure(const char* text, char* error,
                                                             size_t errorSize) {
    std::string why;
    // Zero means success, which SimCamera::Install relies on; a null text is configured as an
    // empty one.
    const int result = Simulator::Instance().Configure(text ? text : "", why);
    // A zero size must be kept out, since errorSize - 1 would wrap to a huge count.
    if (error && errorSize) {
        std::strncpy(error, why.c_str(), errorSize - 1);
        // strncpy adds no terminator when the text fills its count: with 256 bytes, at most 255
        // characters are kept and this ends them.
        error[errorSize - 1] = '\0';
    }
    return result;
}

__attribute__((visibility("default"))) int v4l2sim_set_present(const char* path, int present) {
    // A null path becomes an empty one, and any nonzero value counts as present.
    return Simulator::Instance().SetPresent(path ? path : "", present != 0);
}

__attribute__((visibility("default"))) long v4l2sim_frames(const char* path) {
    return Simulator::Instance().FramesDelivered(path ? path : "");
}

// Counts frames the program dequeued, as opposed to those v4l2sim_frames reports as delivered.
__attribute__((visibility("default"))) long v4l2sim_frames_taken(const char* path) {
    return Simulator::Instance().FramesTaken(path ? path : "");
}

__attribute__((visibility("default"))) int v4l2sim_set_control_flags(const char* path, uint32_t id,
                                                                     uint32_t flags) {
    // The result is passed through; SimCamera::SetControlFlags reads 0 as success.
    return Simulator::Instance().SetControlFlags(path ? path : "", id, flags);
}

}  // extern "C"

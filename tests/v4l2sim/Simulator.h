#pragma once

#include <linux/videodev2.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "SimConfig.h"

// The simulated V4L2 devices of this process and the file descriptors opened on them.
// Each descriptor is one end of a socket pair whose other end the simulator holds:
// bytes sent there make the descriptor readable when a filled buffer waits (POLLIN)
// and urgent data marks a pending event (POLLPRI), so poll, select and epoll work
// unchanged. An unplugged device's descriptors are swapped for a pipe without reader
// (POLLERR) and every call on them fails with ENODEV, as after a USB disconnect.
class Simulator {
  public:
    // The real libc functions behind the interposed ones.
    struct Libc {
        int (*open)(const char*, int, ...);
        int (*close)(int);
        int (*ioctl)(int, unsigned long, ...);
        void* (*mmap)(void*, size_t, int, int, int, off_t);
        ssize_t (*read)(int, void*, size_t);
        int (*dup)(int);
    };

    // The one simulator of the process, set up from $V4L2SIM_CONFIG (a file) at first use.
    static Simulator& Instance();
    static const Libc& Real();

    bool IsDevicePath(const char* path);
    bool IsSimFd(int fd) const {
        return fd >= 0 && fd < kMaxFds && simFds_[size_t(fd)].load(std::memory_order_acquire);
    }

    int Open(const char* path, int flags);
    int Close(int fd);
    int Dup(int fd);
    int Ioctl(int fd, unsigned long request, void* arg);
    void* Mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset);
    ssize_t Read(int fd);
    int StatPath(const char* path, struct stat* st);
    int StatFd(int fd, struct stat* st);

    // udev's announcements: a netlink uevent socket of this process is one end of a
    // datagram socket pair, on which the simulator announces its devices as udev does
    // when one is plugged in or out.
    int UeventSocket(int type);
    bool IsUeventFd(int fd) const {
        return fd >= 0 && fd < kMaxFds && ueventFds_[size_t(fd)].load(std::memory_order_acquire);
    }
    int CloseUevent(int fd);
    // Receives an announcement, from udev's address as far as the receiver can tell.
    ssize_t ReceiveUevent(int fd, struct msghdr* message, int flags);

    // For tests in the same process (through the exported C functions).
    int Configure(const std::string& text, std::string& error);
    int SetPresent(const std::string& path, bool present);
    long FramesDelivered(const std::string& path);
    // The frames the program took from the device (dequeued), of every stream.
    long FramesTaken(const std::string& path);
    // Gives a control new flags, as the driver does (an event tells the subscribers).
    int SetControlFlags(const std::string& path, uint32_t id, uint32_t flags);

  private:
    static constexpr int kMaxFds = 4096;
    struct Handle;

    struct Buffer {
        uint32_t bytesUsed = 0;
        uint32_t sequence = 0;
        uint32_t flags = 0;
        timeval timestamp{};
        bool queued = false;
        bool done = false;
    };

    struct Device {
        SimDeviceConfig config;
        bool present = true;
        std::vector<int32_t> values;  // one for each control
        std::vector<uint32_t> flags;  // the controls' current flags
        uint32_t fourcc = 0;
        uint32_t width = 0;
        uint32_t height = 0;
        SimInterval interval;
        // The buffer queue, owned by the handle that asked for buffers.
        Handle* owner = nullptr;
        std::vector<Buffer> buffers;
        uint32_t bufferSize = 0;  // page aligned
        int memfd = -1;
        uint8_t* memory = nullptr;
        size_t memorySize = 0;
        std::deque<uint32_t> queued;
        std::deque<uint32_t> done;
        bool streaming = false;
        bool stopThread = false;
        std::thread thread;
        uint32_t sequence = 0;
        int delivered = 0;                  // frames of this stream
        uint32_t noiseState = 2463534242u;  // the noise's generator
        long totalFrames = 0;
        long totalTaken = 0;  // frames the program dequeued
        std::vector<uint8_t> frame;
    };

    struct Subscription {
        uint32_t id;
        uint32_t flags;
    };

    struct Handle {
        Device* device = nullptr;
        int peer = -1;     // the simulator's end of the socket pair
        int appSide = -1;  // a copy of the descriptor's socket, for draining it
        std::vector<int> fds;
        bool gone = false;
        bool signalIn = false;
        bool signalPri = false;
        std::vector<Subscription> subscriptions;
        std::deque<v4l2_event> events;
        uint32_t eventSequence = 0;
        uint32_t priority = V4L2_PRIORITY_DEFAULT;
    };

    Simulator();
    void LoadFromEnvironment();
    Device* DeviceByPath(const std::string& path);
    std::shared_ptr<Handle> HandleOf(int fd);
    void Record(const std::string& line);
    void Resync(Handle& h);
    void ReleaseQueue(Device& d, std::unique_lock<std::mutex>& lock);
    void StopStream(Device& d, std::unique_lock<std::mutex>& lock);
    void Unplug(Device& d);
    void Announce(const Device& d, const char* action);
    void FrameLoop(Device* d);
    void PrepareFrame(Device& d);
    // Applies the exposure ramp and the noise of the device to a YUYV frame.
    void Expose(Device& d, uint8_t* frame, size_t bytes);
    uint32_t SizeImage(const Device& d) const;
    int ControlIndex(const Device& d, uint32_t id) const;
    int SetControl(Handle& h, int index, int32_t value, bool apply);
    void SendControlEvent(Device& d, Handle* changer, int index, uint32_t changes);
    void QueueEvent(Handle& h, const v4l2_event& event);
    int DeviceIoctl(Handle& h, unsigned long request, void* arg, std::unique_lock<std::mutex>& lock,
                    int fd);

    std::mutex mutex_;
    std::condition_variable changed_;
    std::string recordPath_;
    std::vector<std::unique_ptr<Device>> devices_;
    std::map<int, std::shared_ptr<Handle>> handles_;
    std::array<std::atomic<bool>, kMaxFds> simFds_{};
    std::array<std::atomic<bool>, kMaxFds> ueventFds_{};
    std::map<int, int> ueventPeers_;  // the simulator's end of each uevent socket
    uint64_t ueventSequence_ = 0;
};

#pragma once

#include <QString>
#include <cerrno>
#include <cstdint>
#include <vector>

// The user controls of a V4L2 device (brightness, contrast, auto exposure...), read
// from and written to the device node through its own file descriptor, so that they
// can be changed while the camera streams.
class V4l2Controls {
  public:
    enum class Kind { Integer, Boolean, Menu, Button };
    struct MenuItem {
        int32_t index;
        QString name;
    };
    struct Control {
        uint32_t id = 0;
        Kind kind = Kind::Integer;
        QString name;
        int32_t minimum = 0;
        int32_t maximum = 0;
        int32_t step = 1;
        int32_t defaultValue = 0;
        uint32_t flags = 0;  // V4L2_CTRL_FLAG_*, as the device gives them
        std::vector<MenuItem> menu;
        bool Changeable() const { return V4l2Controls::Changeable(flags); }
    };

    // Whether a control with these flags can be changed now: not while it is read-only,
    // inactive (its automatic partner sets it) or grabbed (in use, as while streaming).
    static bool Changeable(uint32_t flags);
    // ioctl(2) on a device node, asked again when a signal interrupted it.
    static int Ioctl(int fd, unsigned long request, void* arg);

    explicit V4l2Controls(const QString& devicePath);
    ~V4l2Controls();
    V4l2Controls(const V4l2Controls&) = delete;
    V4l2Controls& operator=(const V4l2Controls&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    // The device's controls of the kinds above, in the device's order.
    std::vector<Control> List() const;
    // False on failure, with LastError() giving the device's errno.
    bool Get(uint32_t id, int32_t& value) const;
    bool Set(uint32_t id, int32_t value);
    int LastError() const { return lastError_; }
    // Whether the device is gone (unplugged): every call on it fails from now on.
    bool Gone() const { return lastError_ == ENODEV; }

    // Changes made to the controls (also by other programs) are reported as events;
    // the descriptor signals them as urgent data (POLLPRI).
    struct Change {
        uint32_t id = 0;
        bool valueChanged = false;
        int32_t value = 0;
        bool flagsChanged = false;
        uint32_t flags = 0;
    };
    bool Subscribe(uint32_t id);
    // The changes waiting, oldest first; none when there are none (or the device is gone).
    std::vector<Change> TakeChanges();
    int Descriptor() const { return fd_; }

  private:
    int fd_ = -1;
    mutable int lastError_ = 0;
};

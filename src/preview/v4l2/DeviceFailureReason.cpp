/*
 * Finds a plain reason for a camera's failure by probing its device node in steps: does it exist,
 * does it open, does the driver answer, and, when asked, are its buffers taken. The first step
 * that fails with a known error decides the text. An error it cannot explain gives an empty
 * string, so the caller can fall back on another message.
 */
#include "DeviceFailureReason.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "V4l2Controls.h"

namespace {

// The node is missing (ENOENT), or it is still there with no device behind it (ENODEV, ENXIO).
bool IsGone(int error) {
    return error == ENOENT || error == ENODEV || error == ENXIO;
}

}  // namespace

QString DeviceFailureReason::Disconnected() {
    return QStringLiteral("The camera was disconnected.");
}

QString DeviceFailureReason::InUse() {
    return QStringLiteral("The camera is in use by another program.");
}

QString DeviceFailureReason::Stalled() {
    return QStringLiteral("The camera stopped sending pictures.");
}

QString DeviceFailureReason::NoPermission(const QString& devicePath) {
    return QStringLiteral("There is no permission to open %1.").arg(devicePath);
}

QString DeviceFailureReason::OfDevice(const QString& devicePath, bool askBusy) {
    if (devicePath.isEmpty()) return {};
    const QByteArray path = devicePath.toLocal8Bit();
    struct stat status {};
    if (::stat(path.constData(), &status) != 0) return IsGone(errno) ? Disconnected() : QString();
    const int fd = ::open(path.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Kept at once, since later calls may overwrite errno.
        const int error = errno;
        if (error == EACCES || error == EPERM) return NoPermission(devicePath);
        if (IsGone(error)) return Disconnected();
        if (error == EBUSY) return InUse();
        return {};
    }
    QString reason;
    v4l2_capability capability{};
    // A node can still open while its device is going away; the capability query makes the driver
    // answer.
    if (V4l2Controls::Ioctl(fd, VIDIOC_QUERYCAP, &capability) != 0) {
        if (IsGone(errno)) reason = Disconnected();
    } else if (askBusy) {
        // Asking for no buffers is refused while another open file of the device has them.
        v4l2_requestbuffers none{};
        // A request for zero buffers allocates nothing, but it frees those this descriptor owns;
        // it owns none, having just been opened. Errors other than EBUSY, such as an unsupported
        // buffer type, leave the reason empty.
        none.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        none.memory = V4L2_MEMORY_MMAP;
        if (V4l2Controls::Ioctl(fd, VIDIOC_REQBUFS, &none) != 0 && errno == EBUSY) reason = InUse();
    }
    ::close(fd);
    // By now the text is settled, so whatever close does to errno has no effect on it.
    return reason;
}

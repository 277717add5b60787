/*
 * Reads, sets and watches a camera's controls through one descriptor, opened in the constructor
 * and closed in the destructor. When opening fails the object still exists: each method returns
 * empty or false, and lastError_ keeps the reason. List gives the ids that Get, Set and Subscribe
 * take; after Subscribe, TakeChanges collects what happened to those controls since the last call.
 * A device unplugged meanwhile shows as ENODEV in lastError_.
 */
#include "V4l2Controls.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// A signal may interrupt the call before it is done, so EINTR means try again; other errors go to
// the caller in errno.
int V4l2Controls::Ioctl(int fd, unsigned long request, void* arg) {
    int result;
    do {
        result = ioctl(fd, request, arg);
    } while (result == -1 && errno == EINTR);
    return result;
}

// An empty path is reported like a missing node. Non-blocking mode matters to TakeChanges, which
// would otherwise wait for an event once the queue is empty.
V4l2Controls::V4l2Controls(const QString& devicePath) {
    if (devicePath.isEmpty()) {
        lastError_ = ENOENT;
        return;
    }
    fd_ = open(devicePath.toLocal8Bit().constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) lastError_ = errno;
}

// One of these flags is enough to refuse a change. Some come and go: a manual value may be
// inactive while its automatic mode is on, so ask again with the flags a Change brings.
bool V4l2Controls::Changeable(uint32_t flags) {
    return (flags & (V4L2_CTRL_FLAG_READ_ONLY | V4L2_CTRL_FLAG_INACTIVE | V4L2_CTRL_FLAG_GRABBED |
                     V4L2_CTRL_FLAG_DISABLED)) == 0;
}

V4l2Controls::~V4l2Controls() {
    if (fd_ >= 0) close(fd_);
}

std::vector<V4l2Controls::Control> V4l2Controls::List() const {
    std::vector<Control> controls;
    if (fd_ < 0) return controls;
    v4l2_queryctrl query{};
    // With this flag the driver answers with the first control whose id is above the given one;
    // starting from 0 finds the lowest.
    query.id = V4L2_CTRL_FLAG_NEXT_CTRL;
    // The list ends with EINVAL; an unplugged device fails with ENODEV.
    while (true) {
        if (Ioctl(fd_, VIDIOC_QUERYCTRL, &query) != 0) {
            if (errno == ENODEV) lastError_ = errno;
            break;
        }
        const uint32_t id = query.id;
        // The driver has put the found id in place of the flag, so it is set again for the next
        // round. This must precede each "continue" below, or the same control would be asked for
        // without end.
        query.id |= V4L2_CTRL_FLAG_NEXT_CTRL;
        if (query.flags & V4L2_CTRL_FLAG_DISABLED) continue;
        Control control;
        control.id = id;
        // The length is bounded by the array, so a name that fills it without a terminator is not
        // read past its end.
        control.name =
            QString::fromUtf8(reinterpret_cast<const char*>(query.name),
                              static_cast<int>(strnlen(reinterpret_cast<const char*>(query.name),
                                                       sizeof query.name)));
        control.minimum = query.minimum;
        control.maximum = query.maximum;
        // Callers can divide by the step or count with it, as it is at least 1.
        control.step = query.step > 0 ? query.step : 1;
        control.defaultValue = query.default_value;
        control.flags = query.flags;
        switch (query.type) {
            case V4L2_CTRL_TYPE_INTEGER:
                control.kind = Kind::Integer;
                break;
            case V4L2_CTRL_TYPE_BOOLEAN:
                control.kind = Kind::Boolean;
                break;
            case V4L2_CTRL_TYPE_BUTTON:
                control.kind = Kind::Button;
                break;
            case V4L2_CTRL_TYPE_MENU:
            case V4L2_CTRL_TYPE_INTEGER_MENU: {
                control.kind = Kind::Menu;
                for (int32_t i = query.minimum; i <= query.maximum; ++i) {
                    v4l2_querymenu item{};
                    item.id = id;
                    item.index = static_cast<uint32_t>(i);
                    // Drivers may leave gaps in a menu. With a range of 0 to 3 and index 2
                    // refused, the items are 0, 1 and 3, so the value to set is the item's stored
                    // index, not its position in the list.
                    if (Ioctl(fd_, VIDIOC_QUERYMENU, &item) != 0) continue;
                    const QString name =
                        query.type == V4L2_CTRL_TYPE_MENU
                            ? QString::fromUtf8(reinterpret_cast<const char*>(item.name))
                            : QString::number(item.value);
                    control.menu.push_back(MenuItem{i, name});
                }
                break;
            }
            default:
                // Goes on with the outer loop, so the control is left out of the list.
                continue;  // control classes, strings and compound controls are not shown
        }
        controls.push_back(std::move(control));
    }
    return controls;
}

// On failure `value` keeps what the caller had in it.
bool V4l2Controls::Get(uint32_t id, int32_t& value) const {
    if (fd_ < 0) return false;
    v4l2_control control{};
    control.id = id;
    if (Ioctl(fd_, VIDIOC_G_CTRL, &control) != 0) {
        lastError_ = errno;
        return false;
    }
    value = control.value;
    return true;
}

// The driver may adjust the value to what it supports; the adjusted one is not passed back, so use
// Get to learn it.
bool V4l2Controls::Set(uint32_t id, int32_t value) {
    if (fd_ < 0) return false;
    v4l2_control control{};
    control.id = id;
    control.value = value;
    if (Ioctl(fd_, VIDIOC_S_CTRL, &control) == 0) return true;
    lastError_ = errno;
    return false;
}

// Events arrive only for ids subscribed on this descriptor. A refusal is told by the result alone
// and leaves lastError_ untouched.
bool V4l2Controls::Subscribe(uint32_t id) {
    if (fd_ < 0) return false;
    v4l2_event_subscription subscription{};
    subscription.type = V4L2_EVENT_CTRL;
    subscription.id = id;
    return Ioctl(fd_, VIDIOC_SUBSCRIBE_EVENT, &subscription) == 0;
}

// Empties the queue without waiting, oldest event first. One control may appear several times, so
// apply the changes in order and the last one stands.
std::vector<V4l2Controls::Change> V4l2Controls::TakeChanges() {
    std::vector<Change> changes;
    if (fd_ < 0) return changes;
    v4l2_event event{};
    // No event waiting is ENOENT; an unplugged device fails with ENODEV.
    while (true) {
        if (Ioctl(fd_, VIDIOC_DQEVENT, &event) != 0) {
            if (errno == ENODEV) lastError_ = errno;
            break;
        }
        if (event.type != V4L2_EVENT_CTRL) continue;
        Change change;
        change.id = event.id;
        // One event can report a new value, new flags or both. A change of something else, such as
        // the range, leaves both marks false.
        change.valueChanged = (event.u.ctrl.changes & V4L2_EVENT_CTRL_CH_VALUE) != 0;
        change.value = event.u.ctrl.value;
        change.flagsChanged = (event.u.ctrl.changes & V4L2_EVENT_CTRL_CH_FLAGS) != 0;
        change.flags = event.u.ctrl.flags;
        changes.push_back(change);
    }
    return changes;
}

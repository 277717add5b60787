#include "PipeWireDaemon.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

QByteArray PipeWireDaemon::SocketPath() {
    QByteArray name = qgetenv("PIPEWIRE_REMOTE");
    if (name.isEmpty()) name = "pipewire-0";
    if (name.startsWith('/')) return name;
    QByteArray dir = qgetenv("PIPEWIRE_RUNTIME_DIR");
    if (dir.isEmpty()) dir = qgetenv("XDG_RUNTIME_DIR");
    return dir.isEmpty() ? QByteArray() : dir + '/' + name;
}

namespace {

// The error connecting to the daemon's socket gives, 0 when it answers, -1 when it
// cannot be told.
int ConnectError() {
    const QByteArray path = PipeWireDaemon::SocketPath();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.isEmpty() || size_t(path.size()) >= sizeof address.sun_path) return -1;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int error =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

}  // namespace

bool PipeWireDaemon::Gone() {
    const int error = ConnectError();
    return error == ECONNREFUSED || error == ENOENT;
}

bool PipeWireDaemon::Refuses() {
    return ConnectError() == ECONNREFUSED;
}

#include "PipeWireDaemon.h"

#include <pipewire/pipewire.h>
#include <pthread.h>
#include <spa/utils/result.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QLoggingCategory>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>

QByteArray PipeWireDaemon::SocketPath() {
    QByteArray name = qgetenv("PIPEWIRE_REMOTE");
    if (name.isEmpty()) name = "pipewire-0";
    if (name.startsWith('/')) return name;
    QByteArray dir = qgetenv("PIPEWIRE_RUNTIME_DIR");
    if (dir.isEmpty()) dir = qgetenv("XDG_RUNTIME_DIR");
    return dir.isEmpty() ? QByteArray() : dir + '/' + name;
}

// Why the daemon was taken not to answer, told when the category is enabled
// (QT_LOGGING_RULES="quensel.pipewire.info=true"): PipeWire's cameras are then left out.
Q_LOGGING_CATEGORY(lcPipeWire, "quensel.pipewire", QtWarningMsg)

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

bool PipeWireDaemon::Missing() {
    return ConnectError() == ENOENT;
}

namespace {

struct LoopFree {
    void operator()(pw_main_loop* loop) const { pw_main_loop_destroy(loop); }
};
// Run on the context's data loop: whether it ran on the loop's own thread.
int OnLoopThread(spa_loop*, bool, uint32_t, const void*, size_t, void* data) {
    auto* seen = static_cast<std::pair<pthread_t, bool>*>(data);
    seen->second = !pthread_equal(seen->first, pthread_self());
    return 0;
}

// A context's data thread starts with the context, and its destruction asks that thread
// to stop and waits for it. PipeWire runs a call meant for a loop whose thread has not
// yet entered it on the caller's thread, and it checks and calls in two steps: a stop
// asked while the thread is just entering is then lost, and the wait never ends (seen
// when a camera started on a loaded machine). So the context is destroyed only once its
// data thread has been seen running in its loop, where a stop reaches it.
void AwaitDataThread(pw_context* context) {
    pw_data_loop* data = pw_context_get_data_loop(context);
    if (!data || !pw_data_loop_get_thread(data)) return;
    pw_loop* loop = pw_data_loop_get_loop(data);
    std::pair<pthread_t, bool> seen{pthread_self(), false};
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (pw_loop_invoke(loop, &OnLoopThread, 0, nullptr, 0, true, &seen) >= 0 && !seen.second &&
           std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

struct ContextFree {
    void operator()(pw_context* context) const {
        AwaitDataThread(context);
        pw_context_destroy(context);
    }
};
struct CoreFree {
    void operator()(pw_core* core) const { pw_core_disconnect(core); }
};

// One round trip to the daemon: its answer, or the end of the wait.
struct RoundTrip {
    pw_main_loop* loop = nullptr;
    int seq = 0;
    bool answered = false;
    bool failed = false;
};

void OnDone(void* data, uint32_t id, int seq) {
    auto* trip = static_cast<RoundTrip*>(data);
    if (id != PW_ID_CORE || seq != trip->seq) return;
    trip->answered = true;
    pw_main_loop_quit(trip->loop);
}

void OnError(void* data, uint32_t id, int, int res, const char* message) {
    if (id != PW_ID_CORE) return;
    qCInfo(lcPipeWire, "the daemon's connection failed: %s (%s)", message, spa_strerror(res));
    auto* trip = static_cast<RoundTrip*>(data);
    trip->failed = true;
    pw_main_loop_quit(trip->loop);
}

void OnTimeout(void* data, uint64_t) {
    pw_main_loop_quit(static_cast<RoundTrip*>(data)->loop);
}

}  // namespace

bool PipeWireDaemon::Answers(std::chrono::milliseconds bound) {
    // A socket that is missing or refuses is told at once; where its path cannot be told
    // here, PipeWire's library looks for the daemon itself.
    if (const int error = ConnectError(); error > 0) {
        qCInfo(lcPipeWire, "its socket %s: %s", SocketPath().constData(), std::strerror(error));
        return false;
    }
    // The same library as GStreamer's PipeWire plugin, on a loop of this call's own.
    pw_init(nullptr, nullptr);
    std::unique_ptr<pw_main_loop, LoopFree> loop(pw_main_loop_new(nullptr));
    if (!loop) return false;
    pw_loop* events = pw_main_loop_get_loop(loop.get());
    std::unique_ptr<pw_context, ContextFree> context(pw_context_new(events, nullptr, 0));
    if (!context) return false;
    std::unique_ptr<pw_core, CoreFree> core(pw_context_connect(context.get(), nullptr, 0));
    if (!core) {
        qCInfo(lcPipeWire, "no connection to the daemon: %s", std::strerror(errno));
        return false;
    }

    RoundTrip trip;
    trip.loop = loop.get();
    pw_core_events coreEvents{};
    coreEvents.version = PW_VERSION_CORE_EVENTS;
    coreEvents.done = &OnDone;
    coreEvents.error = &OnError;
    spa_hook listener{};
    pw_core_add_listener(core.get(), &listener, &coreEvents, &trip);
    trip.seq = pw_core_sync(core.get(), PW_ID_CORE, 0);

    spa_source* timer = pw_loop_add_timer(events, &OnTimeout, &trip);
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(bound);
    timespec value{};
    value.tv_sec = static_cast<time_t>(seconds.count());
    value.tv_nsec = static_cast<long>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(bound - seconds).count());
    if (value.tv_sec == 0 && value.tv_nsec == 0) value.tv_nsec = 1;  // zero disarms
    timespec once{};
    pw_loop_update_timer(events, timer, &value, &once, false);
    pw_main_loop_run(loop.get());
    pw_loop_destroy_source(events, timer);
    spa_hook_remove(&listener);
    if (!trip.answered && !trip.failed)
        qCInfo(lcPipeWire, "the daemon did not answer within %lld ms", qlonglong(bound.count()));
    return trip.answered;
}

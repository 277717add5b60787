// Where the PipeWire daemon's socket is looked for, whether a daemon is there, and whether
// it answers: a socket that takes connections and never answers (a stopped daemon) is
// given up on at the bound. A daemon that answers is in tests/pipewire.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <chrono>
#include <cstring>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "preview/gst/PipeWireDaemon.h"

namespace {

// Sets the variables PipeWire's library reads for the test's length.
class PipeWireEnvironment {
  public:
    // A null argument unsets its variable, so nothing from the surrounding session leaks into a
    // case. With ("other-1", nullptr, "/run/user/7") the first and third variables are set and the
    // second is removed.
    PipeWireEnvironment(const char* remote, const char* runtime, const char* xdgRuntime) {
        for (auto [name, value] :
             {std::pair{"PIPEWIRE_REMOTE", remote}, std::pair{"PIPEWIRE_RUNTIME_DIR", runtime},
              std::pair{"XDG_RUNTIME_DIR", xdgRuntime}}) {
            // Saved before the variable is touched. An empty optional means it was unset, which
            // the destructor must tell apart from set but empty.
            saved_.push_back({name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name))
                                                                    : std::nullopt});
            if (value)
                qputenv(name, value);
            else
                qunsetenv(name);
        }
    }
    ~PipeWireEnvironment() {
        for (const auto& [name, value] : saved_) {
            if (value)
                qputenv(name, *value);
            else
                qunsetenv(name);
        }
    }

  private:
    // The names point to string literals, so keeping the bare pointers is enough.
    std::vector<std::pair<const char*, std::optional<QByteArray>>> saved_;
};

// An absolute remote name is the path itself. Otherwise the name, "pipewire-0" by default, is put
// under PIPEWIRE_RUNTIME_DIR, or under XDG_RUNTIME_DIR when that is unset. With none of them the
// path is empty.
TEST(PipeWireDaemonTest, TheSocketIsFoundWherePipeWiresLibraryLooks) {
    struct Case {
        const char *remote, *runtime, *xdgRuntime, *expected;
    } cases[] = {
        {nullptr, nullptr, "/run/user/7", "/run/user/7/pipewire-0"},
        {nullptr, "/run/pw", "/run/user/7", "/run/pw/pipewire-0"},
        {"other-1", nullptr, "/run/user/7", "/run/user/7/other-1"},
        {"/tmp/sock", "/run/pw", "/run/user/7", "/tmp/sock"},
        {nullptr, nullptr, nullptr, ""},
    };
    for (const Case& c : cases) {
        // Made anew in each round, so its destructor puts the old values back before the next case
        // saves them.
        PipeWireEnvironment environment(c.remote, c.runtime, c.xdgRuntime);
        EXPECT_EQ(PipeWireDaemon::SocketPath(), QByteArray(c.expected));
    }
}

// Whether a client connecting now hears from the daemon in `bound`, and how long asking took.
std::pair<bool, std::chrono::milliseconds> Asked(std::chrono::milliseconds bound) {
    const auto start = std::chrono::steady_clock::now();
    const bool answers = PipeWireDaemon::Answers(bound);
    return {answers, std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now() - start)};
}

TEST(PipeWireDaemonTest, GoneMissingAndAnswering) {
    using namespace std::chrono_literals;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray runtime = dir.path().toUtf8();
    PipeWireEnvironment environment(nullptr, nullptr, runtime.constData());
    EXPECT_TRUE(PipeWireDaemon::Gone()) << "no socket";
    EXPECT_TRUE(PipeWireDaemon::Missing()) << "no socket";
    auto [answers, took] = Asked(10s);
    EXPECT_FALSE(answers) << "no socket";
    EXPECT_LT(took, 5s) << "no socket: told at once";

    const QByteArray path = PipeWireDaemon::SocketPath();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listening, 0);
    ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listening, 4), 0);
    EXPECT_FALSE(PipeWireDaemon::Gone()) << "a daemon listens";
    EXPECT_FALSE(PipeWireDaemon::Missing()) << "a daemon listens";
    // Connections are taken (by the system, into the socket's queue) and never answered,
    // as with a stopped daemon.
    std::tie(answers, took) = Asked(300ms);
    EXPECT_FALSE(answers) << "a daemon that never answers";
    EXPECT_GE(took, 300ms) << "a daemon that never answers is waited for to the bound";
    EXPECT_LT(took, 10s) << "and no longer";
    // The daemon ended without removing its socket.
    ::close(listening);
    EXPECT_TRUE(PipeWireDaemon::Gone()) << "a socket nobody listens at";
    EXPECT_FALSE(PipeWireDaemon::Missing()) << "a socket nobody listens at";
    std::tie(answers, took) = Asked(10s);
    EXPECT_FALSE(answers) << "a socket nobody listens at";
    EXPECT_LT(took, 5s) << "a socket nobody listens at: told at once";

    PipeWireEnvironment nowhere(nullptr, nullptr, nullptr);
    EXPECT_FALSE(PipeWireDaemon::Gone()) << "without a runtime folder nothing can be told";
}

}  // namespace

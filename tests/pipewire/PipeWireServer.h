#pragma once

#include <signal.h>

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QThread>
#include <memory>
#include <vector>

// A PipeWire daemon with WirePlumber of the test's own: a private runtime folder and
// D-Bus session bus, set in this process's environment so that the program under test,
// in this process or started from it, finds this daemon and no other. WirePlumber's
// V4L2 monitor opens the simulated cameras the test process has (its children inherit
// the simulator, configured by V4L2SIM_CONFIG). Everything is stopped with the object.
class PipeWireServer {
  public:
    explicit PipeWireServer(const QString& dir) : dir_(dir) {}
    ~PipeWireServer() {
        for (auto it = processes_.rbegin(); it != processes_.rend(); ++it) Stop(**it);
    }
    PipeWireServer(const PipeWireServer&) = delete;
    PipeWireServer& operator=(const PipeWireServer&) = delete;

    // Starts the bus, the daemon and WirePlumber; false with `error` set when one fails.
    bool Start(QString& error) {
        const QString runtime = dir_ + QStringLiteral("/run");
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
        qunsetenv("PIPEWIRE_RUNTIME_DIR");
        qunsetenv("PIPEWIRE_REMOTE");
        // WirePlumber keeps what it remembers here, not in the user's home.
        qputenv("XDG_STATE_HOME", (dir_ + QStringLiteral("/state")).toUtf8());
        const QString bus = runtime + QStringLiteral("/bus");
        qputenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + bus).toUtf8());
        if (!Launch("dbus-daemon",
                    {"--session", "--nofork", "--nopidfile", "--address=unix:path=" + bus},
                    error) ||
            !WaitFor([&] { return QFile::exists(bus); }, "the D-Bus session bus", error))
            return false;
        daemon_ = Launch("pipewire", {}, error);
        if (!daemon_ || !WaitFor([&] { return QFile::exists(SocketPath()); },
                                 "the PipeWire daemon's socket", error))
            return false;
        return Launch("wireplumber", {}, error) != nullptr;
    }

    // Offers a camera of PipeWire alone: a test pattern published as a video source node.
    bool AddVirtualCamera(const QString& description, QString& error) {
        return Launch("gst-launch-1.0",
                      {"-q", "videotestsrc", "is-live=true", "!",
                       "video/x-raw,format=YUY2,width=320,height=240,framerate=30/1", "!",
                       "pipewiresink", "mode=provide",
                       "stream-properties=props,media.class=(string)Video/Source,"
                       "node.description=(string)" +
                           description},
                      error) != nullptr;
    }

    // The descriptions of the video source nodes the daemon has now.
    QStringList VideoSources() const {
        QProcess dump;
        dump.start(QStringLiteral("pw-dump"), {});
        if (!dump.waitForFinished(5000)) return {};
        QStringList names;
        for (const QJsonValue& object :
             QJsonDocument::fromJson(dump.readAllStandardOutput()).array()) {
            const QJsonObject props =
                object[QLatin1String("info")][QLatin1String("props")].toObject();
            if (props[QLatin1String("media.class")].toString() == QLatin1String("Video/Source"))
                names.push_back(props[QLatin1String("node.description")].toString());
        }
        return names;
    }

    // Waits until the daemon has video sources of all `descriptions`.
    bool WaitForSources(const QStringList& descriptions, QString& error) const {
        return WaitFor(
            [&] {
                const QStringList now = VideoSources();
                for (const QString& d : descriptions)
                    if (!now.contains(d)) return false;
                return true;
            },
            "the video sources " + descriptions.join(", ") + " (has: " + VideoSources().join(", ") +
                ")",
            error);
    }

    // Ends the daemon as a session's end would (SIGTERM), and waits until it is gone.
    bool StopDaemon() {
        if (!daemon_) return false;
        daemon_->terminate();
        return daemon_->waitForFinished(5000);
    }

    // Stops the daemon where it is (SIGSTOP), as a stuck daemon is: its socket takes
    // connections and nothing answers. ResumeDaemon lets it go on.
    bool PauseDaemon() { return daemon_ && ::kill(pid_t(daemon_->processId()), SIGSTOP) == 0; }
    bool ResumeDaemon() { return daemon_ && ::kill(pid_t(daemon_->processId()), SIGCONT) == 0; }

    // Ends the daemon at once (SIGKILL), as a crash would: its socket stays behind,
    // refusing connections.
    bool KillDaemon() {
        if (!daemon_) return false;
        daemon_->kill();
        return daemon_->waitForFinished(5000);
    }

    QString SocketPath() const { return dir_ + QStringLiteral("/run/pipewire-0"); }

    // What the started programs wrote, for a failure's message.
    QString Log() const {
        QString log;
        for (const auto& p : processes_)
            log += p->program() + ": " + QString::fromUtf8(p->readAll()) + "\n";
        return log;
    }

  private:
    QProcess* Launch(const QString& program, const QStringList& args, QString& error) {
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->start(program, args);
        if (!process->waitForStarted(5000)) {
            error = program + ": " + process->errorString();
            return nullptr;
        }
        processes_.push_back(std::move(process));
        return processes_.back().get();
    }
    template <typename Condition>
    static bool WaitFor(Condition condition, const QString& what, QString& error) {
        const QDeadlineTimer deadline(20000);
        while (!condition()) {
            if (deadline.hasExpired()) {
                error = "timed out waiting for " + what;
                return false;
            }
            QThread::msleep(50);
        }
        return true;
    }
    static void Stop(QProcess& process) {
        if (process.state() == QProcess::NotRunning) return;
        process.terminate();
        if (!process.waitForFinished(3000)) {
            process.kill();
            process.waitForFinished(3000);
        }
    }

    QString dir_;
    std::vector<std::unique_ptr<QProcess>> processes_;
    QProcess* daemon_ = nullptr;
};

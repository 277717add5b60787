#pragma once

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdlib>
#include <ostream>
#include <string>

// Texts in test failures are shown as text.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

// The simulated V4L2 cameras of this test process, when it runs under run-with-sim.sh:
// configures them (through the preload library), gives each its sysfs entry so the
// device monitor lists it, and reads back what was asked of them.
class SimCamera {
  public:
    // Whether the simulator is loaded and sysfs is this process's own to write.
    static bool Available() {
        return std::getenv("V4L2SIM_ACTIVE") && Function<Configure>("v4l2sim_configure") &&
               access("/sys/class/video4linux", W_OK) == 0;
    }

    // Sets up the devices of `config` (see SimConfig.cpp), recording into a fresh file.
    bool Install(const QByteArray& config, std::string& error) {
        if (!records_.isValid()) {
            error = "no temporary directory";
            return false;
        }
        recordPath_ = records_.filePath(QStringLiteral("asked.txt"));
        QFile::remove(recordPath_);
        const QByteArray text = "record=" + recordPath_.toUtf8() + "\n" + config;
        char why[256] = {};
        if (Function<Configure>("v4l2sim_configure")(text.constData(), why, sizeof why) != 0) {
            error = why;
            return false;
        }
        // One sysfs entry per device, named by its card.
        QDir classDir(QStringLiteral("/sys/class/video4linux"));
        for (const QString& entry : classDir.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            QDir(classDir.filePath(entry)).removeRecursively();
        QDir charDir(QStringLiteral("/sys/dev/char"));
        for (const QString& entry : charDir.entryList(QDir::System | QDir::NoDotAndDotDot))
            if (entry.startsWith(QLatin1String("81:"))) QFile::remove(charDir.filePath(entry));
        QString node, card, usb, serial, port;
        auto add = [&] {
            if (node.isEmpty()) return;
            const QString n = node.mid(QStringLiteral("/dev/video").size());
            const QString dir = classDir.filePath(QStringLiteral("video") + n);
            QDir().mkpath(dir);
            const QString name = card.isEmpty() ? QStringLiteral("Simulated Camera") : card;
            // With what udev's V4L2 rule adds, which PipeWire's V4L2 monitor reads.
            QString uevent = QStringLiteral(
                                 "MAJOR=81\nMINOR=%1\nDEVNAME=video%1\nID_V4L_VERSION=2\n"
                                 "ID_V4L_PRODUCT=%2\nID_V4L_CAPABILITIES=:capture:\n")
                                 .arg(n, name);
            if (!usb.isEmpty())
                uevent += QStringLiteral("ID_BUS=usb\nID_VENDOR_ID=%1\nID_MODEL_ID=%2\n")
                              .arg(usb.left(4), usb.mid(5));
            if (!serial.isEmpty()) uevent += QStringLiteral("ID_SERIAL_SHORT=%1\n").arg(serial);
            if (!port.isEmpty()) uevent += QStringLiteral("ID_PATH=%1\n").arg(port);
            Write(dir + "/uevent", uevent.toUtf8());
            if (charDir.exists()) QFile::link(dir, charDir.filePath(QStringLiteral("81:") + n));
            Write(dir + "/name", name.toUtf8() + "\n");
            Write(dir + "/dev", QStringLiteral("81:%1\n").arg(n).toUtf8());
            QFile::link(classDir.path(), dir + "/subsystem");
        };
        for (const QByteArray& raw : config.split('\n')) {
            const QString line = QString::fromUtf8(raw).trimmed();
            if (line.startsWith(QLatin1String("device="))) {
                add();
                node = line.mid(7).trimmed();
                card.clear();
                usb.clear();
                serial.clear();
                port.clear();
            } else if (line.startsWith(QLatin1String("card="))) {
                card = line.mid(5).trimmed();
            } else if (line.startsWith(QLatin1String("usb="))) {
                usb = line.mid(4).trimmed();
            } else if (line.startsWith(QLatin1String("serial="))) {
                serial = line.mid(7).trimmed();
            } else if (line.startsWith(QLatin1String("port="))) {
                port = line.mid(5).trimmed();
            }
        }
        add();
        return true;
    }

    // What was asked of the devices so far, one request a line ("S_FMT YUYV 640x480").
    QStringList Asked() const {
        QFile f(recordPath_);
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // The lines asked that start with `prefix`.
    QStringList Asked(const QString& prefix) const {
        QStringList lines = Asked();
        lines.removeIf([&](const QString& l) { return !l.startsWith(prefix); });
        return lines;
    }

    static void SetPresent(const char* path, bool present) {
        Function<Present>("v4l2sim_set_present")(path, present ? 1 : 0);
    }
    static long Frames(const char* path) { return Function<Count>("v4l2sim_frames")(path); }
    // The frames the program took from the device (dequeued).
    static long FramesTaken(const char* path) {
        return Function<Count>("v4l2sim_frames_taken")(path);
    }
    // Gives a control new flags (V4L2_CTRL_FLAG_*); the device tells its subscribers.
    static bool SetControlFlags(const char* path, uint32_t id, uint32_t flags) {
        return Function<Flags>("v4l2sim_set_control_flags")(path, id, flags) == 0;
    }

  private:
    using Configure = int (*)(const char*, char*, size_t);
    using Present = int (*)(const char*, int);
    using Count = long (*)(const char*);
    using Flags = int (*)(const char*, uint32_t, uint32_t);

    template <typename F>
    static F Function(const char* name) {
        return reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
    }
    static void Write(const QString& path, const QByteArray& data) {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly)) f.write(data);
    }

    QTemporaryDir records_;
    QString recordPath_;
};

// Skips the test when the simulated cameras are not there.
#define REQUIRE_SIM_CAMERA()                                                                 \
    do {                                                                                     \
        if (!SimCamera::Available())                                                         \
            GTEST_SKIP() << "no simulated V4L2 camera here (needs run-with-sim.sh as root)"; \
    } while (false)

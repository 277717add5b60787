#pragma once

// The cases every writer of files must pass, for any writer: links are followed, what is
// not a regular file is never replaced, a file the user may not write is refused, and a
// full file system keeps the old file. Each case gives an empty text when it passed,
// else what went wrong.

#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QString>
#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <thread>

#include "ChildProcess.h"
#include "common/SafeSave.h"

namespace save_cases {

// Saves the writer's content to `path`; false with the reason filled on failure.
using Saver = std::function<bool(const QString& path, QString& reason)>;
using Names = std::set<std::string>;

inline QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// What the writer puts in a plain new file, to compare the other cases with.
inline std::string Reference(const std::string& dir, const Saver& save, QByteArray& content) {
    const std::string path = dir + "/reference";
    QString reason;
    if (!save(Q(path), reason)) return "reference save failed: " + reason.toStdString();
    content = child_process::ReadFile(path);
    ::unlink(path.c_str());
    return content.isEmpty() ? "reference save wrote nothing" : "";
}

// A name that is a symbolic link (through a chain of two) saves to the file it points
// to, which keeps its permission bits; the links stay links.
inline std::string LinksAreFollowed(const std::string& dir, const Saver& save) {
    QByteArray expected;
    if (std::string error = Reference(dir, save, expected); !error.empty()) return error;
    if (::mkdir((dir + "/real").c_str(), 0777) != 0) return "mkdir failed";
    if (!child_process::WriteFile(dir + "/real/target", "old")) return "write failed";
    ::chmod((dir + "/real/target").c_str(), 0604);
    if (::symlink("real/target", (dir + "/first").c_str()) != 0 ||
        ::symlink((dir + "/first").c_str(), (dir + "/link").c_str()) != 0)
        return "symlink failed";
    QString reason;
    if (!save(Q(dir + "/link"), reason))
        return "save through a link failed: " + reason.toStdString();
    struct stat st {};
    for (const char* link : {"/first", "/link"}) {
        if (::lstat((dir + link).c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return std::string(link + 1) + " is no longer a link";
    }
    if (child_process::ReadFile(dir + "/real/target") != expected)
        return "the link's target did not get the content";
    if (::stat((dir + "/real/target").c_str(), &st) != 0 || (st.st_mode & 07777) != 0604)
        return "the target lost its permission bits";
    if (child_process::Entries(dir) != Names{"first", "link", "real"} ||
        child_process::Entries(dir + "/real") != Names{"target"})
        return "something was left behind";
    return {};
}

// Folders, FIFOs and devices, named directly or through a link, are refused and kept.
inline std::string NonRegularTargetsAreRefused(const std::string& dir, const Saver& save) {
    if (::mkdir((dir + "/folder").c_str(), 0777) != 0) return "mkdir failed";
    if (::mkfifo((dir + "/fifo").c_str(), 0666) != 0) return "mkfifo failed";
    if (::symlink("fifo", (dir + "/link-to-fifo").c_str()) != 0 ||
        ::symlink("/dev/null", (dir + "/link-to-device").c_str()) != 0)
        return "symlink failed";
    const Names before = child_process::Entries(dir);
    struct Case {
        const char* name;
        mode_t type;
    };
    for (const Case c : {Case{"folder", S_IFDIR}, Case{"fifo", S_IFIFO},
                         Case{"link-to-fifo", S_IFIFO}, Case{"link-to-device", S_IFCHR}}) {
        QString reason;
        if (save(Q(dir + "/" + c.name), reason)) return std::string(c.name) + " was replaced";
        if (reason.isEmpty()) return std::string(c.name) + ": no reason given";
        struct stat st {};
        if (::stat((dir + "/" + c.name).c_str(), &st) != 0 || (st.st_mode & S_IFMT) != c.type)
            return std::string(c.name) + " changed";
    }
    if (child_process::Entries(dir) != before) return "something was left behind";
    if (!child_process::Entries(dir + "/folder").empty()) return "something went into the folder";
    return {};
}

// A file the user may not write is refused although the folder would let it be
// replaced. Run as "nobody" in a child process; needs root.
inline std::string ReadOnlyFileIsRefused(const std::string& dir, const Saver& save) {
    ::chmod(dir.c_str(), 0777);
    const std::string path = dir + "/locked";
    if (!child_process::WriteFile(path, "old")) return "write failed";
    if (::chown(path.c_str(), 65534, 65534) != 0 || ::chmod(path.c_str(), 0444) != 0)
        return "chown/chmod failed";
    const std::string failure = child_process::Run([&]() -> std::string {
        if (!child_process::DropToNobody()) return "could not become nobody";
        if (::access(path.c_str(), W_OK) == 0) return "the file is writable after all";
        QString reason;
        if (save(Q(path), reason)) return "a read-only file was replaced";
        if (reason.toStdString() != std::strerror(EACCES))
            return "unexpected reason: " + reason.toStdString();
        return {};
    });
    if (!failure.empty()) return failure;
    if (child_process::ReadFile(path) != "old") return "the old file changed";
    if (child_process::Entries(dir) != Names{"locked"}) return "something was left behind";
    return {};
}

// On a full file system (a small tmpfs in a private mount namespace; needs root) the save
// fails with the system's reason, the old file keeps every byte and nothing is left.
inline std::string FullFileSystemKeepsTheOldFile(const std::string& dir, const Saver& save) {
    return child_process::Run([&]() -> std::string {
        if (std::string error = child_process::MountSmallTmpfs(dir, 256 * 1024); !error.empty())
            return error;
        const std::string path = dir + "/file";
        QByteArray old(60000, '\0');
        for (qsizetype i = 0; i < old.size(); ++i) old[i] = static_cast<char>(i * 7 + i / 251);
        if (!child_process::WriteFile(path, old)) return "old file not written";
        if (!child_process::FillFileSystem(dir)) return "could not fill";
        QString reason;
        if (save(Q(path), reason)) return "saved on a full file system";
        if (reason.toStdString() != std::strerror(ENOSPC))
            return "unexpected reason: " + reason.toStdString();
        if (child_process::ReadFile(path) != old) return "the old file changed";
        if (child_process::Entries(dir) != Names{"file", "filler"})
            return "something was left behind";
        return {};
    });
}

// Whether the file system of `dir` has unnamed files; without them a kill during a save
// leaves the named temporary file behind.
inline bool HasUnnamedFiles(const std::string& dir) {
    SafeSave probe(Q(dir + "/probe"));
    return probe.Open() && probe.UsedUnnamedTemporary();
}

// A process that saves again and again is killed at a random point, 50 times over a
// fresh old file: each time the file is whole (the old or the new content) and nothing
// else is in the folder. Whatever the saver left running is taken in and waited for
// (this process becomes a child subreaper for the test) before the folder is looked at.
inline std::string KillAtAnyPointLeavesAWholeFile(const std::string& dir, const Saver& save) {
    QByteArray fresh;
    if (std::string error = Reference(dir, save, fresh); !error.empty()) return error;
    const std::string path = dir + "/file";
    const QByteArray old(200000, 'o');
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) return "cannot take in orphans";
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> delayUs(0, 20000);
    std::string failure;
    for (int round = 0; round < 50 && failure.empty(); ++round) {
        if (!child_process::WriteFile(path, old)) {
            failure = "old file not written";
            break;
        }
        const pid_t pid = ::fork();
        if (pid < 0) {
            failure = "fork failed";
            break;
        }
        if (pid == 0) {
            QString reason;
            for (;;) save(Q(path), reason);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
        ::kill(pid, SIGKILL);
        int status = 0;
        while (::waitpid(-1, &status, 0) > 0 || errno == EINTR) {
        }
        const QByteArray now = child_process::ReadFile(path);
        if (now != old && now != fresh)
            failure = "round " + std::to_string(round) + ": a file of " +
                      std::to_string(now.size()) + " bytes";
        else if (child_process::Entries(dir) != Names{"file"})
            failure = "round " + std::to_string(round) + ": something was left behind";
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    return failure;
}

}  // namespace save_cases

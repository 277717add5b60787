#pragma once

// Helpers for tests that need a process of their own: to drop to an unprivileged user,
// to see a small file system in a private mount namespace, or to be killed.

#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

namespace child_process {

// Runs `body` in a forked child and gives back the text it returned (by convention empty
// when everything in the child went as expected, else what went wrong). A child that
// ends any other way gives a text saying so.
inline std::string Run(const std::function<std::string()>& body) {
    int fds[2];
    if (::pipe(fds) != 0) return "pipe: " + std::string(std::strerror(errno));
    const pid_t pid = ::fork();
    if (pid < 0) return "fork: " + std::string(std::strerror(errno));
    if (pid == 0) {
        ::close(fds[0]);
        std::string result;
        try {
            result = body();
        } catch (const std::exception& e) {
            result = std::string("exception: ") + e.what();
        }
        const char* data = result.data();
        size_t left = result.size();
        while (left > 0) {
            const ssize_t n = ::write(fds[1], data, left);
            if (n <= 0) break;
            data += n;
            left -= static_cast<size_t>(n);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string result;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) != 0) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        result.append(buffer, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "child ended abnormally (status " + std::to_string(status) + ")";
    return result;
}

// Becomes the user "nobody" for good. False when that is not possible.
inline bool DropToNobody() {
    constexpr uid_t kNobody = 65534;
    constexpr gid_t kNoGroup = 65534;
    return ::setgroups(0, nullptr) == 0 && ::setgid(kNoGroup) == 0 && ::setuid(kNobody) == 0 &&
           ::geteuid() == kNobody;
}

// In a child: a private mount namespace with a tmpfs of `size` bytes mounted on `dir`.
// Gives an empty text on success, else the failure.
inline std::string MountSmallTmpfs(const std::string& dir, size_t size) {
    if (::unshare(CLONE_NEWNS) != 0) return "unshare: " + std::string(std::strerror(errno));
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return "private mounts: " + std::string(std::strerror(errno));
    const std::string options = "size=" + std::to_string(size) + ",mode=0777";
    if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) != 0)
        return "mount tmpfs: " + std::string(std::strerror(errno));
    return {};
}

// Every name in `dir`, hidden ones included.
inline std::set<std::string> Entries(const std::string& dir) {
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dir, error))
        names.insert(entry.path().filename().string());
    return names;
}

inline QByteArray ReadFile(const std::string& path) {
    QByteArray bytes;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return bytes;
    char buffer[65536];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.append(buffer, static_cast<qsizetype>(n));
    std::fclose(file);
    return bytes;
}

inline bool WriteFile(const std::string& path, const QByteArray& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool ok = std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), file) ==
                    static_cast<size_t>(bytes.size());
    return std::fclose(file) == 0 && ok;
}

// Fills the file system holding `dir` with a file of zeros until it is full.
inline bool FillFileSystem(const std::string& dir) {
    FILE* file = std::fopen((dir + "/filler").c_str(), "wb");
    if (!file) return false;
    static const char zeros[4096] = {};
    while (std::fwrite(zeros, 1, sizeof zeros, file) == sizeof zeros && std::fflush(file) == 0) {
    }
    std::fclose(file);
    return true;
}

}  // namespace child_process

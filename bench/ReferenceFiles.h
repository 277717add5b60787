#pragma once
// How the benchmarks' references write their files: with plain system calls.

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>

namespace bench {

// Writes `size` bytes to the file at `path` (made or emptied first) and syncs it with
// `sync` (fsync or fdatasync); false when a call failed.
inline bool WriteSynced(const char* path, const void* data, std::size_t size, int (*sync)(int)) {
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = ::write(fd, data, size) == static_cast<ssize_t>(size);
    ok = sync(fd) == 0 && ok;
    return ::close(fd) == 0 && ok;
}

// Syncs the folder at `path`, so that a name made or renamed in it is kept.
inline bool SyncFolder(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    return ::close(fd) == 0 && ok;
}

}  // namespace bench

/*
 * Output goes to a temporary sibling of the target, and a rename puts it in place. The order is
 * Open(), writing through Descriptor(), then Commit(), which sets the permissions, syncs, closes
 * and renames. Discard() undoes an attempt: Commit() calls it when a step fails, and the
 * destructor when nothing was committed.
 */
#include "AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// Long names leave room for the dot and the six-character suffix of the temporary name.
constexpr qsizetype kMaxTempStem = 200;

// The permissions a new file gets: 0666 less the process's umask, read without
// changing it.
mode_t NewFileMode() {
    // Used when the status file cannot be read or has no Umask line: 0666 & ~022 is 0644.
    mode_t mask = 022;
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) {
            mask = static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
            break;
        }
    }
    return 0666 & ~mask;
}

// "a" gives ".", "/a" gives "/" and "/tmp/a" gives "/tmp". The temporary file must share this
// directory because rename() cannot cross file systems.
QByteArray DirectoryOf(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0) return QByteArray(".");
    if (slash == 0) return QByteArray("/");
    return path.left(slash);
}

}  // namespace

AtomicFile::AtomicFile(QByteArray path) : path_(std::move(path)) {}

AtomicFile::~AtomicFile() {
    if (!committed_) Discard();
}

bool AtomicFile::Open() {
    if (fd_ >= 0 || path_.isEmpty() || path_.contains('\0') || path_.endsWith('/')) return false;
    const QByteArray dir = DirectoryOf(path_);
    const QByteArray name = path_.mid(path_.lastIndexOf('/') + 1);
    if (name == "." || name == "..") return false;
    QByteArray temp = dir;
    if (!temp.endsWith('/')) temp += '/';
    temp += '.' + name.left(kMaxTempStem) + ".XXXXXX";
    fd_ = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd_ < 0) return false;
    tempPath_ = temp;
    return true;
}

bool AtomicFile::Commit() {
    if (fd_ < 0 || committed_) return false;
    // An existing file keeps its permissions; a new one gets the usual ones.
    struct stat existing {};
    const mode_t mode = ::stat(path_.constData(), &existing) == 0 && S_ISREG(existing.st_mode)
                            ? (existing.st_mode & 07777)
                            : NewFileMode();
    // mkostemp() creates the file as 0600, so without this the final file would be its owner's
    // alone.
    bool ok = ::fchmod(fd_, mode) == 0;
    ok = ok && ::fdatasync(fd_) == 0;
    const int closed = ::close(fd_);
    // Cleared even when close() failed, so that Discard() cannot close a number that may since
    // belong to another file.
    fd_ = -1;
    ok = ok && closed == 0;
    ok = ok && ::rename(tempPath_.constData(), path_.constData()) == 0;
    if (!ok) {
        Discard();
        return false;
    }
    committed_ = true;
    tempPath_.clear();
    return true;
}

void AtomicFile::Discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!tempPath_.isEmpty()) {
        ::unlink(tempPath_.constData());
        tempPath_.clear();
    }
}

#include "SafeSave.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace {

// Symbolic links followed before giving up, as the kernel does.
constexpr int kMaxLinks = 40;
// Long names leave room for the dot and the suffix of a named temporary file.
constexpr qsizetype kMaxTempStem = 200;

QByteArray DirectoryOf(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0) return QByteArray(".");
    if (slash == 0) return QByteArray("/");
    return path.left(slash);
}

QByteArray NameOf(const QByteArray& path) {
    return path.mid(path.lastIndexOf('/') + 1);
}

QByteArray TemporaryName(const QByteArray& name) {
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray temp = '.' + name.left(kMaxTempStem) + '.';
    for (int i = 0; i < 6; ++i) temp += kLetters[QRandomGenerator::global()->bounded(62)];
    return temp;
}

// Links the unnamed file `fd` under `name` in `dirFd`. Linking by descriptor needs a
// privilege; linking through /proc does not.
int LinkUnnamed(int fd, const char* procPath, int dirFd, const char* name) {
    if (::linkat(fd, "", dirFd, name, AT_EMPTY_PATH) == 0) return 0;
    if (errno == EEXIST) return EEXIST;
    if (::linkat(AT_FDCWD, procPath, dirFd, name, AT_SYMLINK_FOLLOW) == 0) return 0;
    return errno;
}

struct LinkJob {
    int fd;
    int dirFd;
    const char* name;
    const char* tempName;
    const char* procPath;
    bool replace;
};

// Names the unnamed file and renames it over the old one in a vfork()ed child, which
// only makes system calls and is not stopped by signals meant for this process. Gives
// 0 or the error of the step that failed.
int LinkInChild(const LinkJob* job) {
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t child = ::vfork();
    if (child == 0) {
        if (!job->replace) {
            const int linked = LinkUnnamed(job->fd, job->procPath, job->dirFd, job->name);
            if (linked != EEXIST) _exit(linked);
        }
        const int linked = LinkUnnamed(job->fd, job->procPath, job->dirFd, job->tempName);
        if (linked != 0) _exit(linked);
        if (::renameat(job->dirFd, job->tempName, job->dirFd, job->name) != 0) {
            const int error = errno;
            ::unlinkat(job->dirFd, job->tempName, 0);
            _exit(error);
        }
        _exit(0);
    }
    const int forkError = errno;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (child < 0) return forkError;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return errno;
    }
    if (!WIFEXITED(status)) return EINTR;
    return WEXITSTATUS(status);
}

}  // namespace

bool SafeSave::WriteAll(int fd, QByteArrayView bytes, int& error) {
    const char* data = bytes.data();
    qsizetype size = bytes.size();
    while (size > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(size));
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            return false;
        }
        if (n == 0) {
            error = EIO;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

SafeSave::SafeSave(QString path, Existing existing) : path_(std::move(path)), existing_(existing) {}

SafeSave::~SafeSave() {
    Discard();
}

QString SafeSave::ErrorString() const {
    return path_ + QStringLiteral(": ") + reason_;
}

bool SafeSave::Fail(int error) {
    if (!failed_) error_ = error;
    return Fail(QString::fromStdString(std::system_category().message(error)));
}

bool SafeSave::Fail(const QString& reason) {
    if (!failed_) reason_ = reason;
    failed_ = true;
    Discard();
    return false;
}

bool SafeSave::Open() {
    if (fd_ >= 0 || failed_ || committed_) return false;
    return ResolveTarget() && OpenTemporary();
}

// Follows symbolic links from the given name to the file that takes the content, and
// checks that an existing file there may be replaced.
bool SafeSave::ResolveTarget() {
    QByteArray path = QFile::encodeName(path_);
    if (path.isEmpty() || path.contains('\0')) return Fail(ENOENT);
    for (int links = 0;; ++links) {
        if (path.endsWith('/')) return Fail(EISDIR);
        struct stat st {};
        if (::lstat(path.constData(), &st) != 0) {
            if (errno != ENOENT) return Fail(errno);
            exists_ = false;
            break;
        }
        // A name to be kept is taken by whatever it holds.
        if (existing_ == Existing::Keep) return Fail(EEXIST);
        if (!S_ISLNK(st.st_mode)) {
            exists_ = true;
            break;
        }
        if (links == kMaxLinks) return Fail(ELOOP);
        QByteArray link(static_cast<qsizetype>(st.st_size > 0 ? st.st_size : 256) + 1, '\0');
        ssize_t n = 0;
        while ((n = ::readlink(path.constData(), link.data(), static_cast<size_t>(link.size()))) ==
               link.size()) {
            link.resize(link.size() * 2);
        }
        if (n < 0) return Fail(errno);
        link.truncate(n);
        if (link.isEmpty()) return Fail(ENOENT);
        path = link.startsWith('/') ? link : DirectoryOf(path) + '/' + link;
    }
    dir_ = DirectoryOf(path);
    name_ = NameOf(path);
    target_ = QFile::decodeName(path);
    if (name_ == "." || name_ == "..") return Fail(EISDIR);
    if (exists_) {
        struct stat st {};
        if (::stat(path.constData(), &st) != 0) return Fail(errno);
        if (S_ISDIR(st.st_mode)) return Fail(EISDIR);
        if (!S_ISREG(st.st_mode)) return Fail(QStringLiteral("Not a regular file"));
        if (::faccessat(AT_FDCWD, path.constData(), W_OK, AT_EACCESS) != 0) return Fail(errno);
    }
    return true;
}

bool SafeSave::OpenTemporary() {
    dirFd_ = ::open(dir_.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    dirSyncable_ = dirFd_ >= 0;
    // A folder that may be written but not listed can still take the file; it is then
    // not synced.
    if (dirFd_ < 0 && errno == EACCES)
        dirFd_ = ::open(dir_.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dirFd_ < 0) return Fail(errno);

    // Until it is complete only this process may read the new content of an existing
    // file; a new file gets the usual permissions (the umask applies).
    const mode_t mode = exists_ ? 0600 : 0666;
    fd_ = ::openat(dirFd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd_ >= 0) {
        unnamed_ = true;
        return true;
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return Fail(errno);

    // No unnamed files here: a hidden named one, removed on every failure.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray temp = TemporaryName(name_);
        fd_ = ::openat(dirFd_, temp.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, mode);
        if (fd_ >= 0) {
            tempName_ = temp;
            return true;
        }
        if (errno != EEXIST) return Fail(errno);
    }
    return Fail(EEXIST);
}

bool SafeSave::Write(QByteArrayView data) {
    if (fd_ < 0 || failed_) return false;
    int error = 0;
    if (!WriteAll(fd_, data, error)) return Fail(error);
    return true;
}

bool SafeSave::Commit() {
    if (fd_ < 0 || failed_ || committed_) return false;

    // The file in the final place may have changed since Open(): check it again, and
    // take the permissions it has now.
    struct stat old {};
    if (::fstatat(dirFd_, name_.constData(), &old, AT_SYMLINK_NOFOLLOW) == 0) {
        if (existing_ == Existing::Keep) return Fail(EEXIST);
        if (S_ISDIR(old.st_mode)) return Fail(EISDIR);
        if (!S_ISREG(old.st_mode)) return Fail(QStringLiteral("Not a regular file"));
        if (::faccessat(dirFd_, name_.constData(), W_OK, AT_EACCESS) != 0) return Fail(errno);
        exists_ = true;
        struct stat mine {};
        if (::fstat(fd_, &mine) != 0) return Fail(errno);
        // Keeping owner and group needs a privilege or membership; without it the file
        // belongs to this user, as any new file would.
        if (mine.st_uid != old.st_uid || mine.st_gid != old.st_gid) {
            if (::fchown(fd_, old.st_uid, old.st_gid) != 0)
                (void)::fchown(fd_, static_cast<uid_t>(-1), old.st_gid);
        }
        if (::fchmod(fd_, old.st_mode & 07777) != 0) return Fail(errno);
    } else if (errno == ENOENT) {
        exists_ = false;
    } else {
        return Fail(errno);
    }

    if (::fsync(fd_) != 0) return Fail(errno);
    if (!unnamed_) {
        const int closed = ::close(fd_);
        fd_ = -1;
        if (closed != 0) return Fail(errno);
    }
    if (!PutInPlace()) return false;
    committed_ = true;
    tempName_.clear();
    if (fd_ >= 0) {
        ::close(fd_);  // synced and in place: nothing left to lose
        fd_ = -1;
    }

    // The new name must survive a crash too.
    if (dirSyncable_ && ::fsync(dirFd_) != 0 && errno != EINVAL) {
        error_ = errno;
        reason_ = QString::fromStdString(std::system_category().message(errno));
        failed_ = true;
    }
    ::close(dirFd_);
    dirFd_ = -1;
    return !failed_;
}

bool SafeSave::PutInPlace() {
    const bool keep = existing_ == Existing::Keep;
    if (!unnamed_ && keep) {
        // A file system that cannot rename without replacing takes a second link, which
        // never replaces either, and the temporary name goes.
        if (::renameat2(dirFd_, tempName_.constData(), dirFd_, name_.constData(),
                        RENAME_NOREPLACE) != 0) {
            if (errno != EINVAL && errno != ENOSYS) return Fail(errno);
            if (::linkat(dirFd_, tempName_.constData(), dirFd_, name_.constData(), 0) != 0)
                return Fail(errno);
            ::unlinkat(dirFd_, tempName_.constData(), 0);
        }
        tempName_.clear();
        return true;
    }
    if (!unnamed_) {
        if (::renameat(dirFd_, tempName_.constData(), dirFd_, name_.constData()) != 0)
            return Fail(errno);
        tempName_.clear();
        return true;
    }

    // An unnamed file can only be linked under a free name: a new file is linked under
    // its final name directly; an existing one is replaced by linking under a temporary
    // name and renaming that over it. A kill between those two steps would leave the
    // temporary name behind, so both run in a child process of their own, which finishes
    // them whatever happens to this one. The child only makes system calls.
    const QByteArray procPath = "/proc/self/fd/" + QByteArray::number(fd_);
    // A file that replaces none is named in one step, which a kill cannot leave half
    // done: no child is needed for it.
    if (keep) {
        const int linked = LinkUnnamed(fd_, procPath.constData(), dirFd_, name_.constData());
        return linked == 0 || Fail(linked);
    }
    const QByteArray temp = TemporaryName(name_);
    const LinkJob job{fd_,    dirFd_, name_.constData(), temp.constData(), procPath.constData(),
                      exists_};
    const int error = LinkInChild(&job);
    return error == 0 || Fail(error);
}

void SafeSave::Discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!committed_ && !tempName_.isEmpty() && dirFd_ >= 0) {
        ::unlinkat(dirFd_, tempName_.constData(), 0);
    }
    tempName_.clear();
    if (dirFd_ >= 0) {
        ::close(dirFd_);
        dirFd_ = -1;
    }
}

bool SafeSave::Save(const QString& path, QByteArrayView content, QString* reason) {
    SafeSave file(path);
    const bool saved = file.Open() && file.Write(content) && file.Commit();
    if (!saved && reason) *reason = file.Reason();
    return saved;
}

int SafeSave::CreateNew(const QString& path, QString* reason) {
    const QByteArray name = QFile::encodeName(path);
    int fd = -1;
    do {
        fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int error = errno;
        if (reason) *reason = QString::fromLocal8Bit(std::strerror(error));
        errno = error;  // the caller may look at it too
    }
    return fd;
}

namespace {

// How far the numbered names go: "<stem> (9999)<suffix>".
constexpr int kMaxNumber = 9999;

// "<folder>/<stem><suffix>" for number 1, else "<folder>/<stem> (<number>)<suffix>".
QString NumberedPath(const QString& folder, const QString& stem, const QString& suffix,
                     int number) {
    const QString name =
        number == 1 ? stem + suffix : QStringLiteral("%1 (%2)%3").arg(stem).arg(number).arg(suffix);
    return folder.isEmpty() ? name : folder + QLatin1Char('/') + name;
}

}  // namespace

int SafeSave::CreateNumbered(const QString& folder, const QString& stem, const QString& suffix,
                             QString& path, QString* reason) {
    // Taken names are passed over; any other failure ends the search.
    for (int number = 1; number <= kMaxNumber; ++number) {
        path = NumberedPath(folder, stem, suffix, number);
        QString why;
        const int fd = CreateNew(path, &why);
        if (fd >= 0) return fd;
        if (errno != EEXIST) {
            if (reason) *reason = why;
            return -1;
        }
    }
    if (reason) *reason = QString::fromLocal8Bit(std::strerror(EEXIST));
    return -1;
}

bool SafeSave::SaveNumbered(const QString& folder, const QString& stem, const QString& suffix,
                            QByteArrayView content, QString& path, QString* reason) {
    // As in CreateNumbered, a taken name is passed over, here also one taken while the
    // content was written; any other failure ends the search.
    for (int number = 1; number <= kMaxNumber; ++number) {
        path = NumberedPath(folder, stem, suffix, number);
        SafeSave file(path, Existing::Keep);
        if (file.Open() && file.Write(content) && file.Commit()) return true;
        if (file.Error() != EEXIST) {
            if (reason) *reason = file.Reason();
            return false;
        }
    }
    if (reason) *reason = QString::fromLocal8Bit(std::strerror(EEXIST));
    return false;
}

/*
 * Reads a regular file in 64 KiB pieces and hands out the bytes only after read() has reported the
 * end. The file type is tested by name and again on the open descriptor, because the name may lead
 * to something else by then.
 */
#include "WholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <system_error>
#include <vector>

WholeFile::Result WholeFile::Read(const QString& path) {
    Result result;
    const auto unreadable = [&result](int error) {
        result.status = Status::Unreadable;
        result.reason = QString::fromStdString(std::system_category().message(error));
        return result;
    };
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (name.isEmpty() || ::stat(name.constData(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    // Not blocking: a FIFO put in the file's place after the test is not waited on.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return unreadable(errno);
    // Closes the descriptor on every return below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    if (::fstat(fd, &st) != 0) return unreadable(errno);
    if (!S_ISREG(st.st_mode)) return {};

    QByteArray bytes;
    // The size only saves reallocations; the loop goes on until read() gives 0, so a file that has
    // grown is still read to its end.
    bytes.reserve(static_cast<qsizetype>(st.st_size));
    std::vector<char> chunk(64 * 1024);
    for (;;) {
        const ssize_t n = ::read(fd, chunk.data(), chunk.size());
        if (n < 0) {
            // Interrupted before any byte arrived, so the same read is tried again.
            if (errno == EINTR) continue;
            return unreadable(errno);
        }
        if (n == 0) break;
        bytes.append(chunk.data(), static_cast<qsizetype>(n));
    }
    result.status = Status::Read;
    result.bytes = std::move(bytes);
    return result;
}

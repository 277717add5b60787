#pragma once

#include <QByteArray>
#include <QString>

// Reads a file whole, however long it is, or says why it could not. A file that is there
// but cannot be read to its end gives no bytes at all, so that nobody takes a part of it
// for the whole (and later writes back less than it held).
class WholeFile {
  public:
    enum class Status {
        Missing,     // no such file, or not a regular file: nothing was read
        Read,        // every byte is in `bytes`
        Unreadable,  // the file is there but could not be read whole: see `reason`
    };

    struct Result {
        Status status = Status::Missing;
        QByteArray bytes;
        QString reason;  // the system's reason when the file is unreadable
    };

    static Result Read(const QString& path);
};

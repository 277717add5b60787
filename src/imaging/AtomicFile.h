#pragma once

#include <QByteArray>

// A file that appears under its name only once it is complete. It is written as a
// hidden temporary file in the same directory ("<dir>/.<name>.XXXXXX"), flushed to
// disk and then renamed over the final name; until Commit() succeeds, the final name
// keeps whatever it held before, and a file that is not committed is removed.
class AtomicFile {
  public:
    // `path` is the final name as the file system spells it (a path, nothing else).
    explicit AtomicFile(QByteArray path);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Creates the temporary file; false when it cannot be made (no such directory,
    // no permission, a path with no file name, a NUL byte in the path).
    bool Open();
    // The temporary file's descriptor, -1 before Open().
    int Descriptor() const { return fd_; }
    // Flushes, closes and renames the temporary file into place. False (and the
    // temporary file removed) when any step fails.
    bool Commit();

  private:
    void Discard();

    QByteArray path_;
    QByteArray tempPath_;
    int fd_ = -1;
    bool committed_ = false;
};

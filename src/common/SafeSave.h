#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Replaces a file whole, or not at all. Every file the program writes goes through here.
//
// The new content goes to a temporary file in the final file's folder: an unnamed one
// (O_TMPFILE) where the file system has them, else a hidden named one. Every write is
// checked, the file is synced and then put in place under the final name in one step,
// and the folder is synced. Until Commit() succeeds the final name keeps its old file
// untouched; on any failure the temporary file is removed and the reason is kept.
//
// A name that is a symbolic link saves to the file the link points to; the link stays.
// An existing file that is not a regular file (a folder, device, FIFO or socket), or that
// this process may not write, is never replaced, even where the folder is writable. A
// replaced file keeps its permission bits (and its owner and group where allowed).
//
// A kill at any point leaves the old file whole. With an unnamed temporary file nothing
// visible is left behind either: the last step (naming the finished file and renaming it
// over the old one) runs in a short-lived child process, which completes it even when
// this process dies meanwhile.
class SafeSave {
  public:
    // What becomes of a file already under the name: it is replaced (the default), or it
    // is kept and the save fails with EEXIST ("File exists"), also when it appears only
    // while the new content is written. A kept name counts as taken whatever it holds,
    // a symbolic link included.
    enum class Existing { Replace, Keep };

    // `path` as the user gave it; relative paths are taken from the current folder.
    explicit SafeSave(QString path, Existing existing = Existing::Replace);
    ~SafeSave();
    SafeSave(const SafeSave&) = delete;
    SafeSave& operator=(const SafeSave&) = delete;

    // Checks the target and creates the temporary file.
    bool Open();
    // Appends to the temporary file. Once a write fails, later ones fail too.
    bool Write(QByteArrayView data);
    // Syncs the temporary file and puts it in place. False when anything failed.
    bool Commit();
    // Drops the temporary file; the final name keeps what it held.
    void Discard();

    // The file the content goes to: the given path with symbolic links followed.
    const QString& Target() const { return target_; }
    // Whether the save used an unnamed temporary file (empty until Open()).
    bool UsedUnnamedTemporary() const { return unnamed_; }
    // The system's reason for the failure, e.g. "No space left on device".
    const QString& Reason() const { return reason_; }
    // The failure as one line naming the file: "<path>: <reason>".
    QString ErrorString() const;
    // The system's error number of the failure; 0 when there was none or it had none.
    int Error() const { return error_; }

    // Saves `content` as the whole new file at `path`. On failure fills `reason` (when
    // given) with the system's reason and returns false.
    static bool Save(const QString& path, QByteArrayView content, QString* reason = nullptr);

    // The one write loop: writes all of `bytes` to `fd`, again after an interruption and
    // after a short write. False with `error` set when a write fails, or writes nothing
    // (EIO), so that a descriptor that takes no bytes ends the loop.
    static bool WriteAll(int fd, QByteArrayView bytes, int& error);

    // A file that grows while it is written (a recording) cannot be put in place whole:
    // it is made under its final name, as a new file that replaces nothing (an existing
    // name fails with "File exists"). Gives its descriptor for writing (close-on-exec),
    // or -1 with the system's reason in `reason`.
    static int CreateNew(const QString& path, QString* reason = nullptr);
    // The same under the first free name of "<stem><suffix>", "<stem> (2)<suffix>", ...
    // in `folder`; `path` gets the name taken.
    static int CreateNumbered(const QString& folder, const QString& stem, const QString& suffix,
                              QString& path, QString* reason = nullptr);
    // A whole file (a photo) under the first free name of the same kind: `content` saved
    // as Save does, so that the file appears only once complete, and never over another
    // file, not even one that takes the name meanwhile (the next name is taken then).
    // `path` gets the name taken, or the one that failed, with the reason in `reason`.
    static bool SaveNumbered(const QString& folder, const QString& stem, const QString& suffix,
                             QByteArrayView content, QString& path, QString* reason = nullptr);

  private:
    bool Fail(int error);
    bool Fail(const QString& reason);
    bool ResolveTarget();
    bool OpenTemporary();
    bool PutInPlace();

    QString path_;
    Existing existing_;
    QString target_;
    QByteArray dir_;   // the target's folder, as the file system spells it
    QByteArray name_;  // the target's name inside that folder
    QByteArray tempName_;
    int dirFd_ = -1;
    int fd_ = -1;
    bool dirSyncable_ = false;
    bool exists_ = false;
    bool unnamed_ = false;
    bool failed_ = false;
    bool committed_ = false;
    unsigned oldMode_ = 0;
    unsigned oldUid_ = 0;
    unsigned oldGid_ = 0;
    int error_ = 0;
    QString reason_;
};

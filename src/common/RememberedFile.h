#pragma once

#include <QJsonObject>
#include <QString>
#include <functional>
#include <utility>

// One file of what the program remembers from one run to the next, kept in the user's
// configuration in the folder of the application's organisation
// ($XDG_CONFIG_HOME/<organisation>/<name>) as one JSON object, read whole and replaced
// whole through SafeSave. Whoever changes it reads the whole object, changes its own
// entries and saves the object back, so entries this version does not know are kept. A
// file that is there but cannot be read is never replaced. Without an organisation name
// (a program that has not set one) nothing is remembered.
class RememberedFile {
  public:
    explicit RememberedFile(QString name) : name_(std::move(name)) {}

    // Whether the program remembers anything at all.
    static bool Enabled();
    // The folder the files are kept in.
    static QString Folder();
    // The file; empty when nothing is remembered.
    QString Path() const;

    struct Loaded {
        enum class Status {
            Missing,     // no file yet: `root` is empty
            Read,        // `root` is the file's object
            Unreadable,  // the file cannot be read or is not an object: see `error`
        };
        Status status = Status::Missing;
        QJsonObject root;
        QString error;  // the file and why it cannot be read, as shown to the user
        bool Ok() const { return status != Status::Unreadable; }
    };
    // The file's object. `notAnObject` says what the file should have been when it holds
    // JSON but not an object.
    Loaded Load(const QString& notAnObject) const;

    // Replaces the file by `root`, making its folder when missing. False on failure, with
    // `error` giving the file and the system's reason, as shown to the user.
    bool Save(const QJsonObject& root, QString& error) const;

    // Reads the file's object, lets `change` set its entries in it and saves it back, so
    // that every other entry is kept. False when the file cannot be read (it is left as it
    // is) or cannot be saved, with `error` as Load or Save gives it. Nothing is done, and
    // true returned, when nothing is remembered.
    bool Change(const QString& notAnObject, const std::function<void(QJsonObject& root)>& change,
                QString& error) const;

    // The text shown when the file at `path` cannot be read, for `reason`.
    static QString CannotRead(const QString& path, const QString& reason);

  private:
    QString name_;
};

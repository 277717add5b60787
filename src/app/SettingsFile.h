#pragma once

#include <QByteArray>
#include <QString>

#include "CameraSettings.h"

// The camera list file. Each item is a line ended by CR LF, in the locale's character
// set: "#TRUE#" or "#FALSE#", the running camera's index in decimal, then one line per
// camera with its name between double quotes.
//
// Names holding a double quote, a carriage return or a line feed cannot be written as
// they stand. Such a name is written between double quotes with `"` doubled (`""`), CR
// as `"r` and LF as `"n`. An ordinary name never has a double quote between its outer
// quotes, so its line stays exactly `"name"` and every line written by earlier versions
// reads back as before.
class SettingsFile {
  public:
    static constexpr const char* kFileName = "Settings.txt";

    enum class Status {
        Missing,     // no such file, or not a regular file: nothing was read
        Read,        // the file follows the format
        Repaired,    // the file strays from the format; what could be read was read
        Unreadable,  // the file is there but could not be read whole: see `reason`
    };

    struct ReadResult {
        Status status = Status::Missing;
        CameraSettings settings;
        QString reason;  // the system's reason when the file is unreadable
    };

    // Reads the whole file at `path`, however long. A file that does not follow the
    // format gives every name it holds, false for an unreadable option and -1 for an
    // index that is not a whole number in range or has no name line. A file that exists
    // but cannot be read to its end gives Unreadable and no settings at all, so that
    // nobody takes a part of it for the whole.
    static ReadResult Read(const QString& path = QString::fromLatin1(kFileName));

    // Decodes the text of a whole file (already in the locale's character set).
    static ReadResult Parse(const QByteArray& bytes);

    // The file's bytes for `settings`.
    static QByteArray Format(const CameraSettings& settings);

    // Replaces the file at `path` whole through SafeSave, so the old file stays as it
    // was when anything fails. On failure returns false and gives the system's reason
    // in `errorMessage`.
    static bool Write(const CameraSettings& settings, QString& errorMessage,
                      const QString& path = QString::fromLatin1(kFileName));

    // Deletes the file; any failure is ignored.
    static void Remove(const QString& path = QString::fromLatin1(kFileName));

    // One name line without its line end, and back. A line that EncodeName would not
    // write gives the text up to its closing quote (or, unquoted, the whole line).
    static QString EncodeName(const QString& name);
    static QString DecodeName(const QString& line);
};

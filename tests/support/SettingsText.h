#pragma once

// "Settings.txt" as the window tests handle it: written before the window loads, read
// back byte for byte after it saved.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

namespace testsupport {

// The file in `dir` (the current folder when empty).
inline QString SettingsTextPath(const QString& dir = {}) {
    const QString name = QStringLiteral("Settings.txt");
    return dir.isEmpty() ? name : QDir(dir).filePath(name);
}

// Writes `bytes` as the whole file; false when it cannot be written.
[[nodiscard]] inline bool WriteSettingsText(const QByteArray& bytes, const QString& dir = {}) {
    QFile f(SettingsTextPath(dir));
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size() &&
           f.flush();
}

// The file's bytes, or "(no file)" when there is none to read.
inline QByteArray ReadSettingsText(const QString& dir = {}) {
    QFile f(SettingsTextPath(dir));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(no file)");
}

inline bool SettingsTextExists(const QString& dir = {}) {
    return QFile::exists(SettingsTextPath(dir));
}

}  // namespace testsupport

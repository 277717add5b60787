#include "SettingsFile.h"

#include <QFile>

#include "common/EscapedUtf8.h"
#include "common/SafeSave.h"
#include "common/WholeFile.h"

namespace {

constexpr QLatin1StringView kTrue("#TRUE#");
constexpr QLatin1StringView kFalse("#FALSE#");
constexpr QLatin1StringView kLineEnd("\r\n");
constexpr QChar kQuote(u'"');

bool IsWholeNumber(const QString& text) {
    bool ok = false;
    text.toLongLong(&ok);
    return ok;
}

// The name between the opening quote at 0 and the first quote after it (or the end of
// the line when there is none).
QString UpToClosingQuote(const QString& line) {
    const qsizetype close = line.indexOf(kQuote, 1);
    return close < 0 ? line.mid(1) : line.mid(1, close - 1);
}

}  // namespace

QString SettingsFile::EncodeName(const QString& name) {
    if (!name.contains(kQuote) && !name.contains(u'\r') && !name.contains(u'\n')) {
        return kQuote + name + kQuote;
    }
    QString inner;
    inner.reserve(name.size() + 8);
    for (const QChar c : name) {
        if (c == kQuote) {
            inner += QLatin1StringView("\"\"");
        } else if (c == u'\r') {
            inner += QLatin1StringView("\"r");
        } else if (c == u'\n') {
            inner += QLatin1StringView("\"n");
        } else {
            inner += c;
        }
    }
    return kQuote + inner + kQuote;
}

QString SettingsFile::DecodeName(const QString& line) {
    if (!line.startsWith(kQuote)) return line;  // not quoted: the whole line is the name
    if (line.size() >= 2 && line.endsWith(kQuote)) {
        const QString inner = line.mid(1, line.size() - 2);
        if (!inner.contains(kQuote)) return inner;
        // An escaped name: every quote inside starts a two-character escape.
        QString name;
        name.reserve(inner.size());
        bool escapesValid = true;
        for (qsizetype i = 0; i < inner.size(); ++i) {
            if (inner[i] != kQuote) {
                name += inner[i];
                continue;
            }
            if (i + 1 >= inner.size()) {
                escapesValid = false;
                break;
            }
            const QChar next = inner[++i];
            if (next == kQuote) {
                name += kQuote;
            } else if (next == u'r') {
                name += u'\r';
            } else if (next == u'n') {
                name += u'\n';
            } else {
                escapesValid = false;
                break;
            }
        }
        if (escapesValid) return name;
    }
    return UpToClosingQuote(line);
}

SettingsFile::ReadResult SettingsFile::Parse(const QByteArray& bytes) {
    ReadResult result;
    // Names are kept byte for byte, whatever their encoding.
    const QString text = EscapedUtf8::Decode(bytes);

    // Items are lines; blank lines between them are skipped. Lone CR or LF line ends
    // are taken as line ends too (a CR LF pair then ends a line and a blank one).
    QString unified = text;
    unified.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QStringList lines = unified.split(QLatin1Char('\n'));
    QStringList items;
    for (const QString& line : lines) {
        if (!line.trimmed().isEmpty()) items.push_back(line);
    }
    qsizetype pos = 0;

    // Line 1: the option. A line that looks like the index or a name is left for them.
    if (pos < items.size()) {
        const QString item = items[pos].trimmed();
        if (item == kTrue) {
            result.settings.ConfigPin = true;
            ++pos;
        } else if (item == kFalse) {
            ++pos;
        } else {
            if (!item.startsWith(kQuote) && !IsWholeNumber(item)) ++pos;
        }
    }

    // Line 2: the running camera's index.
    int32_t index = -1;
    if (pos < items.size()) {
        const QString item = items[pos].trimmed();
        bool ok = false;
        const short value = item.toShort(&ok);
        if (ok) {
            index = value;
            ++pos;
        } else {
            if (!item.startsWith(kQuote)) ++pos;
        }
    }

    // Lines 3 onward: the names, every one of them kept.
    for (; pos < items.size(); ++pos) {
        QString line = items[pos];
        const qsizetype lead = line.indexOf(kQuote);
        if (lead > 0 && line.left(lead).trimmed().isEmpty()) line = line.mid(lead);
        result.settings.Names.push_back(DecodeName(line));
    }

    if (index < -1 || index >= result.settings.Names.size()) index = -1;
    result.settings.CurrentCamera = static_cast<int16_t>(index);
    // The file follows the format exactly when it is what would be written for it.
    result.status = Format(result.settings) == bytes ? Status::Read : Status::Repaired;
    return result;
}

SettingsFile::ReadResult SettingsFile::Read(const QString& path) {
    WholeFile::Result file = WholeFile::Read(path);
    if (file.status == WholeFile::Status::Read) return Parse(file.bytes);
    ReadResult result;
    if (file.status == WholeFile::Status::Unreadable) {
        result.status = Status::Unreadable;
        result.reason = std::move(file.reason);
    }
    return result;
}

QByteArray SettingsFile::Format(const CameraSettings& settings) {
    QString text;
    text += settings.ConfigPin ? kTrue : kFalse;
    text += kLineEnd;
    text += QString::number(settings.CurrentCamera);
    text += kLineEnd;
    for (const QString& name : settings.Names) {
        text += EncodeName(name);
        text += kLineEnd;
    }
    return EscapedUtf8::Encode(text);
}

bool SettingsFile::Write(const CameraSettings& settings, QString& errorMessage,
                         const QString& path) {
    return SafeSave::Save(path, Format(settings), &errorMessage);
}

void SettingsFile::Remove(const QString& path) {
    QFile::remove(path);
}

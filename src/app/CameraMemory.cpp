/*
 * Keeps per-camera settings in one JSON document and turns them to and from CameraMemory::Entry
 * values. Reading goes through Load, which takes the JSON file or, while that is missing, the
 * older settings file, then through ObjectOf to choose the camera's object and EntryOf to decode
 * it. Writing repeats that path inside Update, applies the caller's change and puts the object
 * back with Store before the document is saved. Nothing is cached between calls, so a read or an
 * update starts from the files as they are at that moment.
 */
#include "CameraMemory.h"

#include <QJsonObject>
#include <QSettings>
#include <QUrl>

#include "common/DecimalText.h"
#include "common/RememberedFile.h"
#include "common/WholeFile.h"

namespace {

const QString kCameras = QStringLiteral("cameras");
const QString kDevices = QStringLiteral("devices");
const QString kFormat = QStringLiteral("format");
const QString kControls = QStringLiteral("controls");
const QString kPattern = QStringLiteral("pattern");

const RememberedFile kFile(QStringLiteral("cameras.json"));

// "MJPG 1280x720 30/1" or "YUY2 640x480 15/1".
QString FormatText(const CaptureFormat& format) {
    return QStringLiteral("%1 %2x%3 %4/%5")
        .arg(format.pixelFormat)
        .arg(format.width)
        .arg(format.height)
        .arg(format.fpsNumerator)
        .arg(format.fpsDenominator);
}

// The text FormatText makes: the pixel format, the size and the frame rate, one space
// apart. Anything else is no format.
std::optional<CaptureFormat> ParseFormat(QStringView text) {
    // Two spaces in a row give an empty part and so a fourth one, which fails the count of three.
    // For "YUY2 640x480 15/1" the parts are the pixel format, "640x480" and "15/1".
    const QList<QStringView> parts = text.split(u' ');
    if (parts.size() != 3 || parts[0].isEmpty()) return std::nullopt;
    for (const QChar c : parts[0])
        if (c.isSpace()) return std::nullopt;
    const std::optional<std::pair<int, int>> size = DecimalText::Size(parts[1], 5);
    const qsizetype slash = parts[2].indexOf(u'/');
    if (!size || slash < 0) return std::nullopt;
    const std::optional<int> numerator = DecimalText::Number(parts[2].left(slash), 6);
    const std::optional<int> denominator = DecimalText::Number(parts[2].mid(slash + 1), 6);
    // A rate over zero is no frame rate, so "30/0" reads as no format at all.
    if (!numerator || !denominator || *denominator == 0) return std::nullopt;
    CaptureFormat format;
    format.pixelFormat = parts[0].toString();
    // The text holds no flag for JPEG; it is derived from the pixel format's name, and "MJPG"
    // alone sets it.
    format.jpeg = format.pixelFormat == QLatin1String("MJPG");
    format.width = size->first;
    format.height = size->second;
    format.fpsNumerator = *numerator;
    format.fpsDenominator = *denominator;
    return format;
}

// The whole file as one object: {"cameras": {"<name>": {"format": "YUY2 640x480 30/1",
// "controls": {"<id in hex>": value}, "pattern": "ball"}}, "devices": {"<identity>":
// {the same}}}.
struct Loaded {
    bool ok = true;
    QJsonObject root;
    QString error;  // when not ok: the file and why it cannot be read
};

// What an earlier version kept through QSettings: a group per camera, its name
// percent-encoded, with "format", "pattern" and "controls/<id in hex>".
Loaded LoadEarlier(const QString& path) {
    Loaded loaded;
    const WholeFile::Result file = WholeFile::Read(path);
    // Missing is not an error: the root stays empty with ok still true, so a first run recalls
    // nothing and its first update can save.
    if (file.status == WholeFile::Status::Missing) return loaded;
    if (file.status == WholeFile::Status::Unreadable) {
        loaded.ok = false;
        loaded.error = RememberedFile::CannotRead(path, file.reason);
        return loaded;
    }
    // QSettings parses the file itself; the read above serves to tell a missing file from an
    // unreadable one and to get the reason.
    QSettings store(path, QSettings::IniFormat);
    if (store.status() != QSettings::NoError) {
        loaded.ok = false;
        loaded.error = RememberedFile::CannotRead(path, QStringLiteral("not a settings file"));
        return loaded;
    }
    QJsonObject cameras;
    for (const QString& group : store.childGroups()) {
        store.beginGroup(group);
        QJsonObject entry;
        if (store.contains(kFormat)) entry[kFormat] = store.value(kFormat).toString();
        if (store.contains(kPattern)) entry[kPattern] = store.value(kPattern).toString();
        store.beginGroup(kControls);
        QJsonObject controls;
        // Ids stay the hexadecimal keys they were, which is how EntryOf reads them; toInt turns a
        // value that is no number into 0.
        for (const QString& key : store.childKeys()) controls[key] = store.value(key).toInt();
        store.endGroup();
        if (!controls.isEmpty()) entry[kControls] = controls;
        store.endGroup();
        cameras[QUrl::fromPercentEncoding(group.toLatin1())] = entry;
    }
    loaded.root[kCameras] = cameras;
    return loaded;
}

Loaded Load() {
    const QString notCameras = QStringLiteral("not a list of cameras");
    RememberedFile::Loaded file = kFile.Load(notCameras);
    Loaded loaded;
    switch (file.status) {
        case RememberedFile::Loaded::Status::Missing:
            return LoadEarlier(RememberedFile::Folder() + QStringLiteral("/cameras.conf"));
        case RememberedFile::Loaded::Status::Unreadable:
            loaded.ok = false;
            loaded.error = file.error;
            return loaded;
        case RememberedFile::Loaded::Status::Read:
            break;
    }
    // A readable file without a "cameras" object counts as unreadable, so Update refuses to write
    // over it. This is why Update adds that object before saving.
    if (!file.root.value(kCameras).isObject()) {
        loaded.ok = false;
        loaded.error = RememberedFile::CannotRead(kFile.Path(), notCameras);
        return loaded;
    }
    loaded.root = file.root;
    return loaded;
}

CameraMemory::Entry EntryOf(const QJsonObject& object) {
    CameraMemory::Entry entry;
    entry.format = ParseFormat(object.value(kFormat).toString());
    entry.pattern = object.value(kPattern).toString();
    const QJsonObject controls = object.value(kControls).toObject();
    for (auto it = controls.begin(); it != controls.end(); ++it) {
        bool idOk = false;
        const uint32_t id = it.key().toUInt(&idOk, 16);
        // A key that is no hexadecimal number or a value that is no JSON number is skipped, and
        // the other controls are still read. Key "1f" gives id 31.
        if (idOk && it.value().isDouble()) entry.controls[id] = it.value().toInt();
    }
    return entry;
}

// The camera's object with the entry's fields; fields this version does not know stay.
void Store(const CameraMemory::Entry& entry, QJsonObject& object) {
    if (entry.format) {
        object[kFormat] = FormatText(*entry.format);
    } else {
        object.remove(kFormat);
    }
    if (entry.pattern.isEmpty()) {
        object.remove(kPattern);
    } else {
        object[kPattern] = entry.pattern;
    }
    // Controls are rebuilt from the entry rather than merged, so one the caller erased disappears
    // from the file too.
    QJsonObject controls;
    for (const auto& [id, value] : entry.controls) controls[QString::number(id, 16)] = value;
    if (controls.isEmpty()) {
        object.remove(kControls);
    } else {
        object[kControls] = controls;
    }
}

}  // namespace

bool CameraMemory::Enabled() {
    return RememberedFile::Enabled();
}

QString CameraMemory::FilePath() {
    return kFile.Path();
}

namespace {

// The camera's object: the device's own where it has one, else what its name has.
QJsonObject ObjectOf(const QJsonObject& root, const CameraMemory::Camera& camera) {
    if (!camera.identity.isEmpty()) {
        const QJsonValue own = root.value(kDevices).toObject().value(camera.identity);
        // The device's own object is taken whole, not filled up field by field from the name's: a
        // field absent there counts as not remembered.
        if (own.isObject()) return own.toObject();
    }
    return root.value(kCameras).toObject().value(camera.name).toObject();
}

}  // namespace

// A failed read and a switched-off memory look the same to the caller, an empty entry; the error
// text is reported by Update only.
CameraMemory::Entry CameraMemory::Recall(const Camera& camera) {
    if (!Enabled()) return {};
    const Loaded loaded = Load();
    if (!loaded.ok) return {};
    return EntryOf(ObjectOf(loaded.root, camera));
}

std::optional<CaptureFormat> CameraMemory::Format(const Camera& camera) {
    return Recall(camera).format;
}

std::map<uint32_t, int32_t> CameraMemory::Controls(const Camera& camera) {
    return Recall(camera).controls;
}

QString CameraMemory::Pattern(const Camera& camera) {
    return Recall(camera).pattern;
}

bool CameraMemory::Update(const Camera& camera, const std::function<void(Entry&)>& change,
                          QString& error) {
    // With no place to save, the call succeeds without running the change, so callers have no
    // error to show.
    if (!Enabled()) return true;
    Loaded loaded = Load();
    if (!loaded.ok) {
        error = loaded.error;
        return false;
    }
    // A device with an identity gets its own entry, starting from what its name had.
    const QString& group = camera.identity.isEmpty() ? kCameras : kDevices;
    const QString& key = camera.identity.isEmpty() ? camera.name : camera.identity;
    QJsonObject entries = loaded.root.value(group).toObject();
    QJsonObject object = ObjectOf(loaded.root, camera);
    Entry entry = EntryOf(object);
    // The caller sees the decoded entry, while the raw object beside it carries fields that
    // EntryOf does not decode; Store then writes into that same object.
    change(entry);
    Store(entry, object);
    entries[key] = object;
    loaded.root[group] = entries;
    // The list of cameras by name is there even while only devices are remembered.
    if (!loaded.root.value(kCameras).isObject()) loaded.root[kCameras] = QJsonObject();
    return kFile.Save(loaded.root, error);
}

bool CameraMemory::RememberFormat(const Camera& camera, const CaptureFormat& format,
                                  QString& error) {
    return Update(
        camera, [&format](Entry& entry) { entry.format = format; }, error);
}

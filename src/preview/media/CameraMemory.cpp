#include "CameraMemory.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSettings>
#include <QUrl>
#include <memory>

namespace {

std::unique_ptr<QSettings> Store() {
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                       QCoreApplication::organizationName(),
                                       QStringLiteral("cameras"));
}

// A camera's group: its name with every character QSettings treats specially escaped.
QString Group(const QString& camera) {
    return QString::fromLatin1(QUrl::toPercentEncoding(camera));
}

}  // namespace

bool CameraMemory::Enabled() {
    return !QCoreApplication::organizationName().isEmpty();
}

std::optional<CaptureFormat> CameraMemory::Format(const QString& camera) {
    if (!Enabled()) return std::nullopt;
    const QString text = Store()->value(Group(camera) + QStringLiteral("/format")).toString();
    // "MJPG 1280x720 30/1" or "YUY2 640x480 15/1".
    static const QRegularExpression pattern(
        QStringLiteral("^(\\S+) (\\d{1,5})x(\\d{1,5}) (\\d{1,6})/(\\d{1,6})$"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch()) return std::nullopt;
    CaptureFormat format;
    format.pixelFormat = m.captured(1);
    format.jpeg = format.pixelFormat == QLatin1String("MJPG");
    format.width = m.captured(2).toInt();
    format.height = m.captured(3).toInt();
    format.fpsNumerator = m.captured(4).toInt();
    format.fpsDenominator = m.captured(5).toInt();
    if (format.fpsDenominator == 0) return std::nullopt;
    return format;
}

void CameraMemory::RememberFormat(const QString& camera, const CaptureFormat& format) {
    if (!Enabled()) return;
    Store()->setValue(Group(camera) + QStringLiteral("/format"), QStringLiteral("%1 %2x%3 %4/%5")
                                                                     .arg(format.pixelFormat)
                                                                     .arg(format.width)
                                                                     .arg(format.height)
                                                                     .arg(format.fpsNumerator)
                                                                     .arg(format.fpsDenominator));
}

std::map<uint32_t, int32_t> CameraMemory::Controls(const QString& camera) {
    std::map<uint32_t, int32_t> result;
    if (!Enabled()) return result;
    auto store = Store();
    store->beginGroup(Group(camera) + QStringLiteral("/controls"));
    for (const QString& key : store->childKeys()) {
        bool idOk = false, valueOk = false;
        const uint32_t id = key.toUInt(&idOk, 16);
        const int32_t value = store->value(key).toInt(&valueOk);
        if (idOk && valueOk) result[id] = value;
    }
    return result;
}

void CameraMemory::RememberControl(const QString& camera, uint32_t id, int32_t value) {
    if (!Enabled()) return;
    Store()->setValue(Group(camera) + QStringLiteral("/controls/") + QString::number(id, 16),
                      value);
}

QString CameraMemory::Pattern(const QString& camera) {
    if (!Enabled()) return {};
    return Store()->value(Group(camera) + QStringLiteral("/pattern")).toString();
}

void CameraMemory::RememberPattern(const QString& camera, const QString& pattern) {
    if (!Enabled()) return;
    Store()->setValue(Group(camera) + QStringLiteral("/pattern"), pattern);
}

void CameraMemory::ForgetControls(const QString& camera) {
    if (!Enabled()) return;
    auto store = Store();
    store->remove(Group(camera) + QStringLiteral("/controls"));
    store->remove(Group(camera) + QStringLiteral("/pattern"));
}

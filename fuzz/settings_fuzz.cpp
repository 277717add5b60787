// "Settings.txt": whatever bytes are read, what is written for them reads back as the
// same settings and follows the format; and any settings (names with quotes, line ends
// and blanks included) read back exactly as written.
#include <fuzzer/FuzzedDataProvider.h>

#include <QCoreApplication>
#include <cstdlib>

#include "app/SettingsFile.h"

namespace {

void Check(bool condition, const char* what) {
    if (!condition) {
        qFatal("settings round trip: %s", what);
    }
}

void CheckRoundTrip(const CameraSettings& settings) {
    const QByteArray bytes = SettingsFile::Format(settings);
    const SettingsFile::ReadResult again = SettingsFile::Parse(bytes);
    Check(again.status == SettingsFile::Status::Read, "written file does not follow the format");
    Check(again.settings == settings, "settings read back differ from those written");
    Check(SettingsFile::Format(again.settings) == bytes, "written twice, the files differ");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Any file as read.
    const QByteArray file(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const SettingsFile::ReadResult read = SettingsFile::Parse(file);
    Check(read.settings.CurrentCamera >= -1 &&
              read.settings.CurrentCamera < read.settings.Names.size(),
          "index outside the list");
    if (read.status == SettingsFile::Status::Read)
        Check(SettingsFile::Format(read.settings) == file, "read as following the format");
    CheckRoundTrip(read.settings);

    // Any settings, names taken from the same bytes.
    FuzzedDataProvider input(data, size);
    CameraSettings settings;
    settings.ConfigPin = input.ConsumeBool();
    const int count = input.ConsumeIntegralInRange(0, 8);
    for (int i = 0; i < count; ++i)
        settings.Names.push_back(QString::fromUtf8(input.ConsumeRandomLengthString(64)));
    settings.CurrentCamera = static_cast<int16_t>(input.ConsumeIntegralInRange(-1, count - 1));
    CheckRoundTrip(settings);
    for (const QString& name : settings.Names)
        Check(SettingsFile::DecodeName(SettingsFile::EncodeName(name)) == name,
              "a name line does not read back as the name");
    return 0;
}

/*
 * Reads and writes one boolean of a JSON file, loading the file afresh at each call; nothing is
 * cached here.
 */
#include "ViewMemory.h"

#include "common/RememberedFile.h"

namespace {

// {"mirror": true}
const RememberedFile kFile(QStringLiteral("view.json"));
const QString kMirror = QStringLiteral("mirror");
const QString kNotView = QStringLiteral("not a list of view settings");

}  // namespace

QString ViewMemory::FilePath() {
    return kFile.Path();
}

bool ViewMemory::Mirrored() {
    const RememberedFile::Loaded loaded = kFile.Load(kNotView);
    // A missing entry, or one that is not a boolean, reads as false too.
    return loaded.Ok() && loaded.root.value(kMirror).toBool(false);
}

bool ViewMemory::RememberMirrored(bool mirrored, QString& error) {
    return kFile.Change(
        kNotView, [mirrored](QJsonObject& root) { root[kMirror] = mirrored; }, error);
}

/*
 * Turns a save dialog's record into a dialog and writes the answer into the record's buffers.
 * GetSaveFileNameA takes a path from the runner, or from RunQtDialog when there is none, and
 * changes the record only once path and title are known to fit, so a result of 0 leaves it as it
 * was. Strings are decoded from the locale's character set for Qt and the path is encoded again on
 * return, so sizes and offsets count bytes.
 */
#include "CommonDialog.h"

#include <QStringList>

#include "AnsiCodePage.h"
#include "SaveFileDialog.h"

namespace {

// These two must match CdlSave's OFN_ constants, whose bits arrive in the record's Flags.
constexpr uint32_t kOverwritePrompt = 0x2;
constexpr uint32_t kPathMustExist = 0x800;

// A record string as text: up to its first NUL; null stays null.
QString TextOf(const QByteArray& member) {
    if (member.isNull()) return QString();
    const qsizetype nul = member.indexOf('\0');
    return AnsiCodePage::ToUnicode(nul < 0 ? member : member.left(nul));
}

// "Description|pattern|..." pairs as Qt name filters. The description is shown as it
// is; the patterns (separated by ";") follow it in parentheses for Qt to match.
QStringList NameFilters(const QByteArray& filter) {
    QStringList filters;
    if (filter.isNull()) return filters;
    const QStringList parts = AnsiCodePage::ToUnicode(filter).split(QChar(u'\0'));
    // Takes two parts at a time, so a description without a pattern is dropped. "Text", NUL,
    // "*.txt;*.md", NUL splits into three parts and gives "Text (*.txt *.md)"; the empty third
    // part has no partner.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty()) break;  // the list ends at an empty string
        QString patterns = parts[i + 1];
        patterns.replace(QChar(u';'), QChar(u' '));
        // "*.*" is every file, dotted or not.
        patterns.replace(QStringLiteral("*.*"), QStringLiteral("*"));
        // Both values go in with one arg() call, so a "%2" inside a description is not taken for
        // the placeholder.
        filters << QStringLiteral("%1 (%2)").arg(parts[i], patterns.trimmed());
    }
    return filters;
}

}  // namespace

int32_t CommonDialog::GetSaveFileNameA(OpenFileNameA& record, const Runner& runner) {
    if (record.nMaxFile == 0 || record.lpstrFile.isNull()) return 0;
    const std::optional<QString> chosen = runner ? runner(record) : RunQtDialog(record);
    if (!chosen || chosen->isEmpty()) return 0;

    const QByteArray path = AnsiCodePage::FromUnicode(*chosen);
    // The extra 1 is the closing NUL: an nMaxFile of 256 takes a path of at most 255 bytes.
    if (static_cast<uint64_t>(path.size()) + 1 > record.nMaxFile) return 0;
    // Without a slash this is -1, which makes the title the whole path and nFileOffset 0.
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray title = path.mid(slash + 1);
    if (!record.lpstrFileTitle.isNull() &&
        static_cast<uint64_t>(title.size()) + 1 > record.nMaxFileTitle)
        return 0;

    // Conversion can shorten the buffer, as when a surrogate pair becomes one "?"; it is brought
    // back to nMaxFile bytes before the path goes in.
    if (record.lpstrFile.size() < static_cast<qsizetype>(record.nMaxFile))
        record.lpstrFile.append(QByteArray(record.nMaxFile - record.lpstrFile.size(), '\0'));
    // Overwrites in place and leaves older bytes after the NUL: "/a/b" over "report.txt" leaves
    // "t.txt" behind it. Readers must stop at the first NUL.
    record.lpstrFile.replace(0, path.size() + 1, path + '\0');
    if (!record.lpstrFileTitle.isNull()) {
        if (record.lpstrFileTitle.size() < title.size() + 1)
            record.lpstrFileTitle.resize(title.size() + 1);
        record.lpstrFileTitle.replace(0, title.size() + 1, title + '\0');
    }
    // For "/tmp/a.txt" the slash is at 4, so the name starts at 5; the dot is at 1 in the title,
    // so the extension starts at 4 + 1 + 1 + 1 = 7.
    record.nFileOffset = static_cast<uint16_t>(slash + 1);
    const qsizetype dot = title.lastIndexOf('.');
    record.nFileExtension = dot < 0 ? 0 : static_cast<uint16_t>(slash + 1 + dot + 1);
    return 1;
}

std::optional<QString> CommonDialog::RunQtDialog(const OpenFileNameA& record) {
    SaveFileDialog dialog(record.hwndOwner, (record.Flags & kPathMustExist) != 0);
    // The record's flag asks for the prompt while Qt's option turns it off, hence the test for 0.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, (record.Flags & kOverwritePrompt) == 0);
    // The descriptions are shown as they were given.
    dialog.setOption(QFileDialog::HideNameFilterDetails, true);
    dialog.setWindowModality(Qt::ApplicationModal);

    if (!record.lpstrTitle.isNull()) dialog.setWindowTitle(TextOf(record.lpstrTitle));
    const QStringList filters = NameFilters(record.lpstrFilter);
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        // nFilterIndex counts from 1; 0 or a number past the list selects the first filter.
        const qsizetype index = record.nFilterIndex >= 1 && record.nFilterIndex <= filters.size()
                                    ? record.nFilterIndex - 1
                                    : 0;
        dialog.selectNameFilter(filters[index]);
    }
    if (!record.lpstrInitialDir.isNull()) dialog.setDirectory(TextOf(record.lpstrInitialDir));
    if (!record.lpstrDefExt.isNull()) dialog.setDefaultSuffix(TextOf(record.lpstrDefExt));
    // The NUL padding is cut off here, so a buffer of nothing but NULs proposes no name.
    const QString proposed = TextOf(record.lpstrFile);
    if (!proposed.isEmpty()) dialog.selectFile(proposed);

    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty()) return std::nullopt;
    return files.first();
}

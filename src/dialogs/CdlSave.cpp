/*
 * Runs a save dialog from the object's public properties and puts the answer back into them.
 * ShowSave fills DialogRecord, makes a copy in the locale's character set, lets CommonDialog work
 * on that copy and converts it back. Only a confirmed dialog reaches ReadDialogResult, so a
 * cancelled one leaves the properties alone. FileTitle is both the proposed name going in and the
 * chosen name coming out, so one save's result becomes the next one's proposal unless the caller
 * resets it.
 */
#include "CdlSave.h"

#include <QCoreApplication>

#include "AnsiCodePage.h"
#include "common/RaisedError.h"

namespace {

const QString kSource = QStringLiteral("CdlSave");

// The title buffer's size, in characters.
constexpr int32_t kFileTitleSize = 256;
// A path buffer larger than this is not made.
constexpr int32_t kLargestPathBuffer = 1 << 20;

// The record as the dialog sees it: every string member in the locale's character
// set, with its full length.
OpenFileNameA ToAnsi(const OpenFileName& r) {
    // Null strings stay null, which keeps "not given" apart from empty. Sizes are copied unchanged
    // though they now count bytes: in UTF-8 a 256-character buffer with one "é" becomes 257 bytes,
    // while nMaxFile stays 256.
    OpenFileNameA a;
    a.lStructSize = r.lStructSize;
    a.hwndOwner = r.hwndOwner;
    a.hInstance = r.hInstance;
    a.lpstrFilter = AnsiCodePage::FromUnicode(r.lpstrFilter);
    a.lpstrCustomFilter = AnsiCodePage::FromUnicode(r.lpstrCustomFilter);
    a.nMaxCustFilter = r.nMaxCustFilter;
    a.nFilterIndex = r.nFilterIndex;
    a.lpstrFile = AnsiCodePage::FromUnicode(r.lpstrFile);
    a.nMaxFile = r.nMaxFile;
    a.lpstrFileTitle = AnsiCodePage::FromUnicode(r.lpstrFileTitle);
    a.nMaxFileTitle = r.nMaxFileTitle;
    a.lpstrInitialDir = AnsiCodePage::FromUnicode(r.lpstrInitialDir);
    a.lpstrTitle = AnsiCodePage::FromUnicode(r.lpstrTitle);
    a.Flags = r.Flags;
    a.nFileOffset = r.nFileOffset;
    a.nFileExtension = r.nFileExtension;
    a.lpstrDefExt = AnsiCodePage::FromUnicode(r.lpstrDefExt);
    a.lCustData = r.lCustData;
    a.lpfnHook = r.lpfnHook;
    a.lpTemplateName = AnsiCodePage::FromUnicode(r.lpTemplateName);
    return a;
}

// Back into the record, again with full lengths.
void FromAnsi(const OpenFileNameA& a, OpenFileName& r) {
    // The members not copied here still hold in `r` the values that ToAnsi took from it.
    r.lpstrFilter = AnsiCodePage::ToUnicode(a.lpstrFilter);
    r.lpstrCustomFilter = AnsiCodePage::ToUnicode(a.lpstrCustomFilter);
    r.nMaxCustFilter = a.nMaxCustFilter;
    r.nFilterIndex = a.nFilterIndex;
    r.lpstrFile = AnsiCodePage::ToUnicode(a.lpstrFile);
    r.nMaxFile = a.nMaxFile;
    r.lpstrFileTitle = AnsiCodePage::ToUnicode(a.lpstrFileTitle);
    r.nMaxFileTitle = a.nMaxFileTitle;
    r.lpstrInitialDir = AnsiCodePage::ToUnicode(a.lpstrInitialDir);
    r.lpstrTitle = AnsiCodePage::ToUnicode(a.lpstrTitle);
    r.Flags = a.Flags;
    r.nFileOffset = a.nFileOffset;
    r.nFileExtension = a.nFileExtension;
    r.lpstrDefExt = AnsiCodePage::ToUnicode(a.lpstrDefExt);
    r.lpTemplateName = AnsiCodePage::ToUnicode(a.lpTemplateName);
}

QString BeforeFirstNul(const QString& text) {
    const qsizetype nul = text.indexOf(QChar(u'\0'));
    return nul < 0 ? text : text.left(nul);
}

}  // namespace

CdlSave::CdlSave() {
    DialogRecord.lStructSize = OpenFileName::kStructSize;
    DialogRecord.hInstance = QCoreApplication::instance();
}

void CdlSave::SetDialogRunner(DialogRunner runner) {
    Runner = std::move(runner);
}

void CdlSave::FillDialogRecord(WindowHandle hWnd) {
    DialogRecord.hwndOwner = hWnd;

    // "Text|*.txt" becomes "Text", NUL, "*.txt", NUL. A null Filter becomes a lone NUL, which
    // CommonDialog reads as an empty list, so no filters are set.
    QString filter = Filter.isNull() ? QStringLiteral("") : Filter;
    filter.replace(QChar(u'|'), QChar(u'\0'));
    filter.append(QChar(u'\0'));
    DialogRecord.lpstrFilter = filter;
    DialogRecord.nFilterIndex = static_cast<uint32_t>(FilterIndex);

    // The proposed name padded with NULs to the path buffer's size; a name longer
    // than the buffer is an invalid argument.
    const qsizetype padding = qsizetype{MaxFileSize} - FileTitle.size();
    // With MaxFileSize 256, a name of 256 characters passes with no padding and one of 257 raises
    // the error. A negative MaxFileSize ends here too, so the cast to unsigned below keeps its
    // value.
    if (padding < 0) throw RaisedError::Platform(RaisedError::kInvalidArgument, kSource);
    // Tested before the padding string is built, so that an oversized buffer is never allocated.
    if (MaxFileSize > kLargestPathBuffer)
        throw RaisedError(7, kSource, QStringLiteral("Out of memory"));
    DialogRecord.lpstrFile = FileTitle + QString(padding, QChar(u'\0'));
    DialogRecord.nMaxFile = static_cast<uint32_t>(MaxFileSize);

    // Must not be null: GetSaveFileNameA writes the title only into a buffer that is given.
    DialogRecord.lpstrFileTitle = QString(kFileTitleSize, QChar(u'\0'));
    DialogRecord.nMaxFileTitle = kFileTitleSize;

    DialogRecord.lpstrInitialDir = InitDir;
    DialogRecord.lpstrTitle = DialogTitle;
    DialogRecord.Flags = static_cast<uint32_t>(Flags);
    DialogRecord.lpstrDefExt = DefaultExt;
}

bool CdlSave::ShowSave(WindowHandle hWnd) {
    FillDialogRecord(hWnd);
    OpenFileNameA ansi = ToAnsi(DialogRecord);
    const int32_t confirmed = CommonDialog::GetSaveFileNameA(ansi, Runner);
    // Done after a cancel as well; the record then holds its strings as they came through the
    // character set.
    FromAnsi(ansi, DialogRecord);
    const bool cancelled = confirmed == 0;
    if (!cancelled) ReadDialogResult();
    return cancelled;
}

void CdlSave::ReadDialogResult() {
    // The whole buffer, NULs included. With OFN_ALLOWMULTISELECT it stays that way and FileTitle
    // stays empty; otherwise "/tmp/a.txt" is cut from 256 characters to 10.
    FileName = DialogRecord.lpstrFile;
    FileTitle = QStringLiteral("");
    // The Flags property decides, not the record member the dialog may have changed.
    if ((Flags & OFN_ALLOWMULTISELECT) == 0) {
        FileName = BeforeFirstNul(FileName);
        if ((Flags & OFN_NOVALIDATE) == 0) FileTitle = BeforeFirstNul(DialogRecord.lpstrFileTitle);
    }
    // GetSaveFileNameA does not store the chosen folder here, so this is InitDir's earlier value,
    // with "?" for characters the locale's set cannot hold.
    InitDir = DialogRecord.lpstrInitialDir;
}

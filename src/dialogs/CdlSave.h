#pragma once

#include <QString>
#include <cstdint>

#include "CommonDialog.h"
#include "OpenFileName.h"
#include "OpenFileNameA.h"

class QWidget;
using WindowHandle = QWidget*;

// The save-file dialog: set the properties, call ShowSave, and when it was not
// cancelled read the chosen path from FileName and its name from FileTitle.
//
// An absent string ("none") is a null QString (QString()): it reaches the dialog as
// "not given", so the dialog uses its own default (its own title, no default
// extension, its own start directory). An empty QString("") is a given empty string.
class CdlSave {
  public:
    // Dialog option flags that change what the dialog or the read-back does.
    static constexpr int32_t OFN_OVERWRITEPROMPT = 0x2;
    static constexpr int32_t OFN_NOVALIDATE = 0x100;
    static constexpr int32_t OFN_ALLOWMULTISELECT = 0x200;
    static constexpr int32_t OFN_PATHMUSTEXIST = 0x800;

    // Shows the dialog for the converted record and gives the path the user chose,
    // or nothing when the dialog was cancelled. The default one is Qt's own file
    // dialog; tests put in one that answers at once.
    using DialogRunner = CommonDialog::Runner;

    CdlSave();

    // Shows the dialog, modal to `hWnd`. True when it was cancelled or failed, false
    // when the user confirmed a file name. Raises error 5 when FileTitle is longer
    // than MaxFileSize.
    bool ShowSave(WindowHandle hWnd);

    // Replaces the dialog (an empty runner puts Qt's file dialog back).
    void SetDialogRunner(DialogRunner runner);

    QString DefaultExt;
    QString DialogTitle;
    QString FileName;
    QString FileTitle;
    QString Filter = QStringLiteral("All files (*.*)|*.*");
    int32_t FilterIndex = 1;
    int32_t Flags = 0;
    QString InitDir;
    int32_t MaxFileSize = 256;

  private:
    void FillDialogRecord(WindowHandle hWnd);
    void ReadDialogResult();

    OpenFileName DialogRecord;
    DialogRunner Runner;
};

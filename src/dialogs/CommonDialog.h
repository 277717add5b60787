#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

#include "OpenFileNameA.h"

// The save-file dialog behind the record: shows a dialog for the record's settings
// and writes the chosen path and file name back into its buffers.
class CommonDialog {
  public:
    // Shows the dialog for `record` and gives the chosen path, or nothing on cancel.
    using Runner = std::function<std::optional<QString>(const OpenFileNameA& record)>;

    // Non-zero when the user confirmed a name and it was written into lpstrFile (the
    // path and a NUL) and lpstrFileTitle (the name without its directory and a NUL);
    // 0 when the dialog was cancelled, could not be shown, or the path (with its NUL)
    // does not fit in nMaxFile characters. `runner` empty: Qt's file dialog.
    static int32_t GetSaveFileNameA(OpenFileNameA& record, const Runner& runner);

    // Qt's own file dialog set up from the record: the title, the filter pairs as name
    // filters with nFilterIndex selected, the proposed name from lpstrFile, the start
    // directory, the default extension, and the flags OFN_OVERWRITEPROMPT and
    // OFN_PATHMUSTEXIST. Modal to hwndOwner.
    static std::optional<QString> RunQtDialog(const OpenFileNameA& record);
};

#pragma once

#include <QString>
#include <cstdint>

class QWidget;

// The save dialog's record as the object keeps it, strings in UTF-16. A null
// QString is a null pointer (the dialog's own default); strings that are buffers
// carry their NUL characters in full.
struct OpenFileName {
    static constexpr uint32_t kStructSize = 76;

    uint32_t lStructSize = 0;
    QWidget* hwndOwner = nullptr;
    const void* hInstance = nullptr;
    QString lpstrFilter;
    QString lpstrCustomFilter;
    uint32_t nMaxCustFilter = 0;
    uint32_t nFilterIndex = 0;
    QString lpstrFile;
    uint32_t nMaxFile = 0;
    QString lpstrFileTitle;
    uint32_t nMaxFileTitle = 0;
    QString lpstrInitialDir;
    QString lpstrTitle;
    uint32_t Flags = 0;
    uint16_t nFileOffset = 0;
    uint16_t nFileExtension = 0;
    QString lpstrDefExt;
    intptr_t lCustData = 0;
    const void* lpfnHook = nullptr;
    QString lpTemplateName;
};

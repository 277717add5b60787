#pragma once

#include <QByteArray>
#include <cstdint>

class QWidget;

// The save dialog's record as the dialog sees it: every string in the locale's
// character set, with its full length (buffers keep their NUL bytes). A null
// QByteArray is a null pointer.
struct OpenFileNameA {
    uint32_t lStructSize = 0;
    QWidget* hwndOwner = nullptr;
    const void* hInstance = nullptr;
    QByteArray lpstrFilter;
    QByteArray lpstrCustomFilter;
    uint32_t nMaxCustFilter = 0;
    uint32_t nFilterIndex = 0;
    QByteArray lpstrFile;
    uint32_t nMaxFile = 0;
    QByteArray lpstrFileTitle;
    uint32_t nMaxFileTitle = 0;
    QByteArray lpstrInitialDir;
    QByteArray lpstrTitle;
    uint32_t Flags = 0;
    uint16_t nFileOffset = 0;
    uint16_t nFileExtension = 0;
    QByteArray lpstrDefExt;
    intptr_t lCustData = 0;
    const void* lpfnHook = nullptr;
    QByteArray lpTemplateName;
};

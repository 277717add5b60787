#pragma once

#include <cstdint>

// What the imaging layer is told at start-up.
struct GdiplusStartupInput {
    uint32_t GdiplusVersion = 0;  // must be 1
    void (*DebugEventCallback)(int32_t level, const char* message) = nullptr;
    bool SuppressBackgroundThread = false;
    bool SuppressExternalCodecs = false;
};

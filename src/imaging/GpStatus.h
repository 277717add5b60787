/*
 * Gives imaging-layer calls one result type with fixed numbers, which run from 0 to 13 and
 * continue at 17.
 */
#pragma once

#include <cstdint>

// Status of an imaging-layer call; Ok is 0.
enum class GpStatus : int32_t {
    Ok = 0,
    GenericError = 1,
    InvalidParameter = 2,
    OutOfMemory = 3,
    ObjectBusy = 4,
    InsufficientBuffer = 5,
    NotImplemented = 6,
    Win32Error = 7,
    WrongState = 8,
    Aborted = 9,
    // Also returned when no encoder has the class id asked for.
    FileNotFound = 10,
    ValueOverflow = 11,
    AccessDenied = 12,
    UnknownImageFormat = 13,
    UnsupportedGdiplusVersion = 17,
    GdiplusNotInitialized = 18,
};

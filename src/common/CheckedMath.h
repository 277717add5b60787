/*
 * Each function lets the compiler's overflow builtin store the result and tell whether it fitted;
 * when it did not, the wrapped value is dropped and the error is thrown with `source` as its
 * origin.
 */
#pragma once

#include <QString>
#include <cstdint>

#include "RaisedError.h"

// 32-bit signed arithmetic that raises the overflow error (6) instead of wrapping.
namespace checked {

inline int32_t Mul(int32_t a, int32_t b, const QString& source = {}) {
    int32_t r;
    if (__builtin_mul_overflow(a, b, &r))
        throw RaisedError::Platform(RaisedError::kOverflow, source);
    return r;
}

// Add(2147483647, 1) throws, while Add(2147483647, 0) returns 2147483647.
inline int32_t Add(int32_t a, int32_t b, const QString& source = {}) {
    int32_t r;
    if (__builtin_add_overflow(a, b, &r))
        throw RaisedError::Platform(RaisedError::kOverflow, source);
    return r;
}

inline int32_t Sub(int32_t a, int32_t b, const QString& source = {}) {
    int32_t r;
    if (__builtin_sub_overflow(a, b, &r))
        throw RaisedError::Platform(RaisedError::kOverflow, source);
    return r;
}

}  // namespace checked

#pragma once

#include <cstdint>

#include "Guid.h"

// The parameter list handed to an encoder: Count entries (this form has room for one).
struct EncoderParameters {
    static constexpr uint32_t EncoderParameterValueTypeLong = 4;

    struct EncoderParameter {
        ::Guid Guid;
        uint32_t NumberOfValues = 0;
        uint32_t Type = 0;
        const void* Value = nullptr;
    };

    uint32_t Count = 0;
    EncoderParameter Parameter[1];
};

#pragma once

#include <QStringView>
#include <array>
#include <cstdint>

// A 16-byte globally unique identifier, as the imaging layer names encoders and
// encoder parameters.
struct Guid {
    uint32_t Data1 = 0;
    uint16_t Data2 = 0;
    uint16_t Data3 = 0;
    std::array<uint8_t, 8> Data4{};

    // Parses "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}". A text that is not a GUID in
    // braces gives the all-zero GUID.
    static Guid FromString(QStringView text);

    friend bool operator==(const Guid&, const Guid&) = default;
};

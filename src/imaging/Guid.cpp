/*
 * Turns the braced text form of a GUID into its fields: the fixed layout is checked first, then
 * each group of digits is read by Hex(), and any bad digit gives the all-zero value.
 */
#include "Guid.h"

namespace {

// The value of `count` hexadecimal digits at `pos`, or -1 when one is not a digit.
int64_t Hex(QStringView text, qsizetype pos, int count) {
    // Wide enough that eight digits, up to 4294967295, never collide with the -1 for a bad digit;
    // "2D" gives 2 * 16 + 13 = 45.
    int64_t value = 0;
    for (int i = 0; i < count; ++i) {
        const char16_t c = text[pos + i].unicode();
        int digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

}  // namespace

Guid Guid::FromString(QStringView text) {
    // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
    if (text.size() != 38 || text[0] != u'{' || text[37] != u'}' || text[9] != u'-' ||
        text[14] != u'-' || text[19] != u'-' || text[24] != u'-')
        return {};
    Guid g;
    const int64_t d1 = Hex(text, 1, 8), d2 = Hex(text, 10, 4), d3 = Hex(text, 15, 4);
    if (d1 < 0 || d2 < 0 || d3 < 0) return {};
    g.Data1 = static_cast<uint32_t>(d1);
    g.Data2 = static_cast<uint16_t>(d2);
    g.Data3 = static_cast<uint16_t>(d3);
    // Where each byte's two digits begin; the step from 22 to 25 passes the dash at 24.
    const qsizetype starts[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (int i = 0; i < 8; ++i) {
        const int64_t b = Hex(text, starts[i], 2);
        if (b < 0) return {};
        g.Data4[i] = static_cast<uint8_t>(b);
    }
    return g;
}

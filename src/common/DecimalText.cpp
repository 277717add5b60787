/*
 * Parses by refusing: Size splits at the first `x` and hands both parts to Number, whose refusal
 * of either one refuses the whole.
 */
#include "DecimalText.h"

std::optional<int> DecimalText::Number(QStringView digits, int maxDigits) {
    // A limit above 9 is refused whatever the text, since ten digits could pass 2147483647.
    if (digits.isEmpty() || digits.size() > maxDigits || maxDigits > 9) return std::nullopt;
    int value = 0;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9') return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

std::optional<std::pair<int, int>> DecimalText::Size(QStringView text, int maxDigits) {
    const qsizetype x = text.indexOf(u'x');
    if (x < 0) return std::nullopt;
    const std::optional<int> width = Number(text.left(x), maxDigits);
    // A second `x` lands here and fails: "640x480x2" leaves "480x2".
    const std::optional<int> height = Number(text.mid(x + 1), maxDigits);
    if (!width || !height) return std::nullopt;
    return std::pair{*width, *height};
}

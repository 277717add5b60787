#pragma once

#include <QStringView>
#include <optional>
#include <utility>

// Whole numbers and sizes as people and this program's files write them: plain digits
// 0 to 9 (no sign, no spaces, no other script's digits), at most a given count of them.
class DecimalText {
  public:
    // The number `digits` spells, when it is 1 to `maxDigits` digits and nothing else.
    static std::optional<int> Number(QStringView digits, int maxDigits);
    // "WIDTHxHEIGHT": two such numbers around the first `x`.
    static std::optional<std::pair<int, int>> Size(QStringView text, int maxDigits);
};

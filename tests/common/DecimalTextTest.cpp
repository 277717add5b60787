/*
 * Checks the strict reading of numbers and sizes: a text is taken as a whole or gives nullopt,
 * with no trimming, no signs and no partial result.
 */
#include <gtest/gtest.h>

#include <QString>

#include "common/DecimalText.h"

namespace {

TEST(DecimalText, NumbersArePlainDigitsUpToTheCountAllowed) {
    struct Case {
        const char16_t* text;
        int maxDigits;
        std::optional<int> expected;
    };
    for (const Case& c : {
             // The limit counts digits, not the value: 007 uses three of five and gives 7, while
             // 123456 has six and is refused.
             Case{u"0", 5, 0}, Case{u"007", 5, 7}, Case{u"12345", 5, 12345},
             Case{u"123456", 5, std::nullopt}, Case{u"999999999", 9, 999999999},
             Case{u"1", 10, std::nullopt},  // more than an int may hold is never asked for
             Case{u"", 5, std::nullopt}, Case{u"-1", 5, std::nullopt}, Case{u"+1", 5, std::nullopt},
             Case{u" 1", 5, std::nullopt}, Case{u"1a", 5, std::nullopt},
             Case{u"\u0663", 5, std::nullopt},  // ARABIC-INDIC DIGIT THREE
             Case{u"\uFF11", 5, std::nullopt},  // FULLWIDTH DIGIT ONE
         }) {
        const QString text = QString::fromUtf16(c.text);
        EXPECT_EQ(DecimalText::Number(text, c.maxDigits), c.expected)
            << text.toStdString() << " (at most " << c.maxDigits << " digits)";
    }
}

TEST(DecimalText, SizesAreTwoNumbersAroundAnX) {
    using Size = std::optional<std::pair<int, int>>;
    struct Case {
        const char* text;
        Size expected;
    };
    // Both sides keep to the same limit, so 99999 passes with five digits and 100000 fails the
    // whole text. The separator is a single small x, and neither side may be empty.
    for (const Case& c : {
             Case{"640x480", std::pair{640, 480}},
             Case{"1x99999", std::pair{1, 99999}},
             Case{"0x0", std::pair{0, 0}},
             Case{"640X480", std::nullopt},
             Case{"640 x 480", std::nullopt},
             Case{"640x", std::nullopt},
             Case{"x480", std::nullopt},
             Case{"640", std::nullopt},
             Case{"640x480x3", std::nullopt},
             Case{"100000x480", std::nullopt},
         }) {
        EXPECT_EQ(DecimalText::Size(QString::fromLatin1(c.text), 5), c.expected) << c.text;
    }
}

}  // namespace

#include <gtest/gtest.h>

#include "common/EscapedUtf8.h"

namespace {

// Any bytes come back as they went in, valid UTF-8 or not.
TEST(EscapedUtf8, EveryByteSequenceComesBackAsItWas) {
    const QByteArray cases[] = {
        "plain ASCII",
        "K\xc3\xa4mera \xe2\x82\xac \xf0\x9f\x93\xb7",  // valid: 2, 3 and 4 bytes
        "Latin-1 caf\xe9",
        "stray \xff\xfe\x80",
        "cut short \xe2\x82",
        "overlong \xc0\xaf and \xe0\x80\xaf",
        "a surrogate \xed\xa0\x80",
        "past U+10FFFF \xf4\x90\x80\x80",
        QByteArray("\0\x01", 2),
    };
    for (const QByteArray& bytes : cases) {
        EXPECT_EQ(EscapedUtf8::Encode(EscapedUtf8::Decode(bytes)), bytes) << bytes.toHex().data();
    }
    // Every single byte, and every pair.
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            const QByteArray bytes{static_cast<char>(a), static_cast<char>(b)};
            ASSERT_EQ(EscapedUtf8::Encode(EscapedUtf8::Decode(bytes)), bytes) << a << " " << b;
        }
    }
}

// Valid text reads as Qt reads UTF-8; a stray byte becomes one escape character.
TEST(EscapedUtf8, ValidTextIsPlainTextAndStrayBytesOneCharacterEach) {
    const QByteArray valid = "K\xc3\xa4mera \xf0\x9f\x93\xb7";
    EXPECT_EQ(EscapedUtf8::Decode(valid), QString::fromUtf8(valid));
    const QString stray = EscapedUtf8::Decode("caf\xe9!");
    ASSERT_EQ(stray.size(), 5);
    EXPECT_EQ(stray[3].unicode(), 0xDCE9);
    EXPECT_EQ(stray[4], u'!');
    // A lone surrogate that no byte made is written as U+FFFD.
    EXPECT_EQ(EscapedUtf8::Encode(QString(QChar(0xD800))), "\xef\xbf\xbd");
}

}  // namespace

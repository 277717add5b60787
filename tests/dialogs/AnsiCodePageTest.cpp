/*
 * Checks both directions of the conversion between QString and bytes in the locale's character
 * set, with embedded NULs, characters the locale lacks, and null or empty input. The outcome
 * depends on LC_CTYPE, so each conversion runs while a LocaleScope is alive; leaving the scope
 * puts the old locale back for the next test.
 */
#include <gtest/gtest.h>

#include "LocaleScope.h"
#include "dialogs/AnsiCodePage.h"

namespace {

TEST(AnsiCodePage, Utf8LocaleKeepsEveryCharacter) {
    LocaleScope locale("C.UTF-8");
    ASSERT_TRUE(locale.Ok());
    const QString text =
        QStringLiteral("caf\u00e9 \u65e5\u672c") + QChar(u'\0') + QStringLiteral("x");
    const QByteArray bytes = AnsiCodePage::FromUnicode(text);
    EXPECT_EQ(bytes, text.toUtf8());
    EXPECT_EQ(AnsiCodePage::ToUnicode(bytes), text);
}

TEST(AnsiCodePage, CLocaleTurnsCharactersOutsideAsciiIntoQuestionMarks) {
    LocaleScope locale("C");
    ASSERT_TRUE(locale.Ok());
    const QString text = QStringLiteral("\u00e9t\u00e9/\U0001F600") + QChar(u'\0') + QChar(u'\0');
    const QByteArray bytes = AnsiCodePage::FromUnicode(text);
    // The emoji takes two UTF-16 units yet gives one "?", so 8 units become 7 bytes. The explicit
    // length keeps the trailing NULs, which a plain C string would lose.
    EXPECT_EQ(bytes, QByteArray("?t?/?\0\0", 7));
    EXPECT_EQ(AnsiCodePage::ToUnicode(bytes),
              QStringLiteral("?t?/?") + QChar(u'\0') + QChar(u'\0'));
    // Bytes outside ASCII coming back from the dialog become "?" too.
    EXPECT_EQ(AnsiCodePage::ToUnicode(QByteArray("a\xE9z")), QStringLiteral("a?z"));
}

TEST(AnsiCodePage, NullStaysNullAndEmptyStaysEmpty) {
    for (const char* name : {"C", "C.UTF-8"}) {
        LocaleScope locale(name);
        EXPECT_TRUE(AnsiCodePage::FromUnicode(QString()).isNull()) << name;
        EXPECT_TRUE(AnsiCodePage::ToUnicode(QByteArray()).isNull()) << name;
        const QByteArray empty = AnsiCodePage::FromUnicode(QStringLiteral(""));
        EXPECT_FALSE(empty.isNull()) << name;
        EXPECT_TRUE(empty.isEmpty()) << name;
        const QString back = AnsiCodePage::ToUnicode(QByteArray(""));
        EXPECT_FALSE(back.isNull()) << name;
        EXPECT_TRUE(back.isEmpty()) << name;
    }
}

}  // namespace

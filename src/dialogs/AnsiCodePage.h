#pragma once

#include <QByteArray>
#include <QString>

// The "ANSI code page" of the save dialog's record: the character set of the
// process's current locale (LC_CTYPE). Conversions keep the full length of the text,
// NUL characters included; a null string stays null. A character the set cannot
// hold becomes "?", so on a UTF-8 locale nothing changes, while under the C locale
// (ASCII) every character outside ASCII comes back as "?".
class AnsiCodePage {
  public:
    // The locale's character set name ("UTF-8", "ANSI_X3.4-1968", "ISO-8859-1"...).
    static QByteArray Name();
    static QByteArray FromUnicode(const QString& text);
    static QString ToUnicode(const QByteArray& bytes);
};

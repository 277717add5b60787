#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// UTF-8 text that keeps every byte: a byte that is not part of a valid UTF-8 sequence is
// read as the lone surrogate U+DC80 to U+DCFF (the byte plus 0xDC00) and written back as
// that byte, so a file in another encoding, or a name with stray bytes, comes out byte
// for byte as it went in. Such a character shows as a replacement mark.
class EscapedUtf8 {
  public:
    static QString Decode(QByteArrayView bytes);
    static QByteArray Encode(QStringView text);
};

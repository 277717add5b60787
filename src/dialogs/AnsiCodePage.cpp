/*
 * Converts text between UTF-16 and the locale's character set, with UTF-8 as the step between.
 * QString does the UTF-16 half and iconv the other, which is left out when the locale is UTF-8
 * itself. Both directions share Convert and differ in the function that tells it how many bytes to
 * skip after a failure.
 */
#include "AnsiCodePage.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <memory>
#include <type_traits>

namespace {

struct IconvCloser {
    void operator()(std::remove_pointer_t<iconv_t>* cd) const { iconv_close(cd); }
};
using Iconv = std::unique_ptr<std::remove_pointer_t<iconv_t>, IconvCloser>;

Iconv Open(const char* to, const char* from) {
    iconv_t cd = iconv_open(to, from);
    // iconv_open reports failure as -1, not null. Turning it into null lets callers test the
    // pointer and keeps iconv_close away from it.
    if (cd == reinterpret_cast<iconv_t>(-1)) return nullptr;
    return Iconv(cd);
}

bool IsUtf8(const QByteArray& name) {
    return name.compare("UTF-8", Qt::CaseInsensitive) == 0 ||
           name.compare("UTF8", Qt::CaseInsensitive) == 0;
}

// Length of the UTF-8 sequence that starts with `lead` (1 for a stray byte).
int SequenceLength(unsigned char lead) {
    if (lead >= 0xF0 && lead < 0xF8) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

// Converts `input` with `cd`; an input sequence the target cannot hold becomes one
// "?" (`skip` says how many input bytes that sequence has).
QByteArray Convert(iconv_t cd, const QByteArray& input, int (*skip)(unsigned char)) {
    // A first guess at the size; the E2BIG branch doubles it when it proves too small.
    QByteArray output(input.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(input.constData());
    size_t inLeft = static_cast<size_t>(input.size());
    char* out = output.data();
    size_t outLeft = static_cast<size_t>(output.size());
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &out, &outLeft) != static_cast<size_t>(-1)) break;
        // iconv has moved `in` and `out` past what it converted, so the next round resumes there.
        // resize() may move the buffer, hence `out` is rebuilt from its offset.
        if (errno == E2BIG) {
            const qsizetype used = out - output.data();
            output.resize(output.size() * 2);
            out = output.data() + used;
            outLeft = static_cast<size_t>(output.size() - used);
            continue;
        }
        // Unconvertible or incomplete: a question mark in its place.
        if (outLeft < 1) {
            const qsizetype used = out - output.data();
            output.resize(output.size() * 2);
            out = output.data() + used;
            outLeft = static_cast<size_t>(output.size() - used);
        }
        *out++ = '?';
        --outLeft;
        // Limited to what is left, so a sequence cut off at the end of the input does not carry
        // `in` past it. For ASCII, "é" (C3 A9) skips two bytes and leaves one "?".
        const size_t n = std::min<size_t>(inLeft, static_cast<size_t>(skip(*in)));
        in += n;
        inLeft -= n;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial shift state
    }
    output.truncate(out - output.data());
    return output;
}

// Used for input in the locale's set, where each byte that fails gets its own "?".
int OneByte(unsigned char) {
    return 1;
}

}  // namespace

QByteArray AnsiCodePage::Name() {
    // Asked anew for each conversion, so a later setlocale() takes effect; the bytes are copied
    // because the C library may reuse its string.
    return QByteArray(nl_langinfo(CODESET));
}

QByteArray AnsiCodePage::FromUnicode(const QString& text) {
    if (text.isNull()) return QByteArray();
    const QByteArray utf8 = text.toUtf8();
    const QByteArray name = Name();
    QByteArray result = utf8;
    if (!IsUtf8(name)) {
        Iconv cd = Open(name.constData(), "UTF-8");
        // A set that iconv does not know is treated as ASCII; if even that cannot be opened, the
        // UTF-8 bytes are returned as they are.
        if (!cd) cd = Open("ASCII", "UTF-8");
        if (cd) result = Convert(cd.get(), utf8, &SequenceLength);
    }
    if (result.isNull()) result = QByteArray("");  // given, though empty
    return result;
}

QString AnsiCodePage::ToUnicode(const QByteArray& bytes) {
    if (bytes.isNull()) return QString();
    const QByteArray name = Name();
    QByteArray utf8 = bytes;
    if (!IsUtf8(name)) {
        Iconv cd = Open("UTF-8", name.constData());
        if (!cd) cd = Open("UTF-8", "ASCII");
        if (cd) utf8 = Convert(cd.get(), bytes, &OneByte);
    }
    QString result = QString::fromUtf8(utf8);
    if (result.isNull()) result = QStringLiteral("");  // given, though empty
    return result;
}

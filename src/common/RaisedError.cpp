/*
 * Builds errors through two factories that both end in the constructor: Platform looks its
 * description up by number, FromHResult takes the given one or a general text. The constructor
 * formats the whole message once, so what() only hands out a pointer.
 */
#include "RaisedError.h"

RaisedError::RaisedError(int32_t number, QString source, QString description)
    : number_(number), source_(std::move(source)), description_(std::move(description)) {
    // One arg() call fills all three places, so a "%1" inside a source or description is not
    // replaced in turn.
    what_ = QStringLiteral("%1 (%2): %3").arg(NumberText(), source_, description_).toStdString();
}

RaisedError RaisedError::Platform(int32_t number, const QString& source) {
    return RaisedError(number, source, StandardDescription(number));
}

RaisedError RaisedError::FromHResult(HRESULT status, const QString& source,
                                     const QString& description) {
    return RaisedError(
        status, source,
        description.isEmpty() ? QStringLiteral("Media service failure") : description);
}

QString RaisedError::NumberText() const {
    if (number_ < 0) {
        // -2147467259 becomes 0x80004005 through the unsigned cast; toUpper() also changes the
        // prefix, which the last call puts back.
        return QStringLiteral("0x%1")
            .arg(static_cast<uint32_t>(number_), 8, 16, QLatin1Char('0'))
            .toUpper()
            .replace(QLatin1String("0X"), QLatin1String("0x"));
    }
    return QString::number(number_);
}

QString RaisedError::StandardDescription(int32_t number) {
    switch (number) {
        case kInvalidArgument:
            return QStringLiteral("Invalid procedure call or argument");
        case kOverflow:
            return QStringLiteral("Overflow");
        case kSubscriptOutOfRange:
            return QStringLiteral("Subscript out of range");
        default:
            return {};
    }
}

#pragma once

#include <QString>
#include <cstdint>
#include <exception>
#include <string>

#include "HResult.h"

// The one error type of the program: what a routine raises when it cannot go on.
// It carries a number (an HRESULT for a failed media-service call, or one of the
// platform's own numbers below), the name of what raised it, and a description.
class RaisedError : public std::exception {
  public:
    // The platform's own error numbers.
    static constexpr int32_t kInvalidArgument = 5;      // "Invalid procedure call or argument"
    static constexpr int32_t kOverflow = 6;             // "Overflow"
    static constexpr int32_t kSubscriptOutOfRange = 9;  // "Subscript out of range"

    RaisedError(int32_t number, QString source, QString description);

    // An error with one of the platform's numbers and its standard description.
    static RaisedError Platform(int32_t number, const QString& source);
    // A failed media-service call: the HRESULT is the number.
    static RaisedError FromHResult(HRESULT status, const QString& source,
                                   const QString& description = {});

    int32_t Number() const noexcept { return number_; }
    const QString& Source() const noexcept { return source_; }
    const QString& Description() const noexcept { return description_; }

    // The number as a user reads it: an HRESULT in hexadecimal ("0x80004005"),
    // any other number in decimal.
    QString NumberText() const;

    const char* what() const noexcept override { return what_.c_str(); }

    // The standard description of one of the platform's numbers ("" for others).
    static QString StandardDescription(int32_t number);

  private:
    int32_t number_;
    QString source_;
    QString description_;
    std::string what_;
};

// Raises the HRESULT as an error when it is a failure; returns it otherwise.
inline HRESULT ThrowIfFailed(HRESULT status, const QString& source) {
    if (hr::Failed(status)) throw RaisedError::FromHResult(status, source);
    return status;
}

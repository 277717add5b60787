#pragma once

#include <clocale>
#include <string>

// Sets the process's character-set locale (LC_CTYPE) for a scope, then puts the
// old one back.
class LocaleScope {
  public:
    explicit LocaleScope(const char* name) : old_(std::setlocale(LC_CTYPE, nullptr)) {
        ok_ = std::setlocale(LC_CTYPE, name) != nullptr;
    }
    ~LocaleScope() { std::setlocale(LC_CTYPE, old_.c_str()); }
    LocaleScope(const LocaleScope&) = delete;
    LocaleScope& operator=(const LocaleScope&) = delete;
    bool Ok() const { return ok_; }

  private:
    std::string old_;
    bool ok_ = false;
};

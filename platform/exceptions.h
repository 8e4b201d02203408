#pragma once
// The platform's exception family. Every failure the system reports is an
// Exception carrying a readable message; the component's own classes derive
// from it too (archive/errors.h).
#include <exception>
#include <string>

namespace keva {

class Exception : public std::exception {
public:
    explicit Exception(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& Message() const noexcept { return message_; }

private:
    std::string message_;
};

#define KEVA_DECLARE_EXCEPTION(Name, Base) \
    class Name : public Base {             \
    public:                                \
        using Base::Base;                  \
    };

KEVA_DECLARE_EXCEPTION(EStreamError, Exception)
KEVA_DECLARE_EXCEPTION(EFOpenError, EStreamError)    // a file that cannot be opened
KEVA_DECLARE_EXCEPTION(EFCreateError, EStreamError)  // a file that cannot be created
KEVA_DECLARE_EXCEPTION(EReadError, EStreamError)     // a whole-buffer read that came up short
KEVA_DECLARE_EXCEPTION(EWriteError, EStreamError)    // a whole-buffer write that failed
KEVA_DECLARE_EXCEPTION(EInOutError, Exception)       // a DOS file service that failed
KEVA_DECLARE_EXCEPTION(EConvertError, Exception)     // a text that is not a valid number
KEVA_DECLARE_EXCEPTION(EOutOfMemory, Exception)

}  // namespace keva

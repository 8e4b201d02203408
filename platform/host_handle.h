#pragma once
// An open host object (a POSIX file descriptor or a Win32 HANDLE) that is
// closed exactly once, by whoever holds it last.
#include <cstdint>
#include <utility>

namespace keva {

class THostHandle {
public:
    static constexpr intptr_t kNone = -1;  // also INVALID_HANDLE_VALUE's value

    THostHandle() = default;
    explicit THostHandle(intptr_t value) : value_(value) {}
    ~THostHandle() { Close(); }
    THostHandle(THostHandle&& other) noexcept : value_(other.Release()) {}
    THostHandle& operator=(THostHandle&& other) noexcept {
        if (this != &other) {
            Close();
            value_ = other.Release();
        }
        return *this;
    }

    bool Valid() const { return value_ != kNone; }
    intptr_t Get() const { return value_; }
    intptr_t Release() { return std::exchange(value_, kNone); }
    // Closes now; false when the host reports a failure (a delayed write
    // error, say). The handle is gone either way.
    bool Close();

private:
    intptr_t value_ = kNone;
};

}  // namespace keva

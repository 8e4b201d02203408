// The time of day of the system clock.
#include "platform/clock.h"

#include "platform/win32/windows_api.h"

namespace keva {

TimeOfDay GetTimeOfDay() {
    SYSTEMTIME now{};
    ::GetLocalTime(&now);
    return {now.wHour, now.wMinute, now.wSecond};
}

}  // namespace keva

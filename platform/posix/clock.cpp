// The time of day of the system clock.
#include "platform/clock.h"

#include <ctime>

namespace keva {

TimeOfDay GetTimeOfDay() {
    const time_t now = std::time(nullptr);
    struct tm local {};
    if (::localtime_r(&now, &local) == nullptr) return {};
    return {local.tm_hour, local.tm_min, local.tm_sec};
}

}  // namespace keva

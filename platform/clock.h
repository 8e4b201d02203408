#pragma once
// The time of day of the system clock, local time.

namespace keva {

struct TimeOfDay {
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
};

TimeOfDay GetTimeOfDay();

}  // namespace keva

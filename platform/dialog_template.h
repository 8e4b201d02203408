#pragma once
// The dialog's layout in pixels of its client area, read by the run that
// draws the bar and by every window that shows the dialog.
#include <cstdint>

namespace keva {

// Right and bottom are exclusive.
struct DialogRect {
    int16_t left;
    int16_t top;
    int16_t right;
    int16_t bottom;

    constexpr int Width() const { return right - left; }
    constexpr int Height() const { return bottom - top; }
    constexpr bool operator==(const DialogRect&) const = default;
};

struct DialogTemplate {
    int clientWidth;
    int clientHeight;
    DialogRect label;
    DialogRect button1;
    DialogRect button2;
    DialogRect barFrame;  // the frame of the progress bar, over the label's lower part
    int fontHeight;       // pixels: 8 points at 96 pixels per inch
};

inline constexpr DialogTemplate kDialog{
    .clientWidth = 327,
    .clientHeight = 108,
    .label = {16, 10, 16 + 289, 10 + 47},
    .button1 = {71, 71, 71 + 89, 71 + 27},
    .button2 = {167, 71, 167 + 89, 71 + 27},
    .barFrame = {23, 45, 304, 60},
    .fontHeight = 11,
};

}  // namespace keva

#pragma once
// Word wrap, one rule for every dialog that lays out its own text: the X
// window measures in pixels, the terminal in columns.
#include <cstddef>
#include <string>
#include <vector>

namespace keva {

// A line of wrapped text: [begin, end) of the text.
struct TextSpan {
    size_t begin;
    size_t end;
};

// Word wrap at width, as measure(a piece of the text) counts it: line breaks
// in the text are kept, the blanks (space, CR) at a break are dropped, and a
// word longer than a line is cut, as nothing else fits; a line holds at least
// one character.
template <typename Measure>
std::vector<TextSpan> WrapSpans(const std::string& text, int width, const Measure& measure) {
    std::vector<TextSpan> lines;
    const auto fits = [&](size_t begin, size_t end) {
        return measure(text.substr(begin, end - begin)) <= width;
    };
    const auto blank = [](char c) { return c == ' ' || c == '\r'; };
    size_t i = 0;
    bool open = false;
    TextSpan line{0, 0};
    while (i < text.size()) {
        if (text[i] == '\n') {
            lines.push_back(open ? line : TextSpan{i, i});
            open = false;
            ++i;
            continue;
        }
        if (blank(text[i])) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < text.size() && text[end] != '\n' && !blank(text[end])) ++end;
        if (open && fits(line.begin, end)) {
            line.end = end;
            i = end;
        } else if (open) {
            lines.push_back(line);
            open = false;
        } else {
            size_t cut = end;
            while (cut > i + 1 && !fits(i, cut)) --cut;
            line = {i, cut};
            open = true;
            i = cut;
            if (cut < end) {
                lines.push_back(line);
                open = false;
            }
        }
    }
    if (open) lines.push_back(line);
    return lines;
}

}  // namespace keva

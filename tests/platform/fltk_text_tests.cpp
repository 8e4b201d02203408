// Texts for the window toolkit's labels: "@" would start a drawn symbol and
// cut the text, so each is doubled; "&" is left to the label's own rules.
#include "platform/posix/fltk_text.h"

#include <gtest/gtest.h>

namespace keva {

namespace {

TEST(WithoutSymbols, EveryAtSignIsDoubledAndNothingElseChanges) {
    const struct {
        const char* text;
        const char* escaped;
    } cases[] = {
        {"", ""},
        {"Setup", "Setup"},
        {"support@example.com", "support@@example.com"},  // would be cut at the "@"
        {"@->", "@@->"},                                  // would be drawn as an arrow
        {"@", "@@"},
        {"a@@b", "a@@@@b"},
        {"Tom & Jerry", "Tom & Jerry"},
        {"O&k", "O&k"},
        {"&&@&", "&&@@&"},
        {"\xC4nderung @ 100%", "\xC3\x84nderung @@ 100%"},  // and in UTF-8
    };
    for (const auto& c : cases) EXPECT_EQ(WithoutSymbols(c.text), c.escaped) << c.text;
}

}  // namespace

}  // namespace keva

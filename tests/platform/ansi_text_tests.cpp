// Windows-1252 texts handed to the host in UTF-8: the window title
// "Setup für Café" must reach the window manager as valid UTF-8.
#include <gtest/gtest.h>

#include "platform/ansi_text.h"

namespace keva {

namespace {

TEST(Utf8FromAnsi, EveryRangeOfTheCodePage) {
    const struct {
        const char* ansi;
        const char* utf8;
    } cases[] = {
        {"", ""},
        {"Setup", "Setup"},
        {"Setup f\xFCr Caf\xE9", "Setup f\xC3\xBCr Caf\xC3\xA9"},
        {"\x80 \x85 \x99 \x9F", "\xE2\x82\xAC \xE2\x80\xA6 \xE2\x84\xA2 \xC5\xB8"},  // the 0x80 row
        {"\xA0\xFF", "\xC2\xA0\xC3\xBF"},
        {"\x81\x8D\x8F\x90\x9D", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\t\r\n", "\t\r\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(Utf8FromAnsi(c.ansi), c.utf8) << c.ansi;
}

TEST(AnsiDefines, OnlyTheFiveGapsAreUndefined) {
    int undefined = 0;
    for (int byte = 0; byte < 256; ++byte)
        undefined += !AnsiDefines(static_cast<unsigned char>(byte));
    EXPECT_EQ(undefined, 5);
    EXPECT_FALSE(AnsiDefines(0x81));
    EXPECT_TRUE(AnsiDefines(0x80));
}

}  // namespace

}  // namespace keva

// Windows-1252 texts handed to the host in UTF-8: the window title
// "Setup für Café" must reach the window manager as valid UTF-8.
#include <gtest/gtest.h>

#include "platform/ansi_text.h"
#include "platform/stored_name.h"
#include "platform/text_codec.h"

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

// The host's name of an archive's name: every byte a character, the gaps of
// the code page their C1 controls, so that no two names meet in one.
TEST(HostNameOfStored, EveryByteIsACharacterInTheHostsForm) {
    const struct {
        const char* stored;
        const char* utf8;
    } cases[] = {
        {"setup.inf", "setup.inf"},
        {"\xDC"
         "berblick caf\xE9.txt",
         "\xC3\x9C"
         "berblick caf\xC3\xA9.txt"},
        {"\x80\x9F\xA0\xFF", "\xE2\x82\xAC\xC5\xB8\xC2\xA0\xC3\xBF"},
        {"\x81\x8D\x8F\x90\x9D", "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},
        {"\\SETUP\\\xC4.INI", "\\SETUP\\\xC3\x84.INI"},  // separators stay for the DOS services
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utf8FromAnsiName(c.stored), c.utf8) << c.stored;
        EXPECT_EQ(HostNameOfStored(c.stored), HostFileName(c.utf8)) << c.stored;
    }
#ifndef _WIN32
    EXPECT_EQ(HostNameOfStored("\xDC"
                               "berblick caf\xE9.txt"),
              "\xC3\x9C"
              "berblick caf\xC3\xA9.txt");
#endif
}

}  // namespace

}  // namespace keva

// A name that stands for one file in a host directory, on each host: what
// keva extract checks after the code page's conversion, so that a name can
// never climb out of its directory or reach a drive or stream.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/text_codec.h"

namespace keva {

namespace {

TEST(HostNames, OnlyOneNameStandsAsOne) {
    struct Case {
        std::string name;
        bool onLinux;    // one name on Linux
        bool onWindows;  // one name on Windows
    };
    const std::vector<Case> cases = {
        {"setup.inf", true, true},
        {"un café.txt", true, true},
        {"...x", true, true},
        {"", false, false},
        {".", false, false},
        {"..", false, false},
        {"a/b", false, false},
        {"/", false, false},
        {std::string("a\0b", 3), false, false},
        {"a\\b", true, false},
        {"C:", true, false},
        {"file:stream", true, false},
        {"...", true, false},  // Windows reads it as ".."
        {".. ", true, false},
        {"name.", true, false},
        {"a*b", true, false},
        {"a?b", true, false},
        {"a\x01", true, false},
    };
    for (const Case& c : cases) {
#ifdef _WIN32
        const bool expected = c.onWindows;
#else
        const bool expected = c.onLinux;
#endif
        const std::optional<std::string> problem = HostNameProblem(c.name);
        EXPECT_EQ(!problem.has_value(), expected)
            << "\"" << c.name << "\": " << problem.value_or("");
    }
}

}  // namespace

}  // namespace keva

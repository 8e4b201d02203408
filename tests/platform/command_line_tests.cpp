// Arguments quoted for a Windows command line.
#include <gtest/gtest.h>

#include <string>

#include "platform/command_line.h"

namespace keva {

namespace {

TEST(QuotedArgument, QuotesOnlyWhatTheSplitWouldChange) {
    const struct {
        std::string argument;
        std::string quoted;
    } cases[] = {
        {"plain", "plain"},
        {R"(C:\dir\file)", R"(C:\dir\file)"},  // backslashes alone stand as they are
        {"", R"("")"},                         // an empty argument still counts
        {"a b", R"("a b")"},
        {"tab\there", "\"tab\there\""},
        {R"(say "hi")", R"("say \"hi\"")"},
        {R"(C:\Program Files\)", R"("C:\Program Files\\")"},  // before the closing quote: doubled
        {R"(a\"b)", R"("a\\\"b")"},                           // before a quote: doubled, plus one
        {R"(a\\b c)", R"("a\\b c")"},                         // elsewhere: as they are
        {R"(end\\)", R"(end\\)"},
    };
    for (const auto& c : cases) EXPECT_EQ(QuotedArgument(c.argument), c.quoted) << c.argument;
    EXPECT_EQ(QuotedArgument(std::wstring(L"a b")), L"\"a b\"");
}

}  // namespace

}  // namespace keva

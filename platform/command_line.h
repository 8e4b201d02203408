#pragma once
// A Windows command line is one string that the started program splits into
// its arguments again (CommandLineToArgvW, the C runtime): each argument is
// quoted here so that the split gives it back as it was.
#include <string>

namespace keva {

// One argument as it goes on the command line; Text is std::string or
// std::wstring.
template <typename Text>
Text QuotedArgument(const Text& argument) {
    using Char = typename Text::value_type;
    const Char blanks[] = {Char(' '), Char('\t'), Char('\n'), Char('\v'), Char('"'), Char(0)};
    if (!argument.empty() && argument.find_first_of(blanks) == Text::npos) return argument;
    Text quoted(1, Char('"'));
    size_t backslashes = 0;
    for (const Char c : argument) {
        if (c == Char('\\')) {
            ++backslashes;
            continue;
        }
        // Backslashes count only in front of a quote: there each stands doubled,
        // and one more escapes the quote itself.
        const size_t count = c == Char('"') ? backslashes * 2 + 1 : backslashes;
        quoted.append(count, Char('\\'));
        quoted += c;
        backslashes = 0;
    }
    // The closing quote follows: the backslashes before it stand doubled.
    quoted.append(backslashes * 2, Char('\\'));
    quoted += Char('"');
    return quoted;
}

}  // namespace keva

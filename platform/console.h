#pragma once
// The process's standard streams as a console program sees them.


namespace keva {

enum class StandardStream { Output, Error };

// True when the stream goes to an interactive terminal (not a pipe or a file).
bool IsTerminal(StandardStream stream);

// The width of the terminal the stream goes to, in columns; 0 when it is not
// a terminal or does not say.
int TerminalColumns(StandardStream stream);

// Standard output and error carry the bytes as written, "\n" included (a
// Windows C library would write "\r\n" for it).
void UseBinaryStandardStreams();

}  // namespace keva

#pragma once
// The process's standard streams as a console program sees them.

namespace keva {

enum class StandardStream { Output, Error };

// True when the stream goes to an interactive terminal (not a pipe or a file).
bool IsTerminal(StandardStream stream);

// The width of the terminal the stream goes to, in columns; 0 when it is not
// a terminal or does not say.
int TerminalColumns(StandardStream stream);

// The standard streams carry the bytes as they are: output and error as
// written, "\n" included (a Windows C library would write "\r\n" for it),
// input as read (it would stop at a 0x1A byte and drop "\r").
void UseBinaryStandardStreams();

// Opens the null device on each of the standard streams that is closed, so
// that the next file opened does not become one of them (the terminal
// dialog's drawing would go into it). Called first thing at start-up.
void OpenMissingStandardStreams();

// Output and error that go to a console show as the UTF-8 text they are,
// whatever the console's code page: on Windows they reach the console as
// UTF-16 (WriteConsoleW). Output to anything else stays the bytes written.
// Call once, at the start; what was written shows by the time the program ends.
void ShowUtf8OnConsoles();

}  // namespace keva

#pragma once
// The process's standard streams as a console program sees them.
#include <string>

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

// A window program's text for the user goes to the console of the program
// that started it: Windows gives a window program no standard streams of
// its own, so output and error that go nowhere are joined to that console
// (AttachConsole). False when there is none and output goes nowhere. POSIX:
// the streams are there already, true.
bool ReachStartingConsole();

// A text (UTF-8) in a box with one OK button, for a window program that has
// no console to write it to. POSIX: on standard output.
void ShowTextBox(const std::string& text, const std::string& caption);

}  // namespace keva

#pragma once
// A report for whoever started the program, from a program that otherwise
// talks only through its dialog.
#include <string>

namespace keva {

// Shows text (lines ending in "\n", in the legacy strings' code page as the
// dialog's texts are): on POSIX on standard output, the bytes as they are;
// on Windows on standard output when it leads somewhere (a file, a pipe),
// else in the console of the process that started the program, else in a
// message box (with the error icon when failed).
void ShowReport(const std::string& text, bool failed);

}  // namespace keva

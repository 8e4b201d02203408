#pragma once
// Archive names and configuration texts are single bytes in the Windows
// ANSI code page (1252); the terminal, JSON and host file names are UTF-8.
#include <string>

// Every byte has a form: the five bytes that 1252 leaves undefined become
// the C1 controls of the same value, so the conversion loses nothing.
std::string AnsiToUtf8(const std::string& ansi);

// Throws Exception naming the first character that has no 1252 form, or the
// first byte that is not valid UTF-8.
std::string Utf8ToAnsi(const std::string& utf8);

bool IsValidUtf8(const std::string& text);

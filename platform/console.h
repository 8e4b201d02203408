#pragma once
// The process's standard streams as a console program sees them.

enum class StandardStream { Output, Error };

// True when the stream goes to an interactive terminal (not a pipe or a file).
bool IsTerminal(StandardStream stream);

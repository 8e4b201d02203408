#pragma once
// The terminal as a shell shares it with the jobs it starts: the terminal
// dialog lends it to the setup program, as a foreground job, for as long as
// that runs.
namespace keva {

// Programs that WinExec starts from now on join this session in a process
// group of their own, which gets the terminal on fd as its foreground group:
// its keys, Ctrl-C included, reach them and not this process. Only when this
// process's group is the terminal's foreground group itself; otherwise they
// start in a session of their own as always.
void LendTerminalToPrograms(int fd);
// Makes this process's group the terminal's foreground group again, when the
// terminal was lent; programs started later get a session of their own.
void TakeTerminalFromPrograms();

}  // namespace keva

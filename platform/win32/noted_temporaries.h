#pragma once
// The console handler's first step on Win32, on its own for the tests.
namespace keva {

// Removes every noted temporary file; the notes stay until forgotten.
void RemoveNotedTemporaries();

}  // namespace keva

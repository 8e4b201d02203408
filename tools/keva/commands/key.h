#pragma once
// The key for locked entries. It never comes from the command line, where
// other users of the machine can read it, and it is never printed.
//
// Key file: one decimal signed 32-bit number (-2147483648 to 2147483647,
// not 0), optionally with blanks before it and blanks or a line end after
// it. The environment variable KEVA_KEY holds the same form.
#include <cstdint>
#include <string>

namespace keva {

struct KeySource {
    int32_t key = 0;     // 0: no key
    std::string origin;  // "the key file F" or "KEVA_KEY", as messages show it
};

// From keyFile when it is not empty, else from KEVA_KEY when it is set, else
// no key. UsageError when the file cannot be read or the text is no key.
KeySource LoadKey(const std::string& keyFile);

}  // namespace keva

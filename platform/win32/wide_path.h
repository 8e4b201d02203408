#pragma once
// Host paths on Windows. The code above platform/ speaks legacy strings:
// bytes in code page 1252, whatever the system's own ANSI code page is, so
// that a name out of an archive and the TEMP it is joined to read alike. A
// host path (this program's own file, TEMP and TMP, keva's arguments) may
// hold characters that code page 1252 has no byte for ("C:\Ωmega dir"): such
// a character travels as the byte 0x81, which code page 1252 leaves
// undefined, followed by the character's UTF-8 form (2 to 4 bytes). Every
// other character is its 1252 byte, so a path with none of them is the same
// string as before. Here, and only here, the form is made and read: every
// host call takes the UTF-16 path that WidePath gives, through the wide ("W")
// functions, and every path the host gives comes back through LegacyPath.
// Such a character counts its 3 to 5 bytes against the legacy 255-byte
// limits where a rule cuts a string holding a path.
#include <string>

namespace keva {

// The UTF-16 path for a legacy path, up to its first NUL (DOS ends a name
// there). A 0x81 not followed by a well-formed UTF-8
// character, a cut one included, stands for itself (U+0081), as code page
// 1252 reads it.
std::wstring WidePath(const std::string& legacy);

// The legacy form of a path the host gave.
std::string LegacyPath(const std::wstring& wide);

}  // namespace keva

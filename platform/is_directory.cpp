// The directory test, by way of find-first as DOS programs do it.
#include "platform/dos_files.h"

namespace keva {

bool IsDirectory(const std::string& path) {
    std::string copy = path;
    // "/" separates like "\" here, so a host-style "/tmp/" is a directory too.
    if (!copy.empty() && (copy.back() == '\\' || copy.back() == '/')) copy.pop_back();
    // A bare drive is looked at through the first entry of its root.
    if (copy.size() == 2 && copy[1] == ':') copy += "\\*.*";
    dos::SearchRec found;
    return dos::FindFirst(copy, dos::faDirectory, found) && (found.attributes & dos::faDirectory);
}

}  // namespace keva

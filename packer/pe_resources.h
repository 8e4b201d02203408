#pragma once
// keva build's rewrite of a Windows program's resources: the author's
// version information and icon in place of the stub's, everything else (the
// manifest above all) kept.
//
// The resource section is rebuilt where it stands. The linker puts it last
// but one: only the base relocations follow it, and nothing refers to them
// but their data directory entry (no relocation patches resources or
// relocations), so they move behind the new resource section, in the file
// and in memory alike. Any other section behind the resources, a data
// directory pointing into them, or data behind the last section (a symbol
// table, a payload, a signature) is refused rather than guessed at.
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "packer/encoders.h"

namespace keva {

// A type, name or language: a number, or a name when named.
struct ResourceId {
    bool named = false;
    uint32_t number = 0;
    std::u16string name;

    // Named entries first, by name; then numbers, rising: the order the
    // directory's entries must keep.
    bool operator<(const ResourceId& other) const {
        if (named != other.named) return named;
        return named ? name < other.name : number < other.number;
    }
};

struct Resource {
    uint32_t codePage = 0;
    Bytes data;
};

using LanguageMap = std::map<ResourceId, Resource>;
using NameMap = std::map<ResourceId, LanguageMap>;
using ResourceTree = std::map<ResourceId, NameMap>;

// The resources of a program laid out as ReplaceResources expects;
// EPackError as it gives.
ResourceTree ReadResources(const Bytes& program);

// The names version information may give, as Windows shows them.
inline constexpr const char* kVersionInfoKeys[] = {
    "Comments",     "CompanyName",    "FileDescription", "FileVersion",
    "InternalName", "LegalCopyright", "LegalTrademarks", "OriginalFilename",
    "PrivateBuild", "ProductName",    "ProductVersion",  "SpecialBuild"};

// A VS_VERSIONINFO holding these strings (UTF-8 values) for US English,
// Unicode, with the fixed part's file and product versions read from the
// numbers FileVersion and ProductVersion begin with (each missing one 0).
// EPackError when a version does not begin with 1 to 4 numbers of at most
// 65535 separated by dots.
Bytes VersionResource(const std::vector<std::pair<std::string, std::string>>& strings);

// An .ico file's images and the icon group that names them 1, 2, ...
struct IconResources {
    std::vector<Bytes> images;
    Bytes group;
};
// EPackError naming what is wrong with the file.
IconResources ReadIconFile(const Bytes& ico);

struct ResourceReplacement {
    std::optional<Bytes> version;       // replaces every version resource
    std::optional<IconResources> icon;  // replaces every icon and icon group
};

// The program with its resource section rebuilt (see above), the section
// table, the image size and the checksum set to match. EPackError when the
// program is not a PE file, has no resource section, or is laid out
// otherwise than described above, or its resources are broken.
Bytes ReplaceResources(const Bytes& program, const ResourceReplacement& replacement);

// Sets the checksum field of a PE file for the whole file as it stands (the
// payload included): what signing tools and checksum readers compute.
void SetPeChecksum(Bytes& program);

}  // namespace keva

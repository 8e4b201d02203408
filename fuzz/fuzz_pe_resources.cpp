// keva build's rewrite of a Windows stub's resources over arbitrary files;
// the first byte chooses what the rest is: bit 0 an icon file to read, else
// a program whose resources get the author's version information and icon.
// A rewrite that is taken must read back: the new resources in, every other
// resource as it was, the checksum right.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "archive/payload_end.h"
#include "archive/pe_headers.h"
#include "packer/errors.h"
#include "packer/pe_resources.h"

namespace keva {

namespace {

// The tree without the types the rewrite replaces.
ResourceTree Kept(ResourceTree tree) {
    for (const uint32_t type : {3u, 14u, 16u}) tree.erase(ResourceId{false, type, {}});
    return tree;
}

bool Same(const ResourceTree& a, const ResourceTree& b) {
    const auto sameData = [](const auto& x, const auto& y) {
        return x.size() == y.size() &&
               std::equal(x.begin(), x.end(), y.begin(), [](const auto& p, const auto& q) {
                   return !(p.first < q.first) && !(q.first < p.first) &&
                          p.second.data == q.second.data;
               });
    };
    return a.size() == b.size() &&
           std::equal(
               a.begin(), a.end(), b.begin(), [&](const auto& types, const auto& otherTypes) {
                   return !(types.first < otherTypes.first) && !(otherTypes.first < types.first) &&
                          types.second.size() == otherTypes.second.size() &&
                          std::equal(types.second.begin(), types.second.end(),
                                     otherTypes.second.begin(), [&](const auto& n, const auto& m) {
                                         return !(n.first < m.first) && !(m.first < n.first) &&
                                                sameData(n.second, m.second);
                                     });
               });
}

void RewriteProgram(const Bytes& program) {
    static const Bytes ico = {0, 0,  1, 0, 1, 0, 1, 1, 0, 0, 1, 0, 32, 0, 41, 0, 0, 0, 22, 0, 0,
                              0, 40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  0, 0,  0, 0, 0, 0,  0, 0,
                              0, 0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  0, 0,  0, 0, 0, 0,  0, 0};
    ResourceReplacement replacement;
    replacement.version = VersionResource({{"ProductName", "Fuzz"}, {"FileVersion", "1.2.3"}});
    replacement.icon = ReadIconFile(ico);
    ResourceTree before;
    Bytes after;
    try {
        before = ReadResources(program);
        after = ReplaceResources(program, replacement);
    } catch (const EPackError&) {
        return;
    }
    const ResourceTree tree = ReadResources(after);
    if (!Same(Kept(before), Kept(tree))) abort();
    const ResourceId version{false, 16, {}};
    if (tree.at(version).at(ResourceId{false, 1, {}}).at(ResourceId{false, 1033, {}}).data !=
        *replacement.version)
        abort();
    TMemoryStream file(after);
    const auto checksumAt = static_cast<int32_t>(ReadPeHeaders(file)->checksumField);
    uint32_t checksum = 0;
    for (int i = 3; i >= 0; --i) checksum = checksum << 8 | after[checksumAt + i];
    if (checksum != PeChecksum(after, checksumAt)) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const Bytes rest(data + 1, data + size);
    if (data[0] & 1) {
        try {
            const IconResources icon = ReadIconFile(rest);
            if (icon.images.empty() || icon.group.size() != 6 + 14 * icon.images.size()) abort();
        } catch (const EPackError&) {
        }
        return 0;
    }
    RewriteProgram(rest);
    return 0;
}

}  // namespace keva

/*
 * Supplies the benchmark inputs: files read whole, the project's sources joined into one buffer,
 * the running program's bytes, and the folder of the independent tools' streams. All project paths
 * are built from SourceRoot, the folder two levels above this source file as the compiler named
 * it, so they work from any working directory.
 */
#include "corpus.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

namespace keva {

namespace fs = std::filesystem;

namespace {
// This file sits in bench, so two parent steps reach the project root.
const fs::path SourceRoot = fs::path(__FILE__).parent_path().parent_path();
}

Bytes ReadWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives empty bytes, which the benchmarks read as data absent.
    return {std::istreambuf_iterator<char>(in), {}};
}

Bytes ProjectSources() {
    std::vector<fs::path> paths;
    for (const char* folder :
         {"archive", "packer", "platform", "presetup", "tools", "tests", "bench", "fuzz"}) {
        if (!fs::is_directory(SourceRoot / folder)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(SourceRoot / folder)) {
            const fs::path& p = entry.path();
            if (p.extension() == ".cpp" || p.extension() == ".h") paths.push_back(p);
        }
    }
    // Sorting fixes the concatenation order, so every run compresses the same bytes whatever order
    // the directory walk returns.
    std::sort(paths.begin(), paths.end());
    Bytes all;
    for (const fs::path& p : paths) {
        const Bytes file = ReadWhole(p);
        all.insert(all.end(), file.begin(), file.end());
    }
    return all;
}

Bytes CompiledCode() {
    Bytes code = ReadWhole("/proc/self/exe");
    // Capped at 4 << 20 = 4194304 bytes; a smaller program is kept whole.
    code.resize(std::min<size_t>(code.size(), 4 << 20));
    return code;
}

fs::path TestData() {
    // The environment variable, when set, replaces the default folder beside the project root.
    const char* fromEnvironment = std::getenv("KEVA_TESTDATA");
    return fromEnvironment != nullptr ? fs::path(fromEnvironment)
                                      : SourceRoot / ".." / "shared" / "testdata";
}

}  // namespace keva

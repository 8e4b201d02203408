/*
 * Loads the independent tools' coded streams for tests, and provides whole-file read and write
 * helpers and a temporary directory that removes itself. Folder takes $KEVA_TESTDATA or a path
 * relative to the source tree. LoadCases reads each .json case's original_size together with its
 * .raw and .out files of the same stem. Problems are reported through gtest's ADD_FAILURE, which
 * fails the test but lets it continue, so callers still receive an empty or partial result.
 */
#include "testdata.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <regex>

#include "ci.h"

namespace keva {

namespace testdata {

std::filesystem::path Folder() {
    // When set, the variable replaces the default entirely: a wrong value gives an empty path, not
    // a fallback.
    const char* fromEnvironment = std::getenv("KEVA_TESTDATA");
    std::filesystem::path folder =
        fromEnvironment != nullptr
            ? std::filesystem::path(fromEnvironment)
            : std::filesystem::path(KEVA_SOURCE_DIR) / ".." / "shared" / "testdata";
    if (std::filesystem::is_directory(folder)) return folder;
    if (InCi()) ADD_FAILURE() << "test data folder missing in CI: " << folder;
    return {};
}

std::vector<Case> LoadCases(const std::string& subfolder) {
    std::vector<Case> cases;
    const std::filesystem::path folder = Folder();
    if (folder.empty()) return cases;
    std::error_code error;
    // The error_code form turns a missing subfolder into an empty loop instead of an exception,
    // and the empty-result check below then fails the test.
    for (const auto& entry : std::filesystem::directory_iterator(folder / subfolder, error)) {
        if (entry.path().extension() != ".json") continue;
        Case c;
        c.name = entry.path().stem().string();
        std::ifstream json(entry.path());
        const std::string text((std::istreambuf_iterator<char>(json)), {});
        std::smatch match;
        // Only this one field is taken, by regex rather than a JSON parse, and the first match in
        // the text wins. A missing field leaves originalSize at 0 and the case is still kept.
        if (!std::regex_search(text, match, std::regex("\"original_size\"\\s*:\\s*(\\d+)")))
            ADD_FAILURE() << "no original_size in " << entry.path();
        else
            c.originalSize = std::stoi(match[1]);
        // A missing companion file fails the test and leaves that vector empty.
        c.raw = ReadFileBytes(folder / subfolder / (c.name + ".raw"));
        c.out = ReadFileBytes(folder / subfolder / (c.name + ".out"));
        cases.push_back(std::move(c));
    }
    // A folder that is there yet holds no case would let every test of it
    // pass having checked nothing.
    if (cases.empty()) ADD_FAILURE() << "no .json case in " << folder / subfolder;
    // directory_iterator order is unspecified, so sorting gives a stable case order.
    std::sort(cases.begin(), cases.end(),
              [](const Case& a, const Case& b) { return a.name < b.name; });
    return cases;
}

}  // namespace testdata

std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // The failure is only reported. The stream still yields nothing, so the caller receives an
    // empty vector.
    if (!in) ADD_FAILURE() << "cannot read " << path;
    return {std::istreambuf_iterator<char>(in), {}};
}

void WriteFileBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Checked after the write, so a failure either to open or to write is reported.
    if (!out) ADD_FAILURE() << "cannot write " << path;
}

TempDir::TempDir() {
    // A fresh name made here: create_directory is false for one that exists.
    std::random_device seed;
    std::mt19937_64 random(seed());
    const auto base = std::filesystem::temp_directory_path();
    // Up to 100 random names are tried, each with 48 random bits as 12 hex digits. If every
    // attempt fails, path_ stays empty.
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[32];
        std::snprintf(name, sizeof name, "keva-test-%012llx",
                      static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFull));
        std::error_code error;
        if (std::filesystem::create_directory(base / name, error)) {
            path_ = base / name;
            return;
        }
    }
    ADD_FAILURE() << "cannot make a temporary directory in " << base;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Read-only files and directories must not keep the tree alive.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored))
        std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace keva

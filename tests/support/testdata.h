#pragma once
// The independent tools' streams in ../shared/testdata (or $KEVA_TESTDATA).
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace keva {

namespace testdata {

struct Case {
    std::string name;          // file stem, e.g. "h_lharc113_lh1__m0"
    std::vector<uint8_t> raw;  // the coded stream as stored
    std::vector<uint8_t> out;  // the expected expansion
    int32_t originalSize = 0;  // from the .json
};

// The folder, or an empty path when it is absent. When CI=true and it is
// absent, the calling test fails (never skips silently).
std::filesystem::path Folder();

// Every case of a subfolder ("lh1" or "lh5"), in name order; none when the
// folder is absent. A folder that is there but holds no case fails the
// calling test.
std::vector<Case> LoadCases(const std::string& subfolder);

}  // namespace testdata

// Whole-file helpers for tests.
std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

// A fresh temporary directory, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& Path() const { return path_; }
    std::string Dos() const { return path_.string(); }  // host paths are valid DOS paths here

private:
    std::filesystem::path path_;
};

}  // namespace keva

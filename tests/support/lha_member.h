#pragma once
// Test-only reading and writing of LHA archives, to exchange raw -lh5-
// streams with the independent LHA tools: parse level 0, 1 and 2 headers and
// cut out each member's stored stream; write a one-member archive with a
// level 0 or 1 header (with the CRC-16 of the original bytes) around a
// stream. Malformed archives raise std::runtime_error.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace keva {

struct LhaMember {
    std::string method;  // "-lh5-", "-lh0-", ...
    int level = 0;
    std::string name;
    uint32_t originalSize = 0;
    uint16_t crc16 = 0;           // of the original bytes
    std::vector<uint8_t> stream;  // the stored data exactly as in the archive
};

std::vector<LhaMember> ParseLhaArchive(std::span<const uint8_t> archive);

// The LHA CRC-16 (polynomial 0xA001 reflected, initial value 0).
uint16_t LhaCrc16(std::span<const uint8_t> data);

std::vector<uint8_t> MakeLhaArchive(int level, const std::string& name,
                                    std::span<const uint8_t> original,
                                    std::span<const uint8_t> stream,
                                    const std::string& method = "-lh5-");

// Runs a shell command; returns its exit status and, when asked, what it
// wrote to standard output and standard error.
int RunCommand(const std::string& command, std::string* output = nullptr);

// Whether a program is on the PATH. Tests that need one fail (never skip)
// with a message naming the package when it is missing.
bool HaveTool(const std::string& program);

}  // namespace keva

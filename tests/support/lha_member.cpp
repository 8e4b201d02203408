/*
 * Reads and writes LHA archives for tests. ParseLhaArchive walks members until a zero byte or the
 * end of the data. It reads little-endian header fields through bounds-checked helpers, takes
 * level 1 extended headers out of the packed size, and copies out each member's stored bytes.
 * MakeLhaArchive wraps a given stream in one level 0 or 1 header with LhaCrc16's CRC of the
 * original bytes and a byte-sum checksum, then adds the ending zero. RunCommand and HaveTool run
 * shell commands through popen and turn their exit status into a number.
 */
#include "lha_member.h"

#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <array>
#include <cstdio>
#include <stdexcept>

namespace keva {

namespace {

// Throws when either byte lies past the end, so every header read fails with runtime_error instead
// of reading beyond the buffer.
uint32_t Le16(std::span<const uint8_t> bytes, size_t at) {
    if (at + 2 > bytes.size()) throw std::runtime_error("LHA header cut short");
    return bytes[at] | (bytes[at + 1] << 8);
}

// Low half first; each half is bounds-checked by Le16.
uint32_t Le32(std::span<const uint8_t> bytes, size_t at) {
    return Le16(bytes, at) | (Le16(bytes, at + 2) << 16);
}

// Low byte first: PutLe(out, 0x1234, 2) appends 0x34, 0x12.
void PutLe(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Extended headers of levels 1 and 2: a chain of (size, type, data), each
// size covering its own record and ending with the next record's size.
// Returns their total size; a file name record (type 1) replaces name.
size_t ReadExtendedHeaders(std::span<const uint8_t> bytes, size_t at, uint32_t nextSize,
                           std::string& name) {
    // Each record starts at at with its type byte, and its last two bytes hold the next record's
    // size. A type 1 record of size 8 gives a 5-byte name, and the next size is read at at + 6. A
    // next size of 0 ends the chain.
    size_t total = 0;
    while (nextSize != 0) {
        // Fewer than 3 bytes leaves no room for the type byte and the next size.
        if (nextSize < 3 || at + nextSize > bytes.size())
            throw std::runtime_error("bad LHA extended header");
        if (bytes[at] == 0x01)
            name.assign(bytes.begin() + at + 1, bytes.begin() + at + nextSize - 2);
        total += nextSize;
        at += nextSize;
        nextSize = Le16(bytes, at - 2);
    }
    return total;
}

}  // namespace

std::vector<LhaMember> ParseLhaArchive(std::span<const uint8_t> bytes) {
    std::vector<LhaMember> members;
    size_t at = 0;
    // A zero where a header would start ends the archive, as MakeLhaArchive writes it.
    while (at < bytes.size() && bytes[at] != 0) {
        // 22 bytes cover the fixed fields up to the level 0/1 name length, and every level reads
        // within them.
        if (at + 22 > bytes.size()) throw std::runtime_error("LHA header cut short");
        LhaMember m;
        // Method at 2..6, packed size at 7, original size at 11, and level at 20.
        m.method.assign(bytes.begin() + at + 2, bytes.begin() + at + 7);
        uint32_t packed = Le32(bytes, at + 7);
        m.originalSize = Le32(bytes, at + 11);
        m.level = bytes[at + 20];
        size_t data = 0;
        if (m.level == 0 || m.level == 1) {
            // The first byte counts the header after itself and the checksum byte, hence + 2.
            const size_t headerSize = bytes[at] + 2u;
            const size_t nameLength = bytes[at + 21];
            // The name and the 2-byte CRC must fit inside the declared header.
            if (22 + nameLength + 2 > headerSize)
                throw std::runtime_error("bad LHA level 0/1 header");
            m.name.assign(bytes.begin() + at + 22, bytes.begin() + at + 22 + nameLength);
            m.crc16 = static_cast<uint16_t>(Le16(bytes, at + 22 + nameLength));
            data = at + headerSize;
            if (m.level == 1) {
                // The extended headers count towards the packed size.
                const size_t extended =
                    ReadExtendedHeaders(bytes, data, Le16(bytes, data - 2), m.name);
                // Level 1 packed sizes include the extended headers, so they are subtracted to
                // leave only the stream.
                if (extended > packed) throw std::runtime_error("bad LHA level 1 sizes");
                data += extended;
                packed -= static_cast<uint32_t>(extended);
            }
        } else if (m.level == 2) {
            // At level 2 the first two bytes are the whole header size, extended records included.
            // The CRC is at 21, and the first record size is at 24, with records from 26. Only the
            // name is taken from the records.
            const size_t headerSize = Le16(bytes, at);
            m.crc16 = static_cast<uint16_t>(Le16(bytes, at + 21));
            ReadExtendedHeaders(bytes, at + 26, Le16(bytes, at + 24), m.name);
            data = at + headerSize;
        } else {
            throw std::runtime_error("LHA header level " + std::to_string(m.level) +
                                     " not handled");
        }
        // The member's stored bytes must lie wholly within the archive.
        if (data + packed > bytes.size()) throw std::runtime_error("LHA member data cut short");
        m.stream.assign(bytes.begin() + data, bytes.begin() + data + packed);
        at = data + packed;
        members.push_back(std::move(m));
    }
    return members;
}

// Works bit by bit from 0, so empty input gives 0.
uint16_t LhaCrc16(std::span<const uint8_t> data) {
    uint16_t crc = 0;
    for (uint8_t byte : data) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return crc;
}

std::vector<uint8_t> MakeLhaArchive(int level, const std::string& name,
                                    std::span<const uint8_t> original,
                                    std::span<const uint8_t> stream, const std::string& method) {
    if (level != 0 && level != 1) throw std::invalid_argument("only levels 0 and 1 are written");
    if (method.size() != 5 || name.size() > 200) throw std::invalid_argument("bad method or name");
    // The two placeholders are the size byte and the checksum byte.
    std::vector<uint8_t> header = {0, 0};  // size and checksum, filled in below
    header.insert(header.end(), method.begin(), method.end());
    // The packed size is the stream alone, since neither level writes extended records.
    PutLe(header, static_cast<uint32_t>(stream.size()), 4);  // no extended headers
    PutLe(header, static_cast<uint32_t>(original.size()), 4);
    PutLe(header, (((2020 - 1980) << 9 | 1 << 5 | 1) << 16) | (12 << 11), 4);  // 2020-01-01 12:00
    header.push_back(0x20);                                                    // archive attribute
    header.push_back(static_cast<uint8_t>(level));
    header.push_back(static_cast<uint8_t>(name.size()));
    header.insert(header.end(), name.begin(), name.end());
    PutLe(header, LhaCrc16(original), 2);
    if (level == 1) {
        header.push_back('U');  // the system that wrote it
        PutLe(header, 0, 2);    // no extended header
    }
    // A level 0 header with a 5-byte name is 29 bytes long, so the size byte is 27 and the parser
    // reads 27 + 2 = 29 again.
    header[0] = static_cast<uint8_t>(header.size() - 2);
    uint8_t sum = 0;
    // Checksum: the sum modulo 256 of every header byte after the first two.
    for (size_t i = 2; i < header.size(); ++i) sum = static_cast<uint8_t>(sum + header[i]);
    header[1] = sum;
    header.insert(header.end(), stream.begin(), stream.end());
    header.push_back(0);  // end of the archive
    return header;
}

// Gives -1 on Windows, when the pipe cannot be opened, or when the command does not exit normally,
// for example when a signal ends it. Standard error is merged into the output through 2>&1.
int RunCommand(const std::string& command, std::string* output) {
#ifdef _WIN32
    // The independent tools are Linux programs: not here.
    (void)command;
    (void)output;
    return -1;
#else
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return -1;
    std::array<char, 4096> buffer;
    size_t n;
    // The output is read to the end even when it is not kept.
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        if (output != nullptr) output->append(buffer.data(), n);
    const int status = ::pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

// The shell's command -v gives status 0 only when the program is found; its output is discarded.
bool HaveTool(const std::string& program) {
    return RunCommand("command -v " + program + " >/dev/null") == 0;
}

}  // namespace keva

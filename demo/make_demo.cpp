// Builds the demo installer: a copy of the pre-setup program with a payload
// of ten English texts, an archive holding the demo setup program and a few
// of the files a real installation carries, and a data file.
//
//   make_demo PRESETUP SETUP_PROGRAM OUTPUT [--corrupt-archive] [--no-setup-program]
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "packer/archive_writer.h"
#include "packer/payload_appender.h"
#include "platform/exceptions.h"

namespace keva {

namespace {

// A missing or unreadable file throws; a readable empty file yields empty bytes.
Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Exception("Cannot read " + path);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) throw Exception("Cannot write " + path);
    out.close();
    using std::filesystem::perms;
    // Adds execute permission for owner, group and others to whatever is already set, so the
    // written installer can be run directly.
    std::filesystem::permissions(path, perms::owner_exec | perms::group_exec | perms::others_exec,
                                 std::filesystem::perm_options::add);
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Bytes that do not compress, from a fixed seed (xorshift).
Bytes Noise(size_t size, uint32_t seed) {
    // Xorshift with shifts 13, 17 and 5; each output byte is the low 8 bits of the state after one
    // step, so a given seed always yields the same bytes.
    Bytes bytes(size);
    for (uint8_t& byte : bytes) {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        byte = static_cast<uint8_t>(seed);
    }
    return bytes;
}

// A 16 x 16 picture in 24-bit colour: a navy square on white.
Bytes Bitmap() {
    // 16 x 16 x 3 = 768 pixel bytes; each row is 48 bytes, already a multiple of 4, so no row
    // padding is needed.
    constexpr int kSide = 16;
    constexpr uint32_t kPixelBytes = kSide * kSide * 3;
    Bytes bmp;
    const auto put = [&bmp](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) bmp.push_back(static_cast<uint8_t>(value >> (8 * i)));
    };
    bmp.push_back('B');
    bmp.push_back('M');
    // File size 54 + 768 = 822: a 14-byte file header plus a 40-byte info header precede the
    // pixels, hence the pixel offset 54.
    put(54 + kPixelBytes, 4);
    put(0, 4);
    put(54, 4);
    put(40, 4);
    // Positive height stores rows bottom-up; then 1 plane, 24 bits per pixel, no compression, 2835
    // pixels per metre, and no palette.
    put(kSide, 4);
    put(kSide, 4);
    put(1, 2);
    put(24, 2);
    put(0, 4);
    put(kPixelBytes, 4);
    put(2835, 4);
    put(2835, 4);
    put(0, 4);
    put(0, 4);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            // The square covers x and y from 4 to 11, an 8 x 8 block centred in the picture.
            const bool inside = x >= 4 && x < 12 && y >= 4 && y < 12;
            put(inside ? 0x800000 : 0xFFFFFF, 3);  // blue, green, red
        }
    return bmp;
}

// Packs a DOS date and time with seconds zero. For 2024-05-01 12:00: date = (44 << 9) | (5 << 5) |
// 1 = 0x58A1, time = 12 << 11 = 0x6000, result 0x58A16000.
constexpr uint32_t DosDateTime(int year, int month, int day, int hour, int minute) {
    const uint32_t date = ((year - 1980) << 9) | (month << 5) | day;
    const uint32_t time = (hour << 11) | (minute << 5);
    return (date << 16) | time;
}

ConfigTexts DemoTexts() {
    ConfigTexts texts;
    texts[0] = "&Cancel";
    texts[1] =
        "Welcome to the Demo Suite installer. Press OK to unpack the setup program, "
        "or Cancel to leave.";
    texts[2] = "This system cannot run the 16-bit setup program. The 32-bit one will be tried.";
    texts[3] = "(not used)";
    texts[4] =
        "The installation files could not be unpacked. Please download the installer "
        "again.";
    texts[5] = "Preparing the setup program, please wait...";
    texts[6] = "The setup program could not be started. Error ";
    texts[7] = "Demo Suite Setup";
    return texts;  // 9 and 10, the sizes, are filled in by AppendPayload
}

// Three positional arguments come first; options follow in any order, and an unknown one exits
// with 2 before any file is read.
int Run(const std::vector<std::string>& args) {
    if (args.size() < 3) {
        std::fputs(
            "usage: make_demo PRESETUP SETUP_PROGRAM OUTPUT [--corrupt-archive] "
            "[--no-setup-program]\n",
            stderr);
        return 2;
    }
    bool corrupt = false;
    bool withSetup = true;
    for (size_t i = 3; i < args.size(); ++i) {
        if (args[i] == "--corrupt-archive") {
            corrupt = true;
        } else if (args[i] == "--no-setup-program") {
            withSetup = false;
        } else {
            std::fprintf(stderr, "make_demo: unknown option %s\n", args[i].c_str());
            return 2;
        }
    }
    const Bytes setup = ReadFile(args[1]);
    const uint32_t when = DosDateTime(2024, 5, 1, 12, 0);
    std::vector<PackEntry> entries;
    if (withSetup) {
        // The same setup bytes are stored under both names.
        entries.push_back({.name = "kiv_s32.exe", .data = setup, .dateTime = when});
        entries.push_back({.name = "kiv_s16.exe", .data = setup, .dateTime = when});
    }
    entries.push_back({.name = "setup.inf",
                       .data = Text("[Setup]\r\nProduct=Demo Suite\r\nVersion=1.0\r\n"),
                       .dateTime = when});
    entries.push_back({.name = "kiv.txt",
                       .data = Text("Demo Suite\r\n\r\nThis file came out of the archive "
                                    "together with the setup program.\r\n"),
                       .dateTime = when});
    // Only the bitmap names its method explicitly; the other entries take PackEntry's default.
    entries.push_back({.name = "kiv0.bmp", .data = Bitmap(), .method = mcLH5, .dateTime = when});
    // A larger file, so that the expansion moves the bar step by step.
    entries.push_back({.name = "kiv.avi", .data = Noise(160000, 2024), .dateTime = when});
    Bytes archive = WriteArchive(entries);
    // Flips bits of one byte in the middle of the finished archive; XOR with 0x5A always changes
    // the byte.
    if (corrupt) archive[archive.size() / 2] ^= 0x5A;

    // The data file uses a different seed from kiv.avi, so the two noise blocks differ.
    const Bytes program =
        AppendPayload(ReadFile(args[0]), DemoTexts(), archive, Noise(600000, 1980));
    WriteFile(args[2], program);
    std::printf("make_demo: %s: %zu bytes (archive %zu, data file 600000)\n", args[2].c_str(),
                program.size(), archive.size());
    return 0;
}

}  // namespace

}  // namespace keva

int main(int argc, char** argv) {
    try {
        // Dropping argv[0] makes args[0] the pre-setup path.
        return keva::Run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make_demo: %s\n", error.what());
        return 1;
    }
}

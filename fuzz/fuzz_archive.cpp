// Whole archives through TSqueezer::ExpandArchiveStream into a throw-away
// directory. The first byte chooses the component's settings:
//   bits 0-1  Key: 0, 0x2468ACE1, -1 or 0x100
//   bit 2     MakeDirectories         bit 3  ExceptionOnFileError
//   bit 4     OnRecognize accepts any method ID
//   bit 5     OnExpand copies the stored bytes (custom entries)
//   bit 6     the progress handler aborts the input at its second event
//   bit 7     a file list selects a few names
// The rest is the archive. Only the documented exceptions are caught: any
// other escapes and the fuzzer reports it.
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/component.h"
#include "archive/errors.h"
#include "tests/support/archive_scan.h"

namespace keva {

namespace {

namespace fs = std::filesystem;

// A directory of its own for the whole fuzzing session, removed at exit.
class ScratchDirectory {
public:
    ScratchDirectory() {
        const fs::path base =
            fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        std::string pattern = (base / "keva-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) abort();
        path_ = pattern;
    }
    ~ScratchDirectory() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

const fs::path& Scratch() {
    static const ScratchDirectory scratch;
    return scratch.Path();
}

void EmptyScratch() {
    for (const auto& entry : fs::directory_iterator(Scratch())) fs::remove_all(entry.path());
}

void Expand(uint8_t options, const std::vector<uint8_t>& archive) {
    static constexpr std::array<int32_t, 4> Keys = {0, 0x2468ACE1, -1, 0x100};
    TSqueezer c;
    c.SetTargetPath(Scratch().string());
    c.Key = Keys[options & 3];
    c.MakeDirectories = options & 4;
    c.ExceptionOnFileError = options & 8;
    if (options & 16)
        c.OnRecognize = [](const std::string&, bool& recognized) { recognized = true; };
    if (options & 32)
        c.OnExpand = [](TStream& dest, TStream& source, int32_t Sourcesize, int32_t,
                        const std::string&, int32_t& checksum) {
            // In blocks: a damaged Sourcesize must not become one huge allocation.
            std::vector<uint8_t> block(65536);
            uint32_t sum = 0;
            for (int32_t left = Sourcesize; left > 0;) {
                const int32_t n = source.Read(block.data(), std::min<int32_t>(left, 65536));
                if (n <= 0) throw EReadError("Stream read error");
                dest.WriteBuffer(block.data(), n);
                for (int32_t i = 0; i < n; ++i) sum += block[i];
                left -= n;
            }
            checksum = static_cast<int32_t>(sum);
        };
    int events = 0;
    if (options & 64)
        c.OnShowProgress = [&events](int32_t& percent) {
            if (++events == 2) percent = -1;
        };
    // Damaged names must stay inside the scratch directory.
    c.OnCheckFile = [&c](std::string& path, TCProcessMode) {
        const std::string& target = c.TargetPath();
        if (!path.starts_with(target) || path.find("..") != std::string::npos ||
            path.find_first_of("/:", target.size()) != std::string::npos)
            path = target + "redirected";
    };
    TStrings list = {"A.TXT", "sub\\b.bin", "c.txt", "D.BIN"};

    TMemoryStream stream(archive);
    try {
        c.ExpandArchiveStream(stream, (options & 128) ? &list : nullptr);
    } catch (const EInvalidHeader&) {
    } catch (const EInvalidHeaderArchiveType&) {
    } catch (const EUnrecognizedCompressionMethod&) {
    } catch (const EInsufficientDiskSpace&) {
    } catch (const EBadChecksum&) {
    } catch (const EInvalidKey&) {
    } catch (const ELZHBadDecodeTable&) {
    } catch (const EUnableToCompress&) {
    } catch (const EStreamError&) {  // the platform's read, write, open and create errors
    } catch (const EInOutError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::vector<uint8_t> archive(data + 1, data + size);
    // A coded entry writes what its header announces whatever its data holds:
    // a big announced size only costs time, so such inputs are not run.
    if (LargestAnnouncedSize(archive) > (1 << 20)) return 0;
    Expand(data[0], archive);
    EmptyScratch();
    return 0;
}

}  // namespace keva

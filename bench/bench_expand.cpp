// Whole-archive expansion speed: TSqueezer::ExpandArchiveStream from memory
// into files on a memory file system, per method, on a mixed corpus of about
// 9 MB (text, binary-like tables, runs, noise). Reports MB/s of output.
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKEVA_BENCH=ON
//   ninja -C build/bench keva_bench && build/bench/bench/keva_bench --benchmark_filter=Expand
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "archive/coder_io.h"
#include "archive/component.h"
#include "archive/decoders/rle.h"
#include "packer/archive_writer.h"

namespace keva {

namespace {

namespace fs = std::filesystem;

// The corpus as files: what an installer carries, roughly.
std::vector<PackEntry> Corpus() {
    std::mt19937 random(2024);
    std::vector<PackEntry> files;
    auto add = [&](const std::string& name, Bytes data) {
        files.push_back({.name = name, .data = std::move(data)});
    };
    // Text: words drawn from a small vocabulary, in lines.
    const std::vector<std::string> words = {
        "setup", "the",  "install", "file", "program", "windows", "directory", "copy",  "of",
        "and",   "to",   "system",  "user", "version", "a",       "license",   "data",  "read",
        "this",  "with", "for",     "is",   "not",     "please",  "disk",      "press", "continue"};
    for (int part = 0; part < 3; ++part) {
        Bytes text;
        while (text.size() < 1'200'000) {
            const std::string& word = words[random() % words.size()];
            text.insert(text.end(), word.begin(), word.end());
            text.push_back(random() % 11 == 0 ? '\n' : ' ');
        }
        add("text" + std::to_string(part) + ".txt", std::move(text));
    }
    // Binary-like: records of small integers, addresses and zero padding.
    for (int part = 0; part < 2; ++part) {
        Bytes binary;
        for (uint32_t i = 0; binary.size() < 1'500'000; ++i) {
            const uint32_t fields[4] = {0x00401000 + i * 16, i % 300,
                                        static_cast<uint32_t>(random() % 65536), 0};
            for (const uint32_t field : fields)
                for (int b = 0; b < 4; ++b)
                    binary.push_back(static_cast<uint8_t>(field >> (8 * b)));
        }
        add("code" + std::to_string(part) + ".dll", std::move(binary));
    }
    // Runs: a bitmap of flat areas with short noisy edges.
    Bytes bitmap;
    while (bitmap.size() < 1'500'000) {
        const uint8_t colour = static_cast<uint8_t>(random());
        bitmap.insert(bitmap.end(), 20 + random() % 400, colour);
        for (int i = 0; i < 4; ++i) bitmap.push_back(static_cast<uint8_t>(random()));
    }
    add("picture.bmp", std::move(bitmap));
    // Noise: already compressed data.
    Bytes noise(800'000);
    for (uint8_t& b : noise) b = static_cast<uint8_t>(random());
    add("packed.zip", std::move(noise));
    return files;
}

const std::vector<PackEntry>& Files() {
    static const std::vector<PackEntry> files = Corpus();
    return files;
}

int64_t CorpusSize() {
    int64_t size = 0;
    for (const PackEntry& file : Files()) size += static_cast<int64_t>(file.data.size());
    return size;
}

// A target directory on a memory file system, so the disk does not decide.
class Target {
public:
    Target() {
        const fs::path base =
            fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        std::string pattern = (base / "keva-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        path_ = pattern;
    }
    ~Target() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    std::string Dos() const { return path_.string(); }

private:
    fs::path path_;
};

void BM_ExpandArchive(benchmark::State& state, uint8_t method) {
    std::vector<PackEntry> files = Files();
    for (PackEntry& file : files) file.method = method;
    TMemoryStream archive(WriteArchive(files));
    Target target;
    TSqueezer c;
    c.SetTargetPath(target.Dos());
    for (auto _ : state) {
        archive.SetPosition(0);
        c.ExpandArchiveStream(archive, nullptr);
    }
    state.SetBytesProcessed(state.iterations() * CorpusSize());
    state.counters["stored_ratio"] =
        static_cast<double>(archive.Bytes().size()) / static_cast<double>(CorpusSize());
}
BENCHMARK_CAPTURE(BM_ExpandArchive, NON, mcStored)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExpandArchive, RLE, mcRLE)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExpandArchive, LZH, mcLZH)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExpandArchive, LH5, mcLH5)->Unit(benchmark::kMillisecond);

// The coder run and the RLE expander alone, into memory: the per-byte path.
void BM_ExpandRLEInMemory(benchmark::State& state) {
    Bytes all;
    for (const PackEntry& file : Files()) all.insert(all.end(), file.data.begin(), file.data.end());
    const Bytes stored = EncodeRLE(all);
    TMemoryStream source(stored);
    TMemoryStream sink;
    sink.Bytes().reserve(all.size());
    for (auto _ : state) {
        source.SetPosition(0);
        sink.SetPosition(0);
        CoderRun run(source, sink, static_cast<int32_t>(stored.size()), 0, false, nullptr);
        ExpandRLE(run);
        benchmark::DoNotOptimize(run.EndCoderRun());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(all.size()));
}
BENCHMARK(BM_ExpandRLEInMemory)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace keva

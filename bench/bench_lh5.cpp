// LH5 speed: expansion (MB/s of output) of a foreign stream and of our own
// over text and compiled code, and encoding with the ratio reached.
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKEVA_BENCH=ON
//   ninja -C build/bench keva_bench && build/bench/bench/keva_bench --benchmark_filter=LH5
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "archive/coder_io.h"
#include "archive/decoders/lh5.h"
#include "packer/encoders.h"
#include "platform/stream.h"

namespace {

namespace fs = std::filesystem;

const fs::path SourceRoot = fs::path(__FILE__).parent_path().parent_path();

Bytes ReadWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Every .cpp and .h of the project, in path order.
Bytes ProjectSources() {
    std::vector<fs::path> paths;
    for (const char* folder : {"archive", "packer", "platform", "presetup", "tools", "tests",
                               "bench", "fuzz"}) {
        if (!fs::is_directory(SourceRoot / folder)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(SourceRoot / folder)) {
            const fs::path& p = entry.path();
            if (p.extension() == ".cpp" || p.extension() == ".h") paths.push_back(p);
        }
    }
    std::sort(paths.begin(), paths.end());
    Bytes all;
    for (const fs::path& p : paths) {
        const Bytes file = ReadWhole(p);
        all.insert(all.end(), file.begin(), file.end());
    }
    return all;
}

// Compiled code: this benchmark program, up to 4 MB.
Bytes CompiledCode() {
    Bytes code = ReadWhole("/proc/self/exe");
    code.resize(std::min<size_t>(code.size(), 4 << 20));
    return code;
}

fs::path TestData() {
    const char* fromEnvironment = std::getenv("KEVA_TESTDATA");
    return fromEnvironment != nullptr ? fs::path(fromEnvironment)
                                      : SourceRoot / ".." / "shared" / "testdata";
}

// Reads from memory and writes into a stream that keeps only a count, so
// the expansion itself is measured.
class CountingStream : public TStream {
public:
    int32_t Read(void*, int32_t) override { return 0; }
    int32_t Write(const void*, int32_t count) override {
        written += count;
        return count;
    }
    int32_t Seek(int32_t, SeekOrigin) override { return 0; }
    int64_t written = 0;
};

void Expand(benchmark::State& state, const Bytes& stored, int32_t size) {
    for (auto _ : state) {
        TMemoryStream source(stored);
        CountingStream destination;
        CoderRun run(source, destination, static_cast<int32_t>(stored.size()), 0, false, nullptr);
        ExpandLH5(run, size);
        benchmark::DoNotOptimize(run.EndCoderRun());
    }
    state.SetBytesProcessed(int64_t{state.iterations()} * size);
}

void BM_LH5ExpandOwnText(benchmark::State& state) {
    const Bytes text = ProjectSources();
    Expand(state, EncodeLH5(text), static_cast<int32_t>(text.size()));
}
BENCHMARK(BM_LH5ExpandOwnText)->Unit(benchmark::kMillisecond);

void BM_LH5ExpandOwnBinary(benchmark::State& state) {
    const Bytes code = CompiledCode();
    Expand(state, EncodeLH5(code), static_cast<int32_t>(code.size()));
}
BENCHMARK(BM_LH5ExpandOwnBinary)->Unit(benchmark::kMillisecond);

// 1.2 MB of text written by another archiver.
void BM_LH5ExpandForeignStream(benchmark::State& state) {
    const Bytes stored = ReadWhole(TestData() / "lh5" / "h_lha213_lh5_long__m0.raw");
    if (stored.empty()) {
        state.SkipWithError("shared test data absent");
        return;
    }
    Expand(state, stored, 1241658);
}
BENCHMARK(BM_LH5ExpandForeignStream)->Unit(benchmark::kMillisecond);

void BM_LH5Encode(benchmark::State& state, Bytes (*input)()) {
    const Bytes data = input();
    size_t storedSize = 0;
    for (auto _ : state) {
        const Bytes stored = EncodeLH5(data);
        storedSize = stored.size();
        benchmark::DoNotOptimize(stored.data());
    }
    state.SetBytesProcessed(int64_t{state.iterations()} * static_cast<int64_t>(data.size()));
    state.counters["input_bytes"] = static_cast<double>(data.size());
    state.counters["ratio"] = static_cast<double>(storedSize) / static_cast<double>(data.size());
}
BENCHMARK_CAPTURE(BM_LH5Encode, Text, ProjectSources)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LH5Encode, Binary, CompiledCode)->Unit(benchmark::kMillisecond);

}  // namespace

// LZH speed: expansion of a foreign stream and of our own, encoding of the
// project's sources (with the ratio reached as a counter).
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKEVA_BENCH=ON
//   ninja -C build/bench keva_bench && build/bench/bench/keva_bench --benchmark_filter=LZH
#include <benchmark/benchmark.h>

#include <filesystem>

#include "archive/coder_io.h"
#include "archive/decoders/lzh.h"
#include "corpus.h"
#include "packer/encoders.h"
#include "platform/stream.h"

namespace keva {

namespace {

namespace fs = std::filesystem;

void Expand(benchmark::State& state, const Bytes& stored, int32_t size) {
    for (auto _ : state) {
        TMemoryStream source(stored);
        TMemoryStream destination;
        destination.Bytes().reserve(size + 64);
        CoderRun run(source, destination, static_cast<int32_t>(stored.size()), 0, false, nullptr);
        ExpandLZH(run, size);
        benchmark::DoNotOptimize(run.EndCoderRun());
    }
    state.SetBytesProcessed(int64_t{state.iterations()} * size);
}

void BM_LZHExpandOwnStream(benchmark::State& state) {
    const Bytes text = ProjectSources();
    Expand(state, EncodeLZH(text), static_cast<int32_t>(text.size()));
}
BENCHMARK(BM_LZHExpandOwnStream)->Unit(benchmark::kMillisecond);

// 1.2 MB of text written by another archiver.
void BM_LZHExpandForeignStream(benchmark::State& state) {
    const fs::path folder = TestData() / "lh1";
    const Bytes stored = ReadWhole(folder / "h_lharc113_long__m0.raw");
    if (stored.empty()) {
        state.SkipWithError("shared test data absent");
        return;
    }
    Expand(state, stored, 1241658);
}
BENCHMARK(BM_LZHExpandForeignStream)->Unit(benchmark::kMillisecond);

void BM_LZHEncodeSources(benchmark::State& state) {
    const Bytes text = ProjectSources();
    size_t storedSize = 0;
    for (auto _ : state) {
        const Bytes stored = EncodeLZH(text);
        storedSize = stored.size();
        benchmark::DoNotOptimize(stored.data());
    }
    state.SetBytesProcessed(int64_t{state.iterations()} * static_cast<int64_t>(text.size()));
    state.counters["input_bytes"] = static_cast<double>(text.size());
    state.counters["ratio"] = static_cast<double>(storedSize) / static_cast<double>(text.size());
}
BENCHMARK(BM_LZHEncodeSources)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace keva

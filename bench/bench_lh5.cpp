// LH5 speed: expansion (MB/s of output) of a foreign stream and of our own
// over text and compiled code, and encoding with the ratio reached.
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKEVA_BENCH=ON
//   ninja -C build/bench keva_bench && build/bench/bench/keva_bench --benchmark_filter=LH5
#include <benchmark/benchmark.h>

#include <filesystem>

#include "archive/coder_io.h"
#include "archive/decoders/lh5.h"
#include "corpus.h"
#include "packer/encoders.h"
#include "platform/stream.h"

namespace keva {

namespace {

void Expand(benchmark::State& state, const Bytes& stored, int32_t size) {
    for (auto _ : state) {
        TMemoryStream source(stored);
        TNullStream destination;  // the expansion itself is measured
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

}  // namespace keva

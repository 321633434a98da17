/*
 * Measures throughput of the LZSS codec in both directions and of the descrambler, with zlib's
 * inflate timed beside them. The benchmarks draw on one shared buffer, and packing for the two
 * decompression runs happens before their timed loops. Byte rates count unpacked bytes, so the
 * figures compare directly.
 */
#include <benchmark/benchmark.h>
#include <zlib.h>

#include "bench_data.h"
#include "core/files/codec.h"

namespace {

const std::vector<uint8_t>& input() {
    // Built on the first call, which each benchmark makes before its timed loop, so generating the
    // data is never timed.
    static const std::vector<uint8_t> data = mixedContent(4u << 20, 1);
    return data;
}

void BM_LzssDecompress(benchmark::State& state) {
    const auto& data = input();
    std::vector<uint8_t> packed = lzssCompress(data);
    std::vector<uint8_t> out(data.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(lzssDecompress(packed, out));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
    // Packed size over unpacked size, so lower means tighter: 1 MiB from 4 MiB gives 0.25.
    state.counters["ratio"] = static_cast<double>(packed.size()) / data.size();
}
BENCHMARK(BM_LzssDecompress)->Unit(benchmark::kMillisecond);

// The reference: zlib's inflate (level 6) of the same input, in the same run.
void BM_ZlibInflate(benchmark::State& state) {
    const auto& data = input();
    // Starts as the worst-case capacity; compress2 overwrites it with the real packed length,
    // which uncompress and the ratio need, while the vector keeps the larger size.
    uLongf packedSize = compressBound(static_cast<uLong>(data.size()));
    std::vector<uint8_t> packed(packedSize);
    if (compress2(packed.data(), &packedSize, data.data(), static_cast<uLong>(data.size()), 6) !=
        Z_OK) {
        state.SkipWithError("zlib did not pack the input");
        return;
    }
    std::vector<uint8_t> out(data.size());
    for (auto _ : state) {
        // Set again each pass because uncompress reads it as the capacity and overwrites it with
        // the length produced.
        uLongf outSize = static_cast<uLongf>(out.size());
        benchmark::DoNotOptimize(uncompress(out.data(), &outSize, packed.data(), packedSize));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
    state.counters["ratio"] = static_cast<double>(packedSize) / data.size();
}
BENCHMARK(BM_ZlibInflate)->Unit(benchmark::kMillisecond);

void BM_LzssCompress(benchmark::State& state) {
    const auto& data = input();
    for (auto _ : state) {
        benchmark::DoNotOptimize(lzssCompress(data));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_LzssCompress)->Unit(benchmark::kMillisecond);

void BM_Descramble(benchmark::State& state) {
    // A copy, not a reference, so that the shared input stays unchanged for the other benchmarks;
    // the passes all reuse this one buffer without restoring it.
    std::vector<uint8_t> data = input();
    for (auto _ : state) {
        descrambleData(data, 0x1D, 0x9B, 0x1000, 0xFFFFFFFF);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_Descramble)->Unit(benchmark::kMillisecond);

} // namespace

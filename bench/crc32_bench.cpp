// Throughput of the table-driven CRC-32 over buffers of a chunk's size and of an image's size.
#include "formats/crc32.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

void BM_Crc32(benchmark::State& state) {
  std::vector<uint8_t> data(static_cast<size_t>(state.range(0)));
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 131u + 7u);
  for (auto _ : state) {
    benchmark::DoNotOptimize(Crc32(data.data(), data.size()));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

BENCHMARK(BM_Crc32)->Arg(251)->Arg(4096)->Arg(1 << 20);

}  // namespace

BENCHMARK_MAIN();

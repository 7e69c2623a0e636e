// The download sequence's own cost per chunk, without a line: a 1 MiB firmware written in 240-byte
// chunks (with the CRC check per block, and with a read-back verify) into the chip model behind
// an in-process connector. On a real line each chunk also waits for 255 bytes to cross it, so
// this cost is what the sequence adds to the stop-and-wait bound.
#include <benchmark/benchmark.h>

#include <string>

#include "../tests/unit/chip_model_connector.h"
#include "ferrowind/engine/chip_downloader.h"
#include "ferrowind/sequence/download_sequence.h"

namespace {

constexpr uint32_t kFirmwareBytes = 1u << 20;
constexpr uint32_t kChunkBytes = 240;
constexpr uint32_t kBaseAddress = 0x00100000;

CDownloadJob FirmwareJob(const char* pszWriteVerifyMode) {
  std::vector<uint8_t> data(kFirmwareBytes);
  uint32_t nState = 1;
  for (uint8_t& nByte : data) {
    nState = nState * 1103515245u + 12345u;
    nByte = static_cast<uint8_t>(nState >> 16);
  }
  CMemoryBlockCollection image(kFirmwareTag, kFirmwareDescription, "bench.hex");
  image.AddBlock(MemoryBlock(data.data(), data.size(), kBaseAddress));
  CDownloadJob job{CDownloadSourceSet{}};
  job.sources.parameterSets.emplace_back("bench");
  job.sources.parameterSets.front().SetParameter("DLMaxWriteSize", std::to_string(kChunkBytes), true);
  job.sources.parameterSets.front().SetParameter("DLWriteVerifyMode", pszWriteVerifyMode, true);
  job.bSondrelCompatible = true;
  job.bDownloadMinidriver = false;
  job.nCheckCrc = kTriStateOn;
  job.AddImage(std::move(image));
  return job;
}

void RunSequence(benchmark::State& state, const char* pszWriteVerifyMode, int64_t nChunksPerRun) {
  const CDownloadJob job = FirmwareJob(pszWriteVerifyMode);
  for (auto _ : state) {
    CChipModelConnector chip;
    CChipDownloader downloader(job, &chip);
    // The images are in the job already; the preparation from files is not what is measured.
    downloader.SetState(kStateInitialized);
    if (!RunDownloadSequence(downloader)) state.SkipWithError(downloader.GetLastError().c_str());
  }
  state.SetItemsProcessed(state.iterations() * nChunksPerRun);
  state.SetBytesProcessed(state.iterations() * int64_t{kFirmwareBytes});
}

constexpr int64_t kChunks = (kFirmwareBytes + kChunkBytes - 1) / kChunkBytes;

void BM_WriteWithCrc(benchmark::State& state) { RunSequence(state, "Write", kChunks); }
void BM_WriteWithCrcAndReadBack(benchmark::State& state) { RunSequence(state, "Write Verify", 2 * kChunks); }

BENCHMARK(BM_WriteWithCrc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteWithCrcAndReadBack)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// Cost of the virtual chip itself, without any pty: a firmware image written in Write RAM chunks
// (the common download shape, which must stay linear in the image size) and Verify CRC over it.
#include <benchmark/benchmark.h>

#include <vector>

#include "chipsim/chip_model.h"

namespace {

constexpr size_t kChunkBytes = 32;  // the loader's default chunk size
constexpr uint32_t kBaseAddress = 0x00200000;

// Builds one Write RAM packet: the indicator 0x01, opcode bytes 0x4C 0xFC, and a length byte of 36
// that covers the 4 address bytes plus 32 data bytes. The address follows, then the data, all
// filled with 0x5A.
std::vector<uint8_t> WriteRamCommand(uint32_t nAddress) {
  std::vector<uint8_t> arCommand = {0x01, 0x4C, 0xFC, kChunkBytes + 4};
  for (int i = 0; i < 4; ++i) {
    // The address goes least significant byte first, so 0x00200020 is sent as 0x20 0x00 0x20 0x00.
    arCommand.push_back(static_cast<uint8_t>(nAddress >> (8 * i)));
  }
  arCommand.resize(arCommand.size() + kChunkBytes, 0x5A);
  return arCommand;
}

void WriteImage(CChipModel& chip, size_t nImageBytes) {
  // When nImageBytes is not a multiple of 32, the final chunk is still a full 32 bytes and reaches
  // past the image's end.
  for (size_t nOffset = 0; nOffset < nImageBytes; nOffset += kChunkBytes) {
    const std::vector<uint8_t> arCommand = WriteRamCommand(kBaseAddress + uint32_t(nOffset));
    chip.Receive(arCommand.data(), arCommand.size());
  }
}

void BM_WriteImageInChunks(benchmark::State& state) {
  const size_t nImageBytes = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    size_t nReplies = 0;
    // A new chip is built in each iteration, so every run writes into fresh memory. The callback
    // only counts emissions.
    CChipModel chip({}, [&nReplies](const ChipEmission&) { ++nReplies; });
    WriteImage(chip, nImageBytes);
    benchmark::DoNotOptimize(nReplies);
  }
  // Throughput counts image bytes only, not packet headers.
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_VerifyCrc(benchmark::State& state) {
  const size_t nImageBytes = static_cast<size_t>(state.range(0));
  std::vector<uint8_t> arReply;
  // The image is written once, before the timed loop, so only the CRC command is measured. The
  // callback keeps the last reply.
  CChipModel chip({}, [&arReply](const ChipEmission& emission) { arReply = emission.arBytes; });
  WriteImage(chip, nImageBytes);
  // The length byte is 8: the start address, then the byte count, both least significant byte
  // first.
  std::vector<uint8_t> arVerify = {0x01, 0xCC, 0xFC, 0x08};
  for (uint32_t nValue : {kBaseAddress, uint32_t(nImageBytes)}) {
    for (int i = 0; i < 4; ++i) {
      arVerify.push_back(static_cast<uint8_t>(nValue >> (8 * i)));
    }
  }
  for (auto _ : state) {
    chip.Receive(arVerify.data(), arVerify.size());
    benchmark::DoNotOptimize(arReply.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

// At 64 KiB and 1 MiB, equal bytes per second show the linear cost.
BENCHMARK(BM_WriteImageInChunks)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VerifyCrc)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

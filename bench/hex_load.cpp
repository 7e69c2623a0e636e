// Loads one Intel hex file through CMemoryBlockCollection::LoadIntelHex and reports the time it
// took, the bytes loaded and the process's peak resident memory. Exit status 1 on any error.
// Usage: hex_load file.hex
#include <sys/resource.h>

#include <chrono>
#include <cstdio>

#include "formats/memory_block_collection.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "Usage: hex_load file.hex\n");
    return 2;
  }
  CMemoryBlockCollection image("IMAGE", "Benchmark image", argv[1]);
  const auto start = std::chrono::steady_clock::now();
  const std::string strError = image.LoadIntelHex(argv[1]);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  if (!strError.empty()) {
    std::fprintf(stderr, "hex_load: %s\n", strError.c_str());
    return 1;
  }
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("seconds %.3f\nbytes %llu\nblocks %zu\npeak_rss_kib %ld\n", elapsed.count(),
              static_cast<unsigned long long>(image.TotalSize()), image.BlockCount(), usage.ru_maxrss);
  return 0;
}

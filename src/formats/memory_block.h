// One run of bytes with the chip address of its first byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct MemoryBlock {
  std::vector<uint8_t> data;  // always an owned copy; copying a block copies its bytes
  uint32_t loadAddress = 0;   // chip address of data[0]
  uint32_t userValue = 0;     // carried and copied, read by no format operation
  std::string label;          // likewise

  MemoryBlock() = default;
  // A null pointer or a zero count gives an empty block.
  MemoryBlock(const uint8_t* pBytes, size_t nCount, uint32_t address = 0);

  uint32_t Size() const { return static_cast<uint32_t>(data.size()); }
  bool Empty() const { return data.empty(); }
  // Address just past the last byte, computed in 64 bits so a block ending at 4 GiB does not wrap.
  uint64_t EndAddress() const { return uint64_t{loadAddress} + data.size(); }
  // Appends bytes after the existing ones; appending nothing leaves the block as it is.
  void Append(const uint8_t* pBytes, size_t nCount);
};

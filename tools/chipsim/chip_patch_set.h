// What the chip keeps of a secure patch download: the secure-mode commands and every patch and
// signature record it took, in order, and how it answers (variant, reset notification faults).
// The handlers live in chip_patch_commands.h; this is the state and its dump lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class ChipPatchVariant { kB3, kB4 };

struct ChipPatchSettings {
  ChipPatchVariant eVariant = ChipPatchVariant::kB3;
  // B4: signature records (counted from 1) after which no reset notification comes; 0 = every.
  std::vector<uint32_t> arNoResetNotification;
};

// One record as the chip took it: its payload (type byte first), summarised.
struct ChipPatchRecord {
  uint8_t nType = 0;
  uint32_t nLength = 0;  // payload bytes, type byte included
  uint32_t nCrc = 0;     // CRC-32 of the payload
};

struct ChipPatchSet {
  static constexpr uint8_t kSignatureType = 0x06;

  ChipPatchSettings settings;
  std::vector<uint8_t> arSecureModes;  // the mode byte of every secure-mode command, in order
  std::vector<ChipPatchRecord> arRecords;
  uint32_t nSignatures = 0;
};

// The dump lines, each ended by "\n"; nothing when the chip saw no secure patch traffic:
//   SECUREMODE <mode>                                    one per secure-mode command, in order
//   PATCHRECORD <index from 1> <type, 2 hex> <length> <CRC-32, 8 hex>   one per record, in order
//   SIGNATURES <count>                                   after the records
std::string FormatPatchDump(const ChipPatchSet& patches);

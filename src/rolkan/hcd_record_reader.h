// Reads the records of an HCD patch file for the download: 3-byte header (opcode low byte
// 0x4C Write RAM or 0x4E Launch RAM, opcode high byte 0xFC, parameter length of at least 4),
// the 32-bit address (little-endian), then parameter length - 4 data bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/binary_file_reader.h"

// Room for the data of any record: a one-byte parameter length leaves at most 251.
constexpr size_t kHcdRecordBufferBytes = 256;

enum class HcdReadResult {
  kRecord,     // a record was read
  kEnd,        // the file ended (fewer than three bytes were left)
  kMalformed,  // the record is broken; its message has been printed
};

struct HcdRecord {
  uint32_t nAddress = 0;
  size_t nDataLength = 0;  // 0 for a Launch RAM record, whose data bytes are skipped
  bool bLaunch = false;
  uint8_t arData[kHcdRecordBufferBytes] = {};
};

// Reads the next record into record. Prints the message of a broken record.
HcdReadResult ReadHcdRecord(CBinaryFileReader& file, HcdRecord& record);

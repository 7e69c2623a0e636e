// Reads the records of an HCD patch file for the download: 3-byte header (opcode low byte
// 0x4C Write RAM or 0x4E Launch RAM, opcode high byte 0xFC, parameter length of at least 4),
// the 32-bit address (little-endian), then parameter length - 4 data bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "formats/binary_file_reader.h"

// Room for the data of any record: a one-byte parameter length leaves at most 251.
constexpr size_t kHcdRecordBufferBytes = 256;

enum class HcdReadResult {
  kRecord,     // a record was read
  kEnd,        // the file ended where a record would start
  kMalformed,  // the record is broken; its message has been printed
};

struct HcdRecord {
  uint64_t nNumber = 0;  // of the last record read into this one, counted from 1 (0: none yet)
  uint32_t nAddress = 0;
  size_t nDataLength = 0;  // 0 for a Launch RAM record, whose data bytes are skipped
  bool bLaunch = false;
  uint8_t arData[kHcdRecordBufferBytes] = {};
};

// Reads the next record into record; pass the same record for the whole file, as it counts the
// records. Prints the message of a broken record. A file that ends inside a record, even inside
// its three header bytes, is broken: a line naming the file and the record comes first.
HcdReadResult ReadHcdRecord(CBinaryFileReader& file, HcdRecord& record);

// Reads the whole file without sending anything: true when it opens, every record is whole and
// there is at least one. Otherwise prints why ("Failed to open HCD file <path>", the broken
// record's lines, or "HCD file <path> holds no record") and gives false.
bool CheckHcdFile(const std::string& strPath);

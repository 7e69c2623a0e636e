/*
 * Builds the dump text with snprintf into an 80-byte line buffer: the secure modes first, then the
 * records numbered from 1, then the signature count, which is written only when at least one
 * record was taken.
 */
#include "chipsim/chip_patch_set.h"

#include <cstdio>

std::string FormatPatchDump(const ChipPatchSet& patches) {
  std::string strDump;
  char szLine[80];
  for (uint8_t nMode : patches.arSecureModes) {
    std::snprintf(szLine, sizeof(szLine), "SECUREMODE %u\n", static_cast<unsigned>(nMode));
    strDump += szLine;
  }
  for (size_t i = 0; i < patches.arRecords.size(); ++i) {
    const ChipPatchRecord& record = patches.arRecords[i];
    std::snprintf(szLine, sizeof(szLine), "PATCHRECORD %zu %02X %u %08X\n", i + 1, static_cast<unsigned>(record.nType),
                  static_cast<unsigned>(record.nLength), static_cast<unsigned>(record.nCrc));
    strDump += szLine;
  }
  if (!patches.arRecords.empty()) {
    std::snprintf(szLine, sizeof(szLine), "SIGNATURES %u\n", static_cast<unsigned>(patches.nSignatures));
    strDump += szLine;
  }
  return strDump;
}

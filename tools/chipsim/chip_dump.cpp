/*
 * Builds the text dump written at exit: each memory region as its start address, its byte count
 * and its bytes in uppercase hex, then one line per Launch RAM address, then the patch download's
 * lines.
 */
#include "chipsim/chip_dump.h"

#include <cstdio>

std::string FormatMemoryDump(const ChipCore& core) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string strDump;
  char szLine[64];
  for (const auto& region : core.memory.Regions()) {
    std::snprintf(szLine, sizeof(szLine), "REGION 0x%08X %zu ", static_cast<unsigned>(region.first),
                  region.second.size());
    strDump += szLine;
    for (uint8_t nByte : region.second) {
      // High nibble first, so the byte 0x0A prints as "0A".
      strDump += kDigits[nByte >> 4];
      strDump += kDigits[nByte & 0x0F];
    }
    strDump += '\n';
  }
  for (uint32_t nAddress : core.arLaunches) {
    std::snprintf(szLine, sizeof(szLine), "LAUNCH 0x%08X\n", static_cast<unsigned>(nAddress));
    strDump += szLine;
  }
  strDump += FormatPatchDump(core.patches);
  return strDump;
}

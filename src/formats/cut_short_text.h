// The line that names where a file of records ends too early, shared by the patch file loaders.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// "<kind> file <path> is cut short inside record <n> (at offset 0x<hex>)"; records count from 1
// and the offset is where the cut record starts, as a hex dump of the file shows it.
inline std::string CutShortText(const char* pszKind, const std::string& strPath, uint64_t nRecordNumber,
                                uint64_t nRecordOffset) {
  char szWhere[96];
  std::snprintf(szWhere, sizeof szWhere, " is cut short inside record %llu (at offset 0x%llX)",
                static_cast<unsigned long long>(nRecordNumber), static_cast<unsigned long long>(nRecordOffset));
  return std::string(pszKind) + " file " + strPath + szWhere;
}

// A plain reference for the line checks: each field copied and read as hexadecimal digits only,
// with none of the validator's shortcuts. Shared by the validator's
// unit test and its fuzz target.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace hex_test {

inline bool ReferenceField(const std::string& strLine, size_t nPos, size_t nWidth, unsigned& nValue) {
  if (nPos >= strLine.size() || nWidth > strLine.size() - nPos) return false;
  const std::string strField = strLine.substr(nPos, nWidth);
  if (strField.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
  nValue = static_cast<unsigned>(std::stoul(strField, nullptr, 16));
  return true;
}

// The error text for a trimmed line without NUL bytes; empty when the line is valid.
inline std::string ReferenceIntelHexError(const std::string& strLine) {
  const std::string strPrefix = "ValidateIntelHexLine: ";
  if (strLine.size() <= 10) return strPrefix + "Line too short: " + strLine;
  if (strLine[0] != ':') return strPrefix + "Unexpected starting character: " + strLine;
  unsigned nCount = 0, nAddress = 0, nType = 0, nChecksum = 0, nValue = 0;
  if (!ReferenceField(strLine, 1, 2, nCount) || nCount > 255)
    return strPrefix + "Failed to parse #data bytes: " + strLine;
  if (!ReferenceField(strLine, 3, 4, nAddress)) return strPrefix + "Failed to parse loading address: " + strLine;
  if (!ReferenceField(strLine, 7, 2, nType)) return strPrefix + "Failed to parse record type: " + strLine;
  if (nType != 0 && nType != 1 && nType != 2 && nType != 4 && nType != 5) {
    return strPrefix + "Unrecognized record type: " + strLine;
  }
  unsigned nSum = nCount + (nAddress >> 8) + (nAddress & 0xFF) + nType;
  for (unsigned i = 0; i < nCount; ++i) {
    if (!ReferenceField(strLine, 9 + 2 * i, 2, nValue)) return strPrefix + "Failed to parse data value: " + strLine;
    nSum += nValue;
  }
  if (!ReferenceField(strLine, 9 + 2 * nCount, 2, nChecksum)) return strPrefix + "Failed to parse checksum: " + strLine;
  if (((0x100 - (nSum & 0xFF)) & 0xFF) != nChecksum) return strPrefix + "Checksum mismatch on line: " + strLine;
  if (strLine.size() > 9 + 2 * nCount + 2) return strPrefix + "Unexpected text after checksum: " + strLine;
  return "";
}

}  // namespace hex_test

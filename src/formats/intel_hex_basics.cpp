#include "formats/intel_hex_basics.h"

#include <cstdio>
#include <utility>

#include "formats/intel_hex_field.h"

namespace {

// Field positions and widths of a line; the checksum follows the data bytes.
constexpr size_t kCountPos = 1;
constexpr size_t kAddressPos = 3;
constexpr size_t kTypePos = 7;
constexpr size_t kDataPos = 9;
constexpr size_t kByteWidth = 2;
constexpr size_t kAddressWidth = 4;
// The shortest record, ":00000001FF", has 11 characters.
constexpr size_t kMaxTooShortLength = 10;

constexpr std::string_view kTooShort = "ValidateIntelHexLine: Line too short: ";
constexpr std::string_view kBadStart = "ValidateIntelHexLine: Unexpected starting character: ";
constexpr std::string_view kBadCount = "ValidateIntelHexLine: Failed to parse #data bytes: ";
constexpr std::string_view kBadAddress = "ValidateIntelHexLine: Failed to parse loading address: ";
constexpr std::string_view kBadType = "ValidateIntelHexLine: Failed to parse record type: ";
constexpr std::string_view kUnknownType = "ValidateIntelHexLine: Unrecognized record type: ";
constexpr std::string_view kBadData = "ValidateIntelHexLine: Failed to parse data value: ";
constexpr std::string_view kBadChecksum = "ValidateIntelHexLine: Failed to parse checksum: ";
constexpr std::string_view kChecksumMismatch = "ValidateIntelHexLine: Checksum mismatch on line: ";
constexpr std::string_view kTextAfterChecksum = "ValidateIntelHexLine: Unexpected text after checksum: ";

bool IsTrailingSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool IsAcceptedType(uint16_t nType) {
  return nType == kIntelHexData || nType == kIntelHexEndOfFile || nType == kIntelHexExtendedSegmentAddress ||
         nType == kIntelHexExtendedLinearAddress || nType == kIntelHexBase32Address;
}

void PrintDiagnostic(const std::string& strText) { std::fwrite(strText.data(), 1, strText.size(), stderr); }

// Reports a failed check: the error text always when asked for, the diagnostic when verbose. The
// diagnostic is the error text with a line end unless the check words it differently.
bool Fail(std::string_view errorLabel, std::string_view line, bool bVerbose, std::string* pError,
          std::string_view verboseLabel = {}, const std::string& strVerboseExtra = {}) {
  if (pError != nullptr) {
    pError->assign(errorLabel);
    pError->append(line);
  }
  if (bVerbose) {
    std::string strDiagnostic(verboseLabel.empty() ? errorLabel : verboseLabel);
    strDiagnostic.append(line);
    strDiagnostic += '\n';
    strDiagnostic += strVerboseExtra;
    PrintDiagnostic(strDiagnostic);
  }
  return false;
}

bool FailDataValue(size_t nIndex, std::string_view line, bool bVerbose, std::string* pError) {
  const std::string strLabel = "ValidateIntelHexLine: Failed to parse data value [" + std::to_string(nIndex) + "]: ";
  return Fail(kBadData, line, bVerbose, pError, strLabel);
}

bool FailChecksum(unsigned nComputed, unsigned nParsed, std::string_view line, bool bVerbose, std::string* pError) {
  std::string strExtra;
  if (bVerbose) {
    char szExtra[64];
    std::snprintf(szExtra, sizeof szExtra, "                      Computed %2X   Parsed %2X\n", nComputed, nParsed);
    strExtra = szExtra;
  }
  return Fail(kChecksumMismatch, line, bVerbose, pError, {}, strExtra);
}

}  // namespace

std::string_view TrimIntelHexLine(std::string_view line) {
  size_t nLength = line.size();
  while (nLength > 0 && IsTrailingSpace(line[nLength - 1])) {
    --nLength;
  }
  return line.substr(0, nLength);
}

void CIntelHexBasics::AddException(std::string strText, int64_t nLineNumber) {
  m_exceptions.push_back(ExceptionEntry{std::move(strText), nLineNumber});
}

bool CIntelHexBasics::IsException(std::string_view line, int64_t nLineNumber) const {
  for (const ExceptionEntry& entry : m_exceptions) {
    if ((entry.nLineNumber < 0 || entry.nLineNumber == nLineNumber) && line == entry.strText) {
      return true;
    }
  }
  return false;
}

bool CIntelHexBasics::ValidateIntelHexLine(std::string_view line, int64_t nLineNumber, bool bVerbose,
                                           std::string* pError, bool* pSkipped) const {
  IntelHexRecord record;
  return DecodeIntelHexLine(line, nLineNumber, bVerbose, pError, pSkipped, record);
}

bool CIntelHexBasics::DecodeIntelHexLine(std::string_view rawLine, int64_t nLineNumber, bool bVerbose,
                                         std::string* pError, bool* pSkipped, IntelHexRecord& record) const {
  const std::string_view line = TrimIntelHexLine(rawLine);
  if (pSkipped != nullptr) {
    *pSkipped = false;
  }
  if (IsException(line, nLineNumber)) {
    if (pSkipped != nullptr) {
      *pSkipped = true;
    }
    return true;
  }
  if (line.size() <= kMaxTooShortLength) {
    return Fail(kTooShort, line, bVerbose, pError);
  }
  if (line[0] != ':') {
    return Fail(kBadStart, line, bVerbose, pError);
  }
  // A count above one byte can only come from a signed field ("-1"); it is no byte count.
  if (!ScanIntelHexField(line, kCountPos, kByteWidth, record.nCount) || record.nCount > IntelHexRecord::kMaxDataBytes) {
    return Fail(kBadCount, line, bVerbose, pError);
  }
  if (!ScanIntelHexField(line, kAddressPos, kAddressWidth, record.nAddress)) {
    return Fail(kBadAddress, line, bVerbose, pError);
  }
  if (!ScanIntelHexField(line, kTypePos, kByteWidth, record.nType)) {
    return Fail(kBadType, line, bVerbose, pError);
  }
  if (!IsAcceptedType(record.nType)) {
    return Fail(kUnknownType, line, bVerbose, pError);
  }
  unsigned nSum = record.nCount + (record.nAddress >> 8) + (record.nAddress & 0xFFu) + record.nType;
  // Shortcut for the usual line whose data bytes are all plain digit pairs; the first byte that is
  // anything else, and every byte after it, goes through the exact field scan below.
  size_t i = 0;
  if (kDataPos + kByteWidth * record.nCount <= line.size()) {
    const char* pData = line.data() + kDataPos;
    for (; i < record.nCount; ++i) {
      const int nHigh = HexDigitValue(pData[2 * i]);
      const int nLow = HexDigitValue(pData[2 * i + 1]);
      if ((nHigh | nLow) < 0) {
        break;
      }
      const unsigned nValue = static_cast<unsigned>((nHigh << 4) | nLow);
      record.arData[i] = static_cast<uint8_t>(nValue);
      nSum += nValue;
    }
  }
  for (; i < record.nCount; ++i) {
    uint16_t nValue = 0;
    if (!ScanIntelHexField(line, kDataPos + kByteWidth * i, kByteWidth, nValue)) {
      return FailDataValue(i, line, bVerbose, pError);
    }
    record.arData[i] = static_cast<uint8_t>(nValue);
    nSum += nValue;
  }
  uint16_t nChecksum = 0;
  if (!ScanIntelHexField(line, kDataPos + kByteWidth * record.nCount, kByteWidth, nChecksum)) {
    return Fail(kBadChecksum, line, bVerbose, pError);
  }
  const unsigned nComputed = (0x100u - (nSum & 0xFFu)) & 0xFFu;
  if (nComputed != nChecksum) {
    return FailChecksum(nComputed, nChecksum, line, bVerbose, pError);
  }
  // The line is trimmed, so anything left past the checksum is more than blanks: often a second
  // record run onto the same line, which would otherwise be lost without a word.
  if (line.size() > kDataPos + kByteWidth * (record.nCount + size_t{1})) {
    return Fail(kTextAfterChecksum, line, bVerbose, pError);
  }
  return true;
}

// Intel hex lines: the checks of one line with their exact diagnostics, and the list of lines
// that are tolerated although they are no records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Record types of this dialect: 05 sets a 32-bit base added to later data records; 03 is refused.
enum IntelHexRecordType : uint16_t {
  kIntelHexData = 0x00,
  kIntelHexEndOfFile = 0x01,
  kIntelHexExtendedSegmentAddress = 0x02,
  kIntelHexExtendedLinearAddress = 0x04,
  kIntelHexBase32Address = 0x05,
};

// The end of a file is recognised by this exact text (so ":00000001ff" is a record, not the end).
inline constexpr std::string_view kIntelHexEndOfFileLine = ":00000001FF";

// One decoded line. Only the first nCount bytes of arData are meaningful.
struct IntelHexRecord {
  static constexpr size_t kMaxDataBytes = 255;  // the count field is one byte
  uint16_t nCount;
  uint16_t nAddress;
  uint16_t nType;
  uint8_t arData[kMaxDataBytes];
};

// The line without trailing blanks, tabs, line feeds, vertical tabs, form feeds, carriage returns.
std::string_view TrimIntelHexLine(std::string_view line);

class CIntelHexBasics {
 public:
  // Tolerates a line whose trimmed text is strText on 1-based line nLineNumber (negative: any).
  void AddException(std::string strText, int64_t nLineNumber);
  void ClearExceptions() { m_exceptions.clear(); }
  size_t ExceptionCount() const { return m_exceptions.size(); }

  // Checks one line (trailing white space ignored); true when valid. A tolerated line is valid and
  // sets *pSkipped. Nothing but trailing white space may follow the checksum. On failure *pError, when given, receives
  // the error text followed by the line; with bVerbose the diagnostic also goes to standard error. Fields are
  // hexadecimal digits only.
  bool ValidateIntelHexLine(std::string_view line, int64_t nLineNumber, bool bVerbose, std::string* pError = nullptr,
                            bool* pSkipped = nullptr) const;

  // The same checks; a valid line that is not skipped is also decoded into record.
  bool DecodeIntelHexLine(std::string_view line, int64_t nLineNumber, bool bVerbose, std::string* pError,
                          bool* pSkipped, IntelHexRecord& record) const;

 private:
  struct ExceptionEntry {
    std::string strText;
    int64_t nLineNumber;
  };
  bool IsException(std::string_view line, int64_t nLineNumber) const;

  std::vector<ExceptionEntry> m_exceptions;
};

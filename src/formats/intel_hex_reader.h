// Reads an Intel hex file record by record and turns each data record into an effective 32-bit
// address and its bytes, following the extended-address records of the three addressing modes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/intel_hex_basics.h"
#include "formats/intel_hex_text_reader.h"

class CIntelHexReader : public CIntelHexBasics {
 public:
  // Tolerates a "$" in the first line, which some stored files carry.
  CIntelHexReader();
  CIntelHexReader(const CIntelHexReader&) = delete;
  CIntelHexReader& operator=(const CIntelHexReader&) = delete;
  ~CIntelHexReader() = default;  // the file closes with its reader

  // Opens the file and checks that one of its first six records carries data; afterwards reading
  // starts again at the first line. Returns an error text, empty on success.
  std::string Open(const std::string& strPath);
  void Close() { m_text.Close(); }
  bool IsOpen() const { return m_text.IsOpen(); }

  // Reads one record. True while records follow: with the effective address and bytes of a data
  // record, or with no bytes for any other record. False at an end record, which must be followed
  // by nothing but blank lines, with an empty strError; false with strError telling why on an
  // error, a file that ends without its end record included. The file is closed after every false.
  // data keeps its capacity between calls, so a reused vector costs no allocation per record.
  bool ReadRecord(uint32_t& nAddress, std::vector<uint8_t>& data, std::string& strError);

  // Where the last failure of Open or ReadRecord lies, as one line that names the file and the
  // line ("fw.hex line 7:"), with a reason where the error text gives none. Empty when the failure
  // concerns the file as a whole (it could not be opened or read) and after a success.
  const std::string& ErrorLocation() const { return m_strErrorLocation; }

  // True when the file's first line is one a hex file begins with (a record's ":" or the
  // tolerated "$"), so that no other format can read it.
  static bool LooksLikeIntelHex(const std::string& strPath);

 private:
  enum class AddressingMode { kLinear = 1, kSegment = 2, kBase32 = 3 };
  enum class ReadOutcome { kRecord, kEndRecord, kEndOfFile, kError };
  enum class LineOutcome { kLine, kEndOfFile, kError };

  void ResetState();
  ReadOutcome ReadNext(uint32_t& nAddress, std::vector<uint8_t>& data, std::string& strError);
  LineOutcome NextLine(std::string_view& line, std::string& strError);
  bool CheckNothingAfterEnd(std::string& strError);
  bool ApplyAddressRecord(const IntelHexRecord& record, std::string_view line, std::string& strError);
  uint32_t EffectiveAddress(uint16_t nRecordAddress) const;
  void NoteErrorLine(std::string_view reason = {});
  std::string NoDataReason(ReadOutcome outcome, int nRecordsRead) const;

  CIntelHexTextReader m_text;
  std::string m_strPath;
  std::string m_strErrorLocation;
  AddressingMode m_mode = AddressingMode::kLinear;
  uint16_t m_nExtendedAddress = 0;
  uint32_t m_nBase32 = 0;
  int64_t m_nLinesRead = 0;
};

// Reads an Intel hex file record by record and turns each data record into an effective 32-bit
// address and its bytes, following the extended-address records of the three addressing modes.
#pragma once

#include <cstdint>
#include <string>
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
  // record, or with no bytes for any other record. False at the end of the file, at an end record
  // or on an error (strError then tells which); the file is closed after every false.
  // data keeps its capacity between calls, so a reused vector costs no allocation per record.
  bool ReadRecord(uint32_t& nAddress, std::vector<uint8_t>& data, std::string& strError);

 private:
  enum class AddressingMode { kLinear = 1, kSegment = 2, kBase32 = 3 };

  void ResetState();
  bool ApplyAddressRecord(const IntelHexRecord& record, std::string_view line, std::string& strError);
  uint32_t EffectiveAddress(uint16_t nRecordAddress) const;

  CIntelHexTextReader m_text;
  std::string m_strPath;
  AddressingMode m_mode = AddressingMode::kLinear;
  uint16_t m_nExtendedAddress = 0;
  uint32_t m_nBase32 = 0;
  int64_t m_nLinesRead = 0;
};

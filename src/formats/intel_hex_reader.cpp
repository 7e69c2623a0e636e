#include "formats/intel_hex_reader.h"

#include <cstring>

namespace {

// A file must show data within its first records, or it is taken for something else.
constexpr int kProbeRecords = 6;
constexpr std::string_view kInvalidData = "Invalid intel hex data format: ";
// Bytes each address record needs: a 16-bit extended address or a 32-bit base, high byte first.
constexpr uint16_t kExtendedAddressBytes = 2;
constexpr uint16_t kBase32Bytes = 4;

// A line is examined as C text, which ends at the first NUL byte.
std::string_view UpToFirstNul(std::string_view piece) {
  const void* pNul = std::memchr(piece.data(), '\0', piece.size());
  return pNul == nullptr ? piece : piece.substr(0, static_cast<size_t>(static_cast<const char*>(pNul) - piece.data()));
}

}  // namespace

CIntelHexReader::CIntelHexReader() { AddException("$", 1); }

void CIntelHexReader::ResetState() {
  m_mode = AddressingMode::kLinear;
  m_nExtendedAddress = 0;
  m_nBase32 = 0;
  m_nLinesRead = 0;
}

std::string CIntelHexReader::Open(const std::string& strPath) {
  if (IsOpen()) {
    return "Already open!";
  }
  if (!m_text.Open(strPath)) {
    return "Could not open file " + strPath;
  }
  m_strPath = strPath;
  ResetState();
  uint32_t nAddress = 0;
  std::vector<uint8_t> data;
  std::string strError;
  bool bFoundData = false;
  for (int i = 0; i < kProbeRecords && !bFoundData; ++i) {
    if (!ReadRecord(nAddress, data, strError)) {
      break;
    }
    bFoundData = !data.empty();
  }
  if (!bFoundData) {
    Close();
    return "Invalid file format: " + strError;
  }
  if (!m_text.Rewind()) {
    return "Could not read file " + strPath;
  }
  ResetState();
  return {};
}

uint32_t CIntelHexReader::EffectiveAddress(uint16_t nRecordAddress) const {
  switch (m_mode) {
    case AddressingMode::kLinear:
      return (uint32_t{m_nExtendedAddress} << 16) + nRecordAddress;
    case AddressingMode::kSegment:
      return uint32_t{m_nExtendedAddress} * 16u + nRecordAddress;
    case AddressingMode::kBase32:
      // Modulo 4 GiB, as the format defines its address arithmetic.
      return m_nBase32 + nRecordAddress;
  }
  return nRecordAddress;
}

bool CIntelHexReader::ApplyAddressRecord(const IntelHexRecord& record, std::string_view line, std::string& strError) {
  const bool bBase32 = record.nType == kIntelHexBase32Address;
  // A shorter record would leave part of the address undefined; refuse it rather than guess.
  if (record.nCount < (bBase32 ? kBase32Bytes : kExtendedAddressBytes)) {
    strError.assign(kInvalidData);
    strError.append("Too few address bytes: ");
    strError.append(line);
    return false;
  }
  if (bBase32) {
    m_nBase32 = (uint32_t{record.arData[0]} << 24) | (uint32_t{record.arData[1]} << 16) |
                (uint32_t{record.arData[2]} << 8) | record.arData[3];
    m_mode = AddressingMode::kBase32;
  } else {
    m_nExtendedAddress = static_cast<uint16_t>((record.arData[0] << 8) | record.arData[1]);
    m_mode = record.nType == kIntelHexExtendedSegmentAddress ? AddressingMode::kSegment : AddressingMode::kLinear;
  }
  return true;
}

bool CIntelHexReader::ReadRecord(uint32_t& nAddress, std::vector<uint8_t>& data, std::string& strError) {
  data.clear();
  strError.clear();
  std::string_view piece;
  if (!m_text.NextPiece(piece)) {
    // A failing disk must not pass for a file that simply ended.
    if (m_text.ReadFailed()) {
      strError = "Could not read file " + m_strPath;
    }
    Close();
    return false;
  }
  ++m_nLinesRead;
  const std::string_view line = TrimIntelHexLine(UpToFirstNul(piece));
  IntelHexRecord record;
  bool bSkipped = false;
  if (!DecodeIntelHexLine(line, m_nLinesRead, false, &strError, &bSkipped, record)) {
    strError.insert(0, kInvalidData);
    Close();
    return false;
  }
  if (line == kIntelHexEndOfFileLine) {
    Close();
    return false;
  }
  if (bSkipped) {
    return true;
  }
  switch (record.nType) {
    case kIntelHexData:
      nAddress = EffectiveAddress(record.nAddress);
      data.assign(record.arData, record.arData + record.nCount);
      return true;
    case kIntelHexExtendedSegmentAddress:
    case kIntelHexExtendedLinearAddress:
    case kIntelHexBase32Address:
      if (!ApplyAddressRecord(record, line, strError)) {
        Close();
        return false;
      }
      return true;
    default:
      // Another end record (lower case, say) ends the reading too.
      Close();
      return false;
  }
}

#include "formats/intel_hex_reader.h"

#include <algorithm>

namespace {

// A file must show data within its first records, or it is taken for something else.
constexpr int kProbeRecords = 6;
constexpr std::string_view kInvalidData = "Invalid intel hex data format: ";
constexpr std::string_view kTextAfterChecksum = "Unexpected text after checksum: ";
constexpr std::string_view kLineAfterEnd = "Line after the end-of-file record: ";
constexpr std::string_view kCutShort = "File cut short: no end-of-file record";
// Some stored files begin with this line; it is no record.
constexpr std::string_view kDollarLine = "$";
// Bytes each address record needs: a 16-bit extended address or a 32-bit base, high byte first.
constexpr uint16_t kExtendedAddressBytes = 2;
constexpr uint16_t kBase32Bytes = 4;
// Old tools end a text with this character; some pad a file with NUL bytes.
constexpr char kEndOfTextMark = '\x1A';

// What may follow the end record: white space, padding and end-of-text marks, nothing that could
// be a record.
bool IsPaddingOnly(std::string_view piece) {
  return std::all_of(piece.begin(), piece.end(), [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == '\0' ||
           c == kEndOfTextMark;
  });
}

// The rest of a cut line as shown in an error: without the blanks that pad it.
std::string_view WithoutLeadingBlanks(std::string_view text) {
  return text.substr(std::min(text.size(), text.find_first_not_of(" \t")));
}

std::string Concat(std::string_view a, std::string_view b, std::string_view c = {}) {
  std::string strText;
  strText.reserve(a.size() + b.size() + c.size());
  strText.append(a).append(b).append(c);
  return strText;
}

}  // namespace

CIntelHexReader::CIntelHexReader() { AddException(std::string(kDollarLine), 1); }

void CIntelHexReader::ResetState() {
  m_mode = AddressingMode::kLinear;
  m_nExtendedAddress = 0;
  m_nBase32 = 0;
  m_nLinesRead = 0;
}

void CIntelHexReader::NoteErrorLine(std::string_view reason) {
  m_strErrorLocation = m_strPath;
  if (m_nLinesRead > 0) {
    m_strErrorLocation += " line " + std::to_string(m_nLinesRead);
  }
  m_strErrorLocation += ':';
  if (!reason.empty()) {
    m_strErrorLocation += ' ';
    m_strErrorLocation.append(reason);
  }
}

std::string CIntelHexReader::NoDataReason(ReadOutcome outcome, int nRecordsRead) const {
  switch (outcome) {
    case ReadOutcome::kEndRecord:
      return "no data record before the end-of-file record";
    case ReadOutcome::kEndOfFile:
      return "no data record before the end of the file";
    case ReadOutcome::kRecord:
      return "no data record among the first " + std::to_string(nRecordsRead) + " records";
    case ReadOutcome::kError:
      break;
  }
  return {};
}

std::string CIntelHexReader::Open(const std::string& strPath) {
  m_strErrorLocation.clear();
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
  ReadOutcome outcome = ReadOutcome::kRecord;
  int nRecordsRead = 0;
  bool bFoundData = false;
  while (nRecordsRead < kProbeRecords && !bFoundData) {
    outcome = ReadNext(nAddress, data, strError);
    if (outcome != ReadOutcome::kRecord) {
      break;
    }
    ++nRecordsRead;
    bFoundData = !data.empty();
  }
  if (!bFoundData) {
    Close();
    // The fixed text names no cause when the probe simply found no data; the location line does.
    if (outcome != ReadOutcome::kError) {
      NoteErrorLine(NoDataReason(outcome, nRecordsRead));
    }
    return "Invalid file format: " + strError;
  }
  if (!m_text.Rewind()) {
    return "Could not read file " + strPath;
  }
  ResetState();
  return {};
}

bool CIntelHexReader::LooksLikeIntelHex(const std::string& strPath) {
  CIntelHexTextReader text(0);  // one line is all it needs
  std::string_view piece;
  if (!text.Open(strPath) || !text.NextPiece(piece)) {
    return false;
  }
  const std::string_view line = TrimIntelHexLine(piece);
  return (!line.empty() && line[0] == ':') || line == kDollarLine;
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

CIntelHexReader::LineOutcome CIntelHexReader::NextLine(std::string_view& line, std::string& strError) {
  std::string_view piece;
  while (m_text.NextPiece(piece)) {
    const std::string_view text = TrimIntelHexLine(piece);
    if (!m_text.ContinuesLine()) {
      ++m_nLinesRead;
      line = text;
      return LineOutcome::kLine;
    }
    // The rest of a line longer than any record. The line so far was valid, so this lies after
    // a checksum: blanks may, anything else may not.
    if (!text.empty()) {
      strError = Concat(kInvalidData, kTextAfterChecksum, WithoutLeadingBlanks(text));
      NoteErrorLine();
      return LineOutcome::kError;
    }
  }
  // A failing disk must not pass for a file that simply ended.
  if (m_text.ReadFailed()) {
    strError = "Could not read file " + m_strPath;
    return LineOutcome::kError;
  }
  return LineOutcome::kEndOfFile;
}

CIntelHexReader::ReadOutcome CIntelHexReader::ReadNext(uint32_t& nAddress, std::vector<uint8_t>& data,
                                                       std::string& strError) {
  data.clear();
  strError.clear();
  std::string_view line;
  switch (NextLine(line, strError)) {
    case LineOutcome::kLine:
      break;
    case LineOutcome::kEndOfFile:
      return ReadOutcome::kEndOfFile;
    case LineOutcome::kError:
      return ReadOutcome::kError;
  }
  // A NUL byte is a character like any other: taken as the end of the line, it would hide
  // whatever follows it.
  IntelHexRecord record;
  bool bSkipped = false;
  if (!DecodeIntelHexLine(line, m_nLinesRead, false, &strError, &bSkipped, record)) {
    strError.insert(0, kInvalidData);
    NoteErrorLine();
    return ReadOutcome::kError;
  }
  if (line == kIntelHexEndOfFileLine) {
    return ReadOutcome::kEndRecord;
  }
  if (bSkipped) {
    return ReadOutcome::kRecord;
  }
  switch (record.nType) {
    case kIntelHexData:
      nAddress = EffectiveAddress(record.nAddress);
      data.assign(record.arData, record.arData + record.nCount);
      return ReadOutcome::kRecord;
    case kIntelHexExtendedSegmentAddress:
    case kIntelHexExtendedLinearAddress:
    case kIntelHexBase32Address:
      if (!ApplyAddressRecord(record, line, strError)) {
        NoteErrorLine();
        return ReadOutcome::kError;
      }
      return ReadOutcome::kRecord;
    default:
      // Another end record (lower case, say) ends the reading too.
      return ReadOutcome::kEndRecord;
  }
}

bool CIntelHexReader::CheckNothingAfterEnd(std::string& strError) {
  std::string_view piece;
  while (m_text.NextPiece(piece)) {
    const bool bContinues = m_text.ContinuesLine();
    if (!bContinues) {
      ++m_nLinesRead;
    }
    // A record after the end would never be written; refuse it rather than drop it.
    if (!IsPaddingOnly(piece)) {
      const std::string_view text = TrimIntelHexLine(piece);
      strError = bContinues ? Concat(kInvalidData, kTextAfterChecksum, WithoutLeadingBlanks(text))
                            : Concat(kInvalidData, kLineAfterEnd, text);
      NoteErrorLine();
      return false;
    }
  }
  if (m_text.ReadFailed()) {
    strError = "Could not read file " + m_strPath;
    return false;
  }
  return true;
}

bool CIntelHexReader::ReadRecord(uint32_t& nAddress, std::vector<uint8_t>& data, std::string& strError) {
  data.clear();
  strError.clear();
  m_strErrorLocation.clear();
  if (!IsOpen()) {
    return false;
  }
  switch (ReadNext(nAddress, data, strError)) {
    case ReadOutcome::kRecord:
      return true;
    case ReadOutcome::kEndRecord:
      CheckNothingAfterEnd(strError);
      break;
    case ReadOutcome::kEndOfFile:
      // Files are cut short by full disks and broken transfers; half an image must not load.
      strError = Concat(kInvalidData, kCutShort);
      NoteErrorLine();
      break;
    case ReadOutcome::kError:
      break;
  }
  Close();
  return false;
}

#include "formats/ncd_file.h"

#include <array>
#include <cstdio>
#include <utility>

#include "formats/binary_file_reader.h"
#include "formats/cut_short_text.h"
#include "formats/error_text.h"

namespace {

using Result = CBinaryFileReader::ReadResult;

constexpr uint8_t kRfuNoPidBit = 0x01;       // NCD_RFU bit 0 set: records carry no PID byte
constexpr uint8_t kRfuLongLengthBit = 0x04;  // NCD_RFU bit 2 set: LENGTH is 4 bytes, else 2
constexpr uint8_t kExpectedPid = 0x10;
constexpr uint8_t kSignatureRecordType = 6;
constexpr size_t kFixedPartWithPid = 5;  // PID, two header bytes, L, record type
constexpr size_t kMaxFixedPart = kFixedPartWithPid;
constexpr size_t kMaxRestOfPayload = 255;  // L - 1 as an unsigned byte: L = 0 asks for 255
constexpr size_t kPatchDescRfuSize = 5;

struct NcdHeader {
  bool bRecordsHavePid = true;
  size_t nLengthFieldSize = 2;
};

std::string ReadErrorText(const std::string& strPath) { return "Error reading NCD file " + strPath; }

constexpr char kPayloadText[] = "Not enough NCD data bytes in record -- %d bytes expected";
constexpr char kFixedPartText[] = "Not enough NCD bytes for the fixed part of a record -- %d bytes expected";

// One of the texts above with the count of bytes the record still needed.
std::string ExpectedText(const char* pszFormat, size_t nExpected) {
  char arText[96];
  std::snprintf(arText, sizeof arText, pszFormat, static_cast<int>(nExpected));
  return arText;
}

// Reads one header field that the loader only needs to be present; on a short read the text is
// strWhat followed by the path.
std::string ReadField(CBinaryFileReader& reader, uint8_t* pDest, size_t nSize, const char* pWhat,
                      const std::string& strPath) {
  switch (reader.Read(pDest, nSize)) {
    case Result::kComplete:
      return "";
    case Result::kEndOfFile:
      return pWhat + strPath;
    case Result::kError:
      return ReadErrorText(strPath);
  }
  return ReadErrorText(strPath);
}

std::string ReadHeader(CBinaryFileReader& reader, const std::string& strPath, NcdHeader& header) {
  uint8_t arField[4];
  std::string strError = ReadField(reader, arField, 2, "Failed to read project id from NCD file ", strPath);
  if (strError.empty())
    strError = ReadField(reader, arField, 2, "Failed to read major version from NCD file ", strPath);
  if (strError.empty())
    strError = ReadField(reader, arField, 2, "Failed to read minor version from NCD file ", strPath);
  if (strError.empty()) strError = ReadField(reader, arField, 1, "Failed to read NCD_RFU from NCD file ", strPath);
  if (!strError.empty()) {
    return strError;
  }
  header.bRecordsHavePid = (arField[0] & kRfuNoPidBit) == 0;
  header.nLengthFieldSize = (arField[0] & kRfuLongLengthBit) != 0 ? 4 : 2;

  strError = ReadField(reader, arField, 1, "Failed to read PATCH_COUNT from NCD file ", strPath);
  if (!strError.empty()) {
    return strError;
  }
  if (arField[0] == 0) {
    return "Patch set count is 0 in NCD file " + strPath;
  }
  strError = ReadField(reader, arField, 1, "Failed to read FPM from NCD file ", strPath);
  if (!strError.empty()) {
    return strError;
  }
  char arLengthText[64];
  std::snprintf(arLengthText, sizeof arLengthText, "Failed to read %0d-byte LENGTH from NCD file ",
                static_cast<int>(header.nLengthFieldSize));
  strError = ReadField(reader, arField, header.nLengthFieldSize, arLengthText, strPath);
  if (!strError.empty()) {
    return strError;
  }
  uint8_t arPatchDescRfu[kPatchDescRfuSize];
  return ReadField(reader, arPatchDescRfu, sizeof arPatchDescRfu, "Failed to read 5-byte PATCH_DESC_RFU from NCD file ",
                   strPath);
}

// Reads one record into arRecord (nSize bytes). bEnd is set, with an empty text, when the file
// ends where a record would start; a file that ends anywhere inside a record, its fixed part
// included, is cut short, and the text names the file and record nNumber before the fixed text.
std::string ReadRecord(CBinaryFileReader& reader, const std::string& strPath, const NcdHeader& header, uint64_t nNumber,
                       std::array<uint8_t, kMaxFixedPart + kMaxRestOfPayload>& arRecord, size_t& nSize, bool& bEnd) {
  bEnd = false;
  const uint64_t nRecordOffset = reader.Position();
  const auto cutShort = [&](const std::string& strFixedText) {
    return WithDetailLine(CutShortText("NCD", strPath, nNumber, nRecordOffset), strFixedText);
  };
  const size_t nFixedPart = header.bRecordsHavePid ? kFixedPartWithPid : kFixedPartWithPid - 1;
  const Result result = reader.Read(arRecord.data(), nFixedPart);
  if (result == Result::kError) {
    return ReadErrorText(strPath);
  }
  if (result == Result::kEndOfFile) {
    bEnd = reader.Position() == nRecordOffset;
    return bEnd ? "" : cutShort(ExpectedText(kFixedPartText, nFixedPart));
  }
  if (header.bRecordsHavePid && arRecord[0] != kExpectedPid) {
    char arText[64];
    std::snprintf(arText, sizeof arText, "Unexpected PID value 0x%02X in NCD record", arRecord[0]);
    return arText;
  }
  // L sits just before the record type, the last byte of the fixed part.
  const uint8_t nRestOfPayload = static_cast<uint8_t>(arRecord[nFixedPart - 2] - 1);
  switch (reader.Read(arRecord.data() + nFixedPart, nRestOfPayload)) {
    case Result::kComplete:
      nSize = nFixedPart + nRestOfPayload;
      return "";
    case Result::kEndOfFile:
      return cutShort(ExpectedText(kPayloadText, nRestOfPayload));
    case Result::kError:
      break;
  }
  return ReadErrorText(strPath);
}

}  // namespace

std::string LoadNcdFile(CMemoryBlockCollection& collection, const std::string& strPath, uint32_t& nFlaggedCount) {
  collection.Clear();
  nFlaggedCount = 0;
  if (strPath.empty()) {
    return "Invalid NCD file name!";
  }
  CBinaryFileReader reader;
  if (!reader.Open(strPath)) {
    return "Failed to open NCD file " + strPath;
  }
  NcdHeader header;
  std::string strError = ReadHeader(reader, strPath, header);

  std::array<uint8_t, kMaxFixedPart + kMaxRestOfPayload> arRecord{};
  const size_t nTypeOffset = header.bRecordsHavePid ? kFixedPartWithPid - 1 : kFixedPartWithPid - 2;
  for (uint64_t nNumber = 1; strError.empty(); ++nNumber) {
    size_t nSize = 0;
    bool bEnd = false;
    strError = ReadRecord(reader, strPath, header, nNumber, arRecord, nSize, bEnd);
    if (!strError.empty() || bEnd) {
      break;
    }
    MemoryBlock block(arRecord.data(), nSize, 0);
    if (arRecord[nTypeOffset] == kSignatureRecordType) {
      block.userValue = kNcdSignatureRecordMark;
      ++nFlaggedCount;
    }
    collection.AddBlock(std::move(block));
  }
  return strError;
}

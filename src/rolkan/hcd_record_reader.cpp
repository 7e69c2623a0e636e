#include "rolkan/hcd_record_reader.h"

#include "formats/byte_fields.h"
#include "formats/cut_short_text.h"
#include "rolkan/rolkan_output.h"

namespace {

constexpr size_t kHeaderBytes = 3;
constexpr size_t kAddressBytes = 4;
constexpr uint8_t kOpcodeHigh = 0xFC;
constexpr uint8_t kOpcodeWriteRam = 0x4C;   // "L"
constexpr uint8_t kOpcodeLaunchRam = 0x4E;  // "N"

// Prints the line that names the file and the record it ends inside, then the fixed message.
HcdReadResult CutShort(const CBinaryFileReader& file, uint64_t nNumber, uint64_t nOffset, const char* pszMessage) {
  RolkanPrint(CutShortText("HCD", file.Path(), nNumber, nOffset) + "\n");
  RolkanPrint(pszMessage);
  return HcdReadResult::kMalformed;
}

}  // namespace

HcdReadResult ReadHcdRecord(CBinaryFileReader& file, HcdRecord& record) {
  const uint64_t nNumber = record.nNumber + 1;
  const uint64_t nOffset = file.Position();
  uint8_t arHeader[kHeaderBytes];
  const CBinaryFileReader::ReadResult eHeader = file.Read(arHeader, sizeof arHeader);
  if (eHeader == CBinaryFileReader::ReadResult::kEndOfFile) {
    if (file.Position() == nOffset) {
      return HcdReadResult::kEnd;
    }
    // A stray byte or two is a record whose rest is missing, not the end of the file.
    return CutShort(file, nNumber, nOffset, "Wrong HCD file format trying to read the command information\n");
  }
  if (eHeader == CBinaryFileReader::ReadResult::kError) {
    RolkanPrint("Failed to read the HCD file\n");
    return HcdReadResult::kMalformed;
  }
  const uint8_t nParameterLength = arHeader[2];
  if (arHeader[1] != kOpcodeHigh || nParameterLength < kAddressBytes ||
      (arHeader[0] != kOpcodeWriteRam && arHeader[0] != kOpcodeLaunchRam)) {
    RolkanPrint("Wrong HCD file format trying to read the command information\n");
    return HcdReadResult::kMalformed;
  }
  uint8_t arAddress[kAddressBytes];
  if (file.Read(arAddress, sizeof arAddress) != CBinaryFileReader::ReadResult::kComplete) {
    return CutShort(file, nNumber, nOffset, "Wrong HCD file format trying to read 32-bit address\n");
  }
  record.nAddress = ReadUint32LE(arAddress);
  record.bLaunch = arHeader[0] == kOpcodeLaunchRam;
  // Read a Launch RAM record's data bytes too, so the next header is read from its place.
  const size_t nDataBytes = nParameterLength - kAddressBytes;
  if (file.Read(record.arData, nDataBytes) != CBinaryFileReader::ReadResult::kComplete) {
    return CutShort(file, nNumber, nOffset, "Not enough HCD data bytes in record\n");
  }
  record.nDataLength = record.bLaunch ? 0 : nDataBytes;
  record.nNumber = nNumber;
  return HcdReadResult::kRecord;
}

bool CheckHcdFile(const std::string& strPath) {
  CBinaryFileReader file;
  if (!file.Open(strPath)) {
    RolkanPrintf("Failed to open HCD file %s\n", strPath.c_str());
    return false;
  }
  HcdRecord record;
  HcdReadResult eRead = HcdReadResult::kRecord;
  while (eRead == HcdReadResult::kRecord) {
    eRead = ReadHcdRecord(file, record);
  }
  if (eRead == HcdReadResult::kMalformed) {
    return false;
  }
  if (record.nNumber == 0) {
    // Nothing would be written, yet the download would count as done.
    RolkanPrintf("HCD file %s holds no record\n", strPath.c_str());
    return false;
  }
  return true;
}

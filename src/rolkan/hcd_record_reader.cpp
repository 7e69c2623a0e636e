#include "rolkan/hcd_record_reader.h"

#include "formats/byte_fields.h"
#include "rolkan/rolkan_output.h"

namespace {

constexpr size_t kHeaderBytes = 3;
constexpr size_t kAddressBytes = 4;
constexpr uint8_t kOpcodeHigh = 0xFC;
constexpr uint8_t kOpcodeWriteRam = 0x4C;   // "L"
constexpr uint8_t kOpcodeLaunchRam = 0x4E;  // "N"

}  // namespace

HcdReadResult ReadHcdRecord(CBinaryFileReader& file, HcdRecord& record) {
  uint8_t arHeader[kHeaderBytes];
  const CBinaryFileReader::ReadResult eHeader = file.Read(arHeader, sizeof arHeader);
  if (eHeader == CBinaryFileReader::ReadResult::kEndOfFile) {
    return HcdReadResult::kEnd;  // a trailing byte or two ends the file like its end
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
    RolkanPrint("Wrong HCD file format trying to read 32-bit address\n");
    return HcdReadResult::kMalformed;
  }
  record.nAddress = ReadUint32LE(arAddress);
  record.bLaunch = arHeader[0] == kOpcodeLaunchRam;
  // Read a Launch RAM record's data bytes too, so the next header is read from its place.
  const size_t nDataBytes = nParameterLength - kAddressBytes;
  if (file.Read(record.arData, nDataBytes) != CBinaryFileReader::ReadResult::kComplete) {
    RolkanPrint("Not enough HCD data bytes in record\n");
    return HcdReadResult::kMalformed;
  }
  record.nDataLength = record.bLaunch ? 0 : nDataBytes;
  return HcdReadResult::kRecord;
}

#include "formats/hcd_file.h"

#include <array>

#include "formats/binary_file_reader.h"
#include "formats/byte_fields.h"

namespace {

constexpr uint8_t kOpcodeHighByte = 0xFC;    // vendor-specific command group
constexpr uint8_t kWriteRamLowByte = 0x4C;   // "L": WRITE_RAM
constexpr uint8_t kLaunchRamLowByte = 0x4E;  // "N": LAUNCH_RAM
constexpr size_t kCommandHeaderSize = 3;     // opcode (2) and parameter length (1)
constexpr size_t kAddressSize = 4;           // the parameters start with the chip address
constexpr size_t kMaxDataSize = 255 - kAddressSize;  // the one-byte length also counts the address

struct HcdRecord {
  bool bLaunch = false;
  uint32_t nAddress = 0;
  size_t nDataSize = 0;
  std::array<uint8_t, kMaxDataSize> arData{};
};

// What the records seen so far say about the image's start and launch addresses.
struct HcdAddresses {
  bool bHaveStart = false;
  bool bStartHasData = false;  // once a WRITE_RAM with data has been seen, the start stays put
  uint32_t nStart = 0;
  bool bHaveLaunch = false;
  uint32_t nLaunch = 0;
};

std::string ReadErrorText(const std::string& strPath) { return "Error reading HCD file " + strPath; }

// Reads the next record. bEnd is set, with an empty text, when fewer than three bytes are left.
std::string ReadRecord(CBinaryFileReader& reader, const std::string& strPath, HcdRecord& record, bool& bEnd) {
  using Result = CBinaryFileReader::ReadResult;
  bEnd = false;
  uint8_t arHeader[kCommandHeaderSize];
  Result result = reader.Read(arHeader, sizeof arHeader);
  if (result == Result::kEndOfFile) {
    bEnd = true;
    return "";
  }
  if (result == Result::kError) {
    return ReadErrorText(strPath);
  }
  const uint8_t nLength = arHeader[2];
  if ((arHeader[0] != kWriteRamLowByte && arHeader[0] != kLaunchRamLowByte) || arHeader[1] != kOpcodeHighByte ||
      nLength < kAddressSize) {
    return "Wrong HCD file format trying to read the command information";
  }
  uint8_t arAddress[kAddressSize];
  result = reader.Read(arAddress, sizeof arAddress);
  if (result != Result::kComplete) {
    return result == Result::kError ? ReadErrorText(strPath) : "Wrong HCD file format trying to read 32-bit address";
  }
  record.bLaunch = arHeader[0] == kLaunchRamLowByte;
  record.nAddress = ReadUint32LE(arAddress);
  record.nDataSize = nLength - kAddressSize;
  result = reader.Read(record.arData.data(), record.nDataSize);
  if (result != Result::kComplete) {
    return result == Result::kError ? ReadErrorText(strPath) : "Not enough HCD data bytes in record";
  }
  return "";
}

void AddWriteRam(CMemoryBlockCollection& collection, const HcdRecord& record, bool bMergeContiguous) {
  if (bMergeContiguous && collection.BlockCount() > 0) {
    MemoryBlock& last = collection.Block(collection.BlockCount() - 1);
    if (last.EndAddress() == record.nAddress) {
      last.Append(record.arData.data(), record.nDataSize);
      return;
    }
  }
  // A record without data still adds its (empty) block, so the image keeps the address it named.
  collection.AddBlock(MemoryBlock(record.arData.data(), record.nDataSize, record.nAddress));
}

void NoteAddresses(const HcdRecord& record, HcdAddresses& addresses) {
  if (record.bLaunch) {
    addresses.bHaveLaunch = true;
    addresses.nLaunch = record.nAddress;
    return;
  }
  if (!addresses.bStartHasData) {
    addresses.bHaveStart = true;
    addresses.nStart = record.nAddress;
    addresses.bStartHasData = record.nDataSize > 0;
  }
}

bool InsideBlock(const CMemoryBlockCollection& collection, uint32_t nAddress) {
  return collection.IndexOfBlockContaining(nAddress) >= 0;
}

}  // namespace

std::string LoadHcdFile(CMemoryBlockCollection& collection, const std::string& strPath, uint32_t& nLaunchAddress,
                        bool bMergeContiguous, bool* pbHasLaunchRecord) {
  collection.Clear();
  if (strPath.empty()) {
    return "Invalid HCD file name!";
  }
  CBinaryFileReader reader;
  if (!reader.Open(strPath)) {
    return "Failed to open HCD file " + strPath;
  }

  HcdAddresses addresses;
  std::string strError;
  HcdRecord record;
  bool bEnd = false;
  while (strError.empty()) {
    strError = ReadRecord(reader, strPath, record, bEnd);
    if (!strError.empty() || bEnd) {
      break;
    }
    NoteAddresses(record, addresses);
    if (!record.bLaunch) {  // data carried by a LAUNCH_RAM record is read and dropped
      AddWriteRam(collection, record, bMergeContiguous);
    }
  }
  reader.Close();

  if (strError.empty()) {
    nLaunchAddress = addresses.bHaveLaunch ? addresses.nLaunch : 0;
    if (pbHasLaunchRecord != nullptr) {
      *pbHasLaunchRecord = addresses.bHaveLaunch;
    }
    // Only a launch address the file actually gave is recorded: a file without LAUNCH_RAM must not
    // claim address 0 just because some block covers it.
    if (addresses.bHaveLaunch && InsideBlock(collection, addresses.nLaunch)) {
      collection.SetLaunchAddress(addresses.nLaunch);
    }
  }
  if (addresses.bHaveStart && InsideBlock(collection, addresses.nStart)) {
    collection.SetStartAddress(addresses.nStart);
  }
  return strError;
}

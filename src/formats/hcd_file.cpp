#include "formats/hcd_file.h"

#include <array>

#include "formats/binary_file_reader.h"
#include "formats/byte_fields.h"
#include "formats/cut_short_text.h"
#include "formats/error_text.h"

namespace {

constexpr uint8_t kOpcodeHighByte = 0xFC;            // vendor-specific command group
constexpr uint8_t kWriteRamLowByte = 0x4C;           // "L": WRITE_RAM
constexpr uint8_t kLaunchRamLowByte = 0x4E;          // "N": LAUNCH_RAM
constexpr size_t kCommandHeaderSize = 3;             // opcode (2) and parameter length (1)
constexpr size_t kAddressSize = 4;                   // the parameters start with the chip address
constexpr size_t kMaxDataSize = 255 - kAddressSize;  // the one-byte length also counts the address

constexpr char kCommandText[] = "Wrong HCD file format trying to read the command information";
constexpr char kAddressText[] = "Wrong HCD file format trying to read 32-bit address";
constexpr char kDataText[] = "Not enough HCD data bytes in record";

struct HcdRecord {
  uint64_t nNumber = 0;  // of the last record read whole, counted from 1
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

bool IsCommandHeader(const uint8_t* pHeader) {
  return (pHeader[0] == kWriteRamLowByte || pHeader[0] == kLaunchRamLowByte) && pHeader[1] == kOpcodeHighByte &&
         pHeader[2] >= kAddressSize;
}

// Where the reader stands in the file: which record comes next and where it starts.
struct RecordPlace {
  uint64_t nNumber = 0;  // counted from 1
  uint64_t nOffset = 0;
};

// The text for a record the file ends inside: the line naming the file and the record, then the
// fixed text of the field that could not be read whole.
std::string CutShort(const std::string& strPath, const RecordPlace& place, const char* pszFixedText) {
  return WithDetailLine(CutShortText("HCD", strPath, place.nNumber, place.nOffset), pszFixedText);
}

// Reads the next record. bEnd is set, with an empty text, when the file ends where a record would
// start; a file that ends anywhere inside a record, its command header included, is cut short.
// bHeaderValid tells whether a complete, well-formed command header was read.
std::string ReadRecord(CBinaryFileReader& reader, const std::string& strPath, HcdRecord& record, bool& bEnd,
                       bool& bHeaderValid) {
  using Result = CBinaryFileReader::ReadResult;
  bEnd = false;
  bHeaderValid = false;
  const RecordPlace place = {record.nNumber + 1, reader.Position()};
  uint8_t arHeader[kCommandHeaderSize];
  Result result = reader.Read(arHeader, sizeof arHeader);
  if (result == Result::kEndOfFile) {
    bEnd = reader.Position() == place.nOffset;
    return bEnd ? "" : CutShort(strPath, place, kCommandText);
  }
  if (result == Result::kError) {
    return ReadErrorText(strPath);
  }
  if (!IsCommandHeader(arHeader)) {
    return kCommandText;
  }
  bHeaderValid = true;
  uint8_t arAddress[kAddressSize];
  result = reader.Read(arAddress, sizeof arAddress);
  if (result != Result::kComplete) {
    return result == Result::kError ? ReadErrorText(strPath) : CutShort(strPath, place, kAddressText);
  }
  record.bLaunch = arHeader[0] == kLaunchRamLowByte;
  record.nAddress = ReadUint32LE(arAddress);
  record.nDataSize = arHeader[2] - kAddressSize;
  result = reader.Read(record.arData.data(), record.nDataSize);
  if (result != Result::kComplete) {
    return result == Result::kError ? ReadErrorText(strPath) : CutShort(strPath, place, kDataText);
  }
  record.nNumber = place.nNumber;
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
                        bool bMergeContiguous, HcdFileFacts* pFacts) {
  HcdFileFacts facts;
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
  bool bHeaderValid = false;
  while (strError.empty()) {
    strError = ReadRecord(reader, strPath, record, bEnd, bHeaderValid);
    // A well-formed first command header marks the file as HCD, whatever breaks later.
    facts.bHcdForm = facts.bHcdForm || bHeaderValid;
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
    facts.bHasLaunchRecord = addresses.bHaveLaunch;
    // Only a launch address the file actually gave is recorded: a file without LAUNCH_RAM must not
    // claim address 0 just because some block covers it.
    if (addresses.bHaveLaunch && InsideBlock(collection, addresses.nLaunch)) {
      collection.SetLaunchAddress(addresses.nLaunch);
    }
  }
  if (addresses.bHaveStart && InsideBlock(collection, addresses.nStart)) {
    collection.SetStartAddress(addresses.nStart);
  }
  if (pFacts != nullptr) {
    *pFacts = facts;
  }
  return strError;
}

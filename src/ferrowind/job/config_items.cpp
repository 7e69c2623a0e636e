#include "ferrowind/job/config_items.h"

#include <cstring>
#include <vector>

#include "formats/byte_fields.h"

namespace {

constexpr char kHeadedSignature[] = "VEXAcfgS";
constexpr size_t kHeadedSignatureSize = sizeof kHeadedSignature - 1;
constexpr size_t kHeadedHeaderSize = 16;  // the items follow the 16-byte header
// A plain image opens with item tag 1 of length 8 or 6.
constexpr uint8_t kPlainFirstTag = 0x01;
constexpr uint8_t kPlainFirstLengthLong = 0x08;
constexpr uint8_t kPlainFirstLengthShort = 0x06;
constexpr size_t kPlainSignatureSize = 3;

constexpr uint16_t kPlainBdAddrTag = 0x40;
constexpr uint16_t kHeadedBdAddrTag = 0x0300;
// The walk gives up once fewer bytes than this remain for the next item; whether an address item
// really fits is checked separately against its six data bytes.
constexpr uint64_t kMinBytesForItem = 7;
// Blocks this short cannot hold a layout signature and an address item; they are not looked at.
constexpr size_t kMaxIgnoredBlockSize = 10;

struct ItemHeader {
  uint16_t nTag = 0;
  uint32_t nLength = 0;
  size_t nHeaderSize = 0;  // tag and length fields
};

// Reads the tag and length at p; false when they do not fit in nAvailable bytes.
bool ReadItemHeader(ConfigLayout layout, const uint8_t* p, size_t nAvailable, ItemHeader& item) {
  if (layout == ConfigLayout::kPlain) {
    uint16_t nLength = 0;
    if (!ReadUint16LE(p, nAvailable, 1, nLength)) {
      return false;
    }
    item.nTag = p[0];
    item.nLength = nLength;
    item.nHeaderSize = 3;
    return true;
  }
  if (!ReadUint16LE(p, nAvailable, 0, item.nTag)) {
    return false;
  }
  const size_t nVarintSize = ReadVarint32(p + 2, nAvailable - 2, item.nLength);
  item.nHeaderSize = 2 + nVarintSize;
  return nVarintSize > 0;
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

ConfigLayoutInfo DetectConfigLayout(const uint8_t* pBlock, size_t nSize) {
  ConfigLayoutInfo info;
  if (nSize >= kHeadedSignatureSize && std::memcmp(pBlock, kHeadedSignature, kHeadedSignatureSize) == 0) {
    info.layout = ConfigLayout::kHeaded;
    info.nFirstItem = kHeadedHeaderSize;
  } else if (nSize >= kPlainSignatureSize && pBlock[0] == kPlainFirstTag &&
             (pBlock[1] == kPlainFirstLengthLong || pBlock[1] == kPlainFirstLengthShort) && pBlock[2] == 0) {
    info.layout = ConfigLayout::kPlain;
    info.nFirstItem = 0;
  }
  return info;
}

bool FindBdAddrItem(ConfigLayout layout, const uint8_t* pItems, size_t nAvailable, size_t& nDataOffset) {
  if (layout == ConfigLayout::kNone || nAvailable < kMinBytesForItem) {
    return false;
  }
  const uint16_t nBdAddrTag = layout == ConfigLayout::kPlain ? kPlainBdAddrTag : kHeadedBdAddrTag;
  // Positions are 64-bit: a headed length can be close to 4 GiB and must not wrap past the end.
  uint64_t nPos = 0;
  for (;;) {
    ItemHeader item;
    const size_t nLeft = nAvailable - static_cast<size_t>(nPos);
    if (!ReadItemHeader(layout, pItems + nPos, nLeft, item)) {
      return false;
    }
    const uint64_t nData = nPos + item.nHeaderSize;
    if (item.nTag == nBdAddrTag && item.nLength == kBdAddrSize) {
      if (nData + kBdAddrSize > nAvailable) {
        return false;  // a truncated address item is no address item, and nothing follows it
      }
      nDataOffset = static_cast<size_t>(nData);
      return true;
    }
    const uint64_t nNext = nData + item.nLength;
    if (nNext > nAvailable || nAvailable - nNext < kMinBytesForItem) {
      return false;
    }
    nPos = nNext;
  }
}

bool FindBdAddrInBlock(const uint8_t* pBlock, size_t nSize, size_t& nDataOffset) {
  const ConfigLayoutInfo info = DetectConfigLayout(pBlock, nSize);
  if (info.layout == ConfigLayout::kNone || info.nFirstItem >= nSize) {
    return false;
  }
  size_t nOffsetInItems = 0;
  if (!FindBdAddrItem(info.layout, pBlock + info.nFirstItem, nSize - info.nFirstItem, nOffsetInItems)) {
    return false;
  }
  nDataOffset = info.nFirstItem + nOffsetInItems;
  return true;
}

bool ParseBdAddrText(const std::string& strText, BdAddr& arAddress) {
  if (strText.size() != 2 * kBdAddrSize) {
    return false;
  }
  BdAddr arParsed{};
  for (size_t i = 0; i < kBdAddrSize; ++i) {
    const int nHigh = HexDigitValue(strText[2 * i]);
    const int nLow = HexDigitValue(strText[2 * i + 1]);
    if (nHigh < 0 || nLow < 0) {
      return false;
    }
    arParsed[i] = static_cast<uint8_t>(nHigh * 16 + nLow);
  }
  arAddress = arParsed;
  return true;
}

bool ReplaceBdAddr(CMemoryBlockCollection& collection, const std::string& strAddressText) {
  BdAddr arAddress{};
  if (!ParseBdAddrText(strAddressText, arAddress)) {
    return false;
  }
  for (size_t nBlock = 0; nBlock < collection.BlockCount(); ++nBlock) {
    std::vector<uint8_t>& data = collection.Block(nBlock).data;
    size_t nOffset = 0;
    if (data.size() <= kMaxIgnoredBlockSize || !FindBdAddrInBlock(data.data(), data.size(), nOffset)) {
      continue;
    }
    // The text is written most significant first; the item holds the address the other way round.
    for (size_t i = 0; i < kBdAddrSize; ++i) {
      data[nOffset + i] = arAddress[kBdAddrSize - 1 - i];
    }
    return true;
  }
  return false;
}

std::string BdAddrOverrideFailureText(const std::string& strAddressText) {
  return "Failed to override BDADDR with value " + strAddressText +
         " (static section config item not found in the config image)";
}

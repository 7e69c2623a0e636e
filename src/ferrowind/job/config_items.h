// Configuration image items: finds the device address (BD_ADDR) item in a loaded configuration
// image and replaces its six bytes. Two layouts exist: plain (1-byte tag, 2-byte little-endian
// length) and headed (a 16-byte "VEXAcfgS" header, then 2-byte tags and varint lengths).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "formats/memory_block_collection.h"

enum class ConfigLayout { kNone, kPlain, kHeaded };

struct ConfigLayoutInfo {
  ConfigLayout layout = ConfigLayout::kNone;
  size_t nFirstItem = 0;  // offset of the first item from the first byte of the block
};

constexpr size_t kBdAddrSize = 6;
using BdAddr = std::array<uint8_t, kBdAddrSize>;

// Tells the layout from the first bytes of a block. The first item may lie at or past nSize
// (a headed block of 16 bytes or fewer holds no items).
ConfigLayoutInfo DetectConfigLayout(const uint8_t* pBlock, size_t nSize);

// Walks the items in pItems[0, nAvailable) for the BD_ADDR item (length 6; tag 0x40 plain,
// 0x0300 headed). True only when its six data bytes lie inside the range; nDataOffset then
// receives their offset from pItems. Reads nothing outside the range whatever the bytes say.
bool FindBdAddrItem(ConfigLayout layout, const uint8_t* pItems, size_t nAvailable, size_t& nDataOffset);

// Detects the layout of a block and finds its BD_ADDR item; nDataOffset is from the block's start.
bool FindBdAddrInBlock(const uint8_t* pBlock, size_t nSize, size_t& nDataOffset);

// Exactly 12 hexadecimal digits (either case), read two by two, most significant byte first.
bool ParseBdAddrText(const std::string& strText, BdAddr& arAddress);

// Writes the address into the BD_ADDR item of the first block that holds one, least significant
// byte first. False, with nothing changed, when the text is not 12 hexadecimal digits or no block
// holds the item. Blocks of 10 bytes or fewer are passed over.
bool ReplaceBdAddr(CMemoryBlockCollection& collection, const std::string& strAddressText);

// The job's failure text when no configuration source took the address.
std::string BdAddrOverrideFailureText(const std::string& strAddressText);

// Device addresses (BD_ADDR) as the pool keeps them: 48-bit values, shown as 12 upper-case
// hexadecimal digits, the form -BDADDR takes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

constexpr uint64_t kLargestBdAddress = 0xFFFFFFFFFFFFULL;

// Reads 12 hexadecimal digits (either case), optionally written as six pairs separated by ":"
// or "-" as labels print them. False for any other text.
bool ParseBdAddress(std::string_view text, uint64_t& nAddress);

// "0123456789AB" for 0x0123456789AB; only the low 48 bits are shown.
std::string BdAddressText(uint64_t nAddress);

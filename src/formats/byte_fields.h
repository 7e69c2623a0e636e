// Little-endian and variable-length integer fields inside byte buffers. Readers take the number of
// bytes available and never look past it.
#pragma once

#include <cstddef>
#include <cstdint>

uint16_t ReadUint16LE(const uint8_t* p);
uint32_t ReadUint32LE(const uint8_t* p);
// Write least significant byte first; return the number of bytes written (2 or 4).
size_t WriteUint16LE(uint8_t* p, uint16_t nValue);
size_t WriteUint32LE(uint8_t* p, uint32_t nValue);

// Varint: 7 bits a byte, least significant group first, bit 7 set on every byte but the last.
// Stops after the first byte with bit 7 clear, after 5 bytes, or when nAvailable bytes are used.
// Returns the number of bytes used (0 only when nAvailable is 0); nValue receives the value.
size_t ReadVarint32(const uint8_t* p, size_t nAvailable, uint32_t& nValue);

// Bounds-checked readers of wire bytes: false, and nothing read, when the field does not fit.
bool ReadUint16LE(const uint8_t* p, size_t nAvailable, size_t nOffset, uint16_t& nValue);
bool ReadUint32LE(const uint8_t* p, size_t nAvailable, size_t nOffset, uint32_t& nValue);

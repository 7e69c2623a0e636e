// Builds NCD patch files for tests: a header in either layout (NCD_RFU 0x04: records with a PID
// byte and a 4-byte LENGTH; 0x01: no PID byte and a 2-byte LENGTH), patch records and signature
// records (type 6). Records carry the NCI header 2F 2E and payloads of repeatable bytes.
#pragma once

#include <cstdint>
#include <vector>

namespace ncd_test {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kRfuWithPid = 0x04;     // PID byte in every record, 4-byte LENGTH
constexpr uint8_t kRfuWithoutPid = 0x01;  // no PID byte, 2-byte LENGTH
constexpr uint8_t kPid = 0x10;
constexpr uint8_t kSignatureType = 0x06;
constexpr uint8_t kPatchType = 0x02;

inline bool HasPid(uint8_t nRfu) { return (nRfu & 0x01) == 0; }

inline Bytes Header(uint8_t nRfu, uint8_t nPatchCount = 1) {
  Bytes header = {0x34, 0x12, 0x01, 0x00, 0x02, 0x00, nRfu, nPatchCount, 0x00};
  const size_t nLengthBytes = (nRfu & 0x04) != 0 ? 4 : 2;
  header.insert(header.end(), nLengthBytes, 0xAA);  // LENGTH: read, not used
  header.insert(header.end(), 5, 0x00);             // PATCH_DESC_RFU
  return header;
}

// A record of the layout whose payload is the type byte and nRestBytes bytes from nSeed on.
inline Bytes Record(uint8_t nRfu, uint8_t nType, size_t nRestBytes, uint8_t nSeed) {
  Bytes record;
  if (HasPid(nRfu)) record.push_back(kPid);
  record.push_back(0x2F);
  record.push_back(0x2E);
  record.push_back(static_cast<uint8_t>(nRestBytes + 1));
  record.push_back(nType);
  for (size_t i = 0; i < nRestBytes; ++i) record.push_back(static_cast<uint8_t>(nSeed + i * 13));
  return record;
}
inline Bytes PatchRecord(uint8_t nRfu, size_t nRestBytes, uint8_t nSeed) {
  return Record(nRfu, kPatchType, nRestBytes, nSeed);
}
inline Bytes SignatureRecord(uint8_t nRfu, size_t nRestBytes, uint8_t nSeed) {
  return Record(nRfu, kSignatureType, nRestBytes, nSeed);
}

inline Bytes File(uint8_t nRfu, const std::vector<Bytes>& records) {
  Bytes file = Header(nRfu, static_cast<uint8_t>(records.empty() ? 1 : records.size()));
  for (const Bytes& record : records) file.insert(file.end(), record.begin(), record.end());
  return file;
}

// Sum of the record lengths: what a complete download counts as written.
inline uint32_t TotalBytes(const std::vector<Bytes>& records) {
  uint32_t nTotal = 0;
  for (const Bytes& record : records) nTotal += static_cast<uint32_t>(record.size());
  return nTotal;
}

}  // namespace ncd_test

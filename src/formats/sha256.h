// SHA-256 digests, so a record can say exactly which file went into a chip.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Incremental SHA-256: feed the bytes in any pieces with Update, then call Final once.
class CSha256 {
 public:
  static constexpr size_t kDigestSize = 32;
  using Digest = std::array<uint8_t, kDigestSize>;

  CSha256();
  void Update(const uint8_t* pData, size_t nSize);
  void Update(std::string_view data) { Update(reinterpret_cast<const uint8_t*>(data.data()), data.size()); }
  // The digest of everything fed so far; the object must not be fed again afterwards.
  Digest Final();

 private:
  static constexpr size_t kBlockSize = 64;
  void Compress(const uint8_t* pBlock);

  std::array<uint32_t, 8> m_arState;
  std::array<uint8_t, kBlockSize> m_arBlock{};
  size_t m_nBlockFill = 0;
  uint64_t m_nTotalBytes = 0;
};

// The digest as 64 lower-case hexadecimal digits (the form sha256sum prints).
std::string Sha256DigestText(const CSha256::Digest& digest);

// SHA-256 of a whole text, as 64 lower-case hexadecimal digits.
std::string Sha256Text(std::string_view data);

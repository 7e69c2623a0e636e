/*
 * Computes SHA-256 digests incrementally. Update buffers input into a 64-byte block and runs
 * Compress on each full block, which folds it into the eight-word state. Final appends the 0x80
 * marker, zero padding and the 64-bit bit length, compresses the last one or two blocks and reads
 * the state out big-endian. Sha256DigestText turns the 32 bytes into lower-case hex, and
 * Sha256Text chains the three for one whole text.
 */
#include "formats/sha256.h"

#include <algorithm>

namespace {

constexpr std::array<uint32_t, 64> kRoundConstants = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

constexpr std::array<uint32_t, 8> kInitialState = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// Bytes at the end of the last block that hold the message length in bits.
constexpr size_t kLengthFieldSize = 8;

// Every call here passes 2 to 25, so both shift counts stay below 32.
uint32_t RotateRight(uint32_t nValue, unsigned nBits) { return (nValue >> nBits) | (nValue << (32 - nBits)); }

// The first byte is the most significant: bytes 01 02 03 04 give 0x01020304.
uint32_t ReadBigEndian32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

}  // namespace

CSha256::CSha256() : m_arState(kInitialState) {}

void CSha256::Compress(const uint8_t* pBlock) {
  std::array<uint32_t, 64> w{};
  // The first 16 schedule words come straight from the block; the other 48 each mix four earlier
  // words, with additions wrapping modulo 2^32.
  for (size_t i = 0; i < 16; ++i) w[i] = ReadBigEndian32(pBlock + 4 * i);
  for (size_t i = 16; i < 64; ++i) {
    const uint32_t s0 = RotateRight(w[i - 15], 7) ^ RotateRight(w[i - 15], 18) ^ (w[i - 15] >> 3);
    const uint32_t s1 = RotateRight(w[i - 2], 17) ^ RotateRight(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint32_t a = m_arState[0], b = m_arState[1], c = m_arState[2], d = m_arState[3];
  uint32_t e = m_arState[4], f = m_arState[5], g = m_arState[6], h = m_arState[7];
  for (size_t i = 0; i < 64; ++i) {
    const uint32_t s1 = RotateRight(e, 6) ^ RotateRight(e, 11) ^ RotateRight(e, 25);
    const uint32_t ch = (e & f) ^ (~e & g);
    const uint32_t t1 = h + s1 + ch + kRoundConstants[i] + w[i];
    const uint32_t s0 = RotateRight(a, 2) ^ RotateRight(a, 13) ^ RotateRight(a, 22);
    const uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
    const uint32_t t2 = s0 + maj;
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  // Added into the state rather than replacing it, so each block's result builds on every block
  // before it.
  m_arState[0] += a;
  m_arState[1] += b;
  m_arState[2] += c;
  m_arState[3] += d;
  m_arState[4] += e;
  m_arState[5] += f;
  m_arState[6] += g;
  m_arState[7] += h;
}

void CSha256::Update(const uint8_t* pData, size_t nSize) {
  // Counted before buffering because Final needs the whole input length, not just the bytes still
  // in the block.
  m_nTotalBytes += nSize;
  while (nSize > 0) {
    // Takes only what fits in the free room: with 60 bytes buffered and 10 fed, 4 complete the
    // block, which is compressed, and 6 start the next one.
    const size_t nTake = std::min(nSize, kBlockSize - m_nBlockFill);
    std::copy(pData, pData + nTake, m_arBlock.begin() + static_cast<std::ptrdiff_t>(m_nBlockFill));
    m_nBlockFill += nTake;
    pData += nTake;
    nSize -= nTake;
    if (m_nBlockFill == kBlockSize) {
      Compress(m_arBlock.data());
      m_nBlockFill = 0;
    }
  }
}

CSha256::Digest CSha256::Final() {
  const uint64_t nBitLength = m_nTotalBytes * 8;
  // m_nBlockFill is below 64 here, since Update compresses a full block at once, so the marker
  // always fits.
  m_arBlock[m_nBlockFill++] = 0x80;
  // No room for the length after the marker: pad this block out and start another.
  if (m_nBlockFill > kBlockSize - kLengthFieldSize) {
    // With 55 bytes buffered the marker makes 56 and the length still fits; with 56 bytes it makes
    // 57, over 56, so a second block is needed.
    std::fill(m_arBlock.begin() + static_cast<std::ptrdiff_t>(m_nBlockFill), m_arBlock.end(), 0);
    Compress(m_arBlock.data());
    m_nBlockFill = 0;
  }
  std::fill(m_arBlock.begin() + static_cast<std::ptrdiff_t>(m_nBlockFill), m_arBlock.end() - kLengthFieldSize, 0);
  for (size_t i = 0; i < kLengthFieldSize; ++i) {
    // Big-endian: i = 0 puts the lowest byte of the bit length at index 63.
    m_arBlock[kBlockSize - 1 - i] = static_cast<uint8_t>(nBitLength >> (8 * i));
  }
  Compress(m_arBlock.data());
  Digest digest{};
  for (size_t i = 0; i < m_arState.size(); ++i) {
    // Each state word is written high byte first, so digest[0] is the top byte of m_arState[0].
    for (size_t j = 0; j < 4; ++j) digest[4 * i + j] = static_cast<uint8_t>(m_arState[i] >> (24 - 8 * j));
  }
  return digest;
}

std::string Sha256DigestText(const CSha256::Digest& digest) {
  static constexpr char kHexDigits[] = "0123456789abcdef";
  std::string strText;
  strText.reserve(2 * digest.size());
  for (const uint8_t nByte : digest) {
    // High nibble first: the byte 0x0a becomes "0a".
    strText += kHexDigits[nByte >> 4];
    strText += kHexDigits[nByte & 0x0F];
  }
  return strText;
}

std::string Sha256Text(std::string_view data) {
  // A fresh object for each call, because Final ends an object's use.
  CSha256 sha;
  sha.Update(data);
  return Sha256DigestText(sha.Final());
}

#include "formats/intel_hex_text_reader.h"

#include <algorithm>
#include <cstring>

namespace {
// A piece may need one look-ahead byte (the line feed after a carriage return at its end); two
// pieces' worth lets every refill move at least one whole piece in.
constexpr size_t kMinBufferSize = 2 * (CIntelHexTextReader::kMaxPieceLength + 1);

// Offset of the first line feed or carriage return among the first nCount bytes, or nCount.
size_t FindLineEnd(const char* pText, size_t nCount) {
  const void* pLineFeed = std::memchr(pText, '\n', nCount);
  const size_t nLineFeed =
      pLineFeed == nullptr ? nCount : static_cast<size_t>(static_cast<const char*>(pLineFeed) - pText);
  const void* pReturn = std::memchr(pText, '\r', nLineFeed);
  return pReturn == nullptr ? nLineFeed : static_cast<size_t>(static_cast<const char*>(pReturn) - pText);
}
}  // namespace

CIntelHexTextReader::CIntelHexTextReader(size_t nBufferSize) : m_nBufferSize(std::max(nBufferSize, kMinBufferSize)) {}

bool CIntelHexTextReader::Open(const std::string& strPath) {
  Close();
  m_pFile = OpenReadableFile(strPath, true);
  if (m_pFile == nullptr) {
    return false;
  }
  // Our own buffer does the buffering; a second one in the stream would only copy twice.
  std::setvbuf(m_pFile.get(), nullptr, _IONBF, 0);
  if (!m_pBuffer) {
    m_pBuffer.reset(new char[m_nBufferSize]);  // left uninitialised: only bytes read are looked at
  }
  return Rewind();
}

void CIntelHexTextReader::Close() {
  m_pFile.reset();
  m_nBegin = 0;
  m_nEnd = 0;
  m_bEndOfFile = false;
  m_bReadFailed = false;
  m_bLineOpen = false;
  m_bContinuesLine = false;
}

bool CIntelHexTextReader::Rewind() {
  if (m_pFile == nullptr) {
    return false;
  }
  m_nBegin = 0;
  m_nEnd = 0;
  m_bEndOfFile = false;
  m_bLineOpen = false;
  m_bContinuesLine = false;
  m_bReadFailed = std::fseek(m_pFile.get(), 0, SEEK_SET) != 0;
  if (!m_bReadFailed) {
    Refill();
  }
  // A file that fails at once (some systems let a directory be opened) reads as no file at all.
  if (m_bReadFailed) {
    m_pFile.reset();
    return false;
  }
  return true;
}

void CIntelHexTextReader::Refill() {
  if (m_bEndOfFile) {
    return;
  }
  const size_t nKept = m_nEnd - m_nBegin;
  std::memmove(m_pBuffer.get(), m_pBuffer.get() + m_nBegin, nKept);
  m_nBegin = 0;
  m_nEnd = nKept;
  const size_t nWanted = m_nBufferSize - m_nEnd;
  const size_t nGot = std::fread(m_pBuffer.get() + m_nEnd, 1, nWanted, m_pFile.get());
  m_nEnd += nGot;
  if (nGot < nWanted) {
    m_bEndOfFile = true;
    m_bReadFailed = std::ferror(m_pFile.get()) != 0;
  }
}

bool CIntelHexTextReader::NextPiece(std::string_view& piece) {
  if (m_pFile == nullptr || m_bReadFailed) {
    return false;
  }
  // Enough bytes in view for the longest piece and the one byte after it.
  if (m_nEnd - m_nBegin <= kMaxPieceLength) {
    Refill();
    if (m_bReadFailed) {
      return false;
    }
  }
  const size_t nAvailable = m_nEnd - m_nBegin;
  if (nAvailable == 0) {
    return false;
  }
  const char* pStart = m_pBuffer.get() + m_nBegin;
  size_t nTake = std::min(nAvailable, kMaxPieceLength);
  bool bLineEnded = false;
  const size_t nScan = std::min(nAvailable, kMaxPieceLength + 1);
  const size_t nLineEnd = FindLineEnd(pStart, nScan);
  // The line end takes one character of room, whether it is one byte or the pair.
  if (nLineEnd < nScan && nLineEnd < kMaxPieceLength) {
    nTake = nLineEnd + 1;
    // The look-ahead byte is in view: a refill leaves more than a piece unless the file ended.
    if (pStart[nLineEnd] == '\r' && nTake < nAvailable && pStart[nTake] == '\n') {
      ++nTake;
    }
    bLineEnded = true;
  }
  piece = std::string_view(pStart, nTake);
  m_nBegin += nTake;
  m_bContinuesLine = m_bLineOpen;
  m_bLineOpen = !bLineEnded;
  return true;
}

/*
 * Wraps a file handle and adds up the bytes each read returns, so Position stays the offset of the
 * next byte.
 */
#include "formats/binary_file_reader.h"

bool CBinaryFileReader::Open(const std::string& strPath) {
  m_pFile = OpenReadableFile(strPath, true);
  m_strPath = strPath;
  m_nPosition = 0;
  return m_pFile != nullptr;
}

void CBinaryFileReader::Close() { m_pFile.reset(); }

CBinaryFileReader::ReadResult CBinaryFileReader::Read(uint8_t* pDest, size_t nCount) {
  if (m_pFile == nullptr) {
    return ReadResult::kError;
  }
  if (nCount == 0) {
    return ReadResult::kComplete;
  }
  const size_t nRead = std::fread(pDest, 1, nCount, m_pFile.get());
  m_nPosition += nRead;
  if (nRead == nCount) {
    return ReadResult::kComplete;
  }
  // A short read counts as an error only when the stream's error flag is set; otherwise the file
  // has ended.
  return std::ferror(m_pFile.get()) != 0 ? ReadResult::kError : ReadResult::kEndOfFile;
}

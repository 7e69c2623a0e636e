#include "formats/binary_file_reader.h"

bool CBinaryFileReader::Open(const std::string& strPath) {
  m_pFile = OpenReadableFile(strPath, true);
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
  if (std::fread(pDest, 1, nCount, m_pFile.get()) == nCount) {
    return ReadResult::kComplete;
  }
  return std::ferror(m_pFile.get()) != 0 ? ReadResult::kError : ReadResult::kEndOfFile;
}

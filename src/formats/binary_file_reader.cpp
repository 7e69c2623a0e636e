#include "formats/binary_file_reader.h"

#include <filesystem>
#include <system_error>

CBinaryFileReader::~CBinaryFileReader() { Close(); }

bool CBinaryFileReader::Open(const std::string& strPath) {
  Close();
  if (strPath.empty()) {
    return false;
  }
  // fopen accepts a directory on POSIX and only the first read fails; refuse it up front so the
  // caller reports an open failure instead of an empty file.
  std::error_code ec;
  if (std::filesystem::is_directory(strPath, ec)) {
    return false;
  }
  m_pFile = std::fopen(strPath.c_str(), "rb");
  return m_pFile != nullptr;
}

void CBinaryFileReader::Close() {
  if (m_pFile != nullptr) {
    std::fclose(m_pFile);
    m_pFile = nullptr;
  }
}

CBinaryFileReader::ReadResult CBinaryFileReader::Read(uint8_t* pDest, size_t nCount) {
  if (m_pFile == nullptr) {
    return ReadResult::kError;
  }
  if (nCount == 0) {
    return ReadResult::kComplete;
  }
  if (std::fread(pDest, 1, nCount, m_pFile) == nCount) {
    return ReadResult::kComplete;
  }
  return std::ferror(m_pFile) != 0 ? ReadResult::kError : ReadResult::kEndOfFile;
}

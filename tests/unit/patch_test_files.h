// Scratch directory for the patch file loader tests: each test writes its own small files and the
// directory goes away with everything in it.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <system_error>
#include <vector>

class CPatchScratchDir {
 public:
  CPatchScratchDir() {
    std::string strTemplate = (std::filesystem::temp_directory_path() / "patch_test_XXXXXX").string();
    if (mkdtemp(strTemplate.data()) != nullptr) {
      m_strDir = strTemplate;
    }
  }
  ~CPatchScratchDir() {
    std::error_code ec;
    if (!m_strDir.empty()) {
      std::filesystem::remove_all(m_strDir, ec);
    }
  }
  CPatchScratchDir(const CPatchScratchDir&) = delete;
  CPatchScratchDir& operator=(const CPatchScratchDir&) = delete;

  bool Valid() const { return !m_strDir.empty(); }
  const std::string& Dir() const { return m_strDir; }
  std::string Path(const std::string& strName) const { return m_strDir + "/" + strName; }

  // Writes the bytes to a file of that name and returns its path.
  std::string Write(const std::string& strName, const std::vector<uint8_t>& bytes) const {
    const std::string strPath = Path(strName);
    std::ofstream file(strPath, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return strPath;
  }

 private:
  std::string m_strDir;
};

inline std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const std::vector<uint8_t>& part : parts) {
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

// Bytes 0, 1, 2, ... of the given count, so misplaced data shows.
inline std::vector<uint8_t> Ramp(size_t nCount, uint8_t nFirst = 0) {
  std::vector<uint8_t> bytes(nCount);
  for (size_t i = 0; i < nCount; ++i) {
    bytes[i] = static_cast<uint8_t>(nFirst + i);
  }
  return bytes;
}

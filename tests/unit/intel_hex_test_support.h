// Helpers shared by the Intel hex tests: a scratch folder and hand-made hex lines.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace hex_test {

// A fresh folder under the system's temporary folder, removed with everything in it.
class CScratchDir {
 public:
  CScratchDir() {
    std::string strTemplate = (std::filesystem::temp_directory_path() / "hex_test_XXXXXX").string();
    if (mkdtemp(strTemplate.data()) != nullptr) {
      m_path = strTemplate;
    }
  }
  ~CScratchDir() {
    std::error_code error;
    std::filesystem::remove_all(m_path, error);
  }
  CScratchDir(const CScratchDir&) = delete;
  CScratchDir& operator=(const CScratchDir&) = delete;

  bool Valid() const { return !m_path.empty(); }
  std::string Dir() const { return m_path.string(); }
  std::string Path(const std::string& strName) const { return (m_path / strName).string(); }

  // Writes the bytes as they are (no line-end translation) and returns the path.
  std::string Write(const std::string& strName, const std::string& strContent) const {
    const std::string strPath = Path(strName);
    std::ofstream file(strPath, std::ios::binary);
    file.write(strContent.data(), static_cast<std::streamsize>(strContent.size()));
    return strPath;
  }

 private:
  std::filesystem::path m_path;
};

inline std::vector<uint8_t> ReadBinary(const std::string& strPath) {
  std::ifstream file(strPath, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// One record in upper-case hex with its correct checksum (no line end).
inline std::string HexLine(uint16_t nAddress, uint8_t nType, const std::vector<uint8_t>& data) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string strLine = ":";
  unsigned nSum = 0;
  auto put = [&](uint8_t nByte) {
    strLine += kDigits[nByte >> 4];
    strLine += kDigits[nByte & 0xF];
    nSum += nByte;
  };
  put(static_cast<uint8_t>(data.size()));
  put(static_cast<uint8_t>(nAddress >> 8));
  put(static_cast<uint8_t>(nAddress));
  put(nType);
  for (uint8_t nByte : data) {
    put(nByte);
  }
  put(static_cast<uint8_t>(0x100 - (nSum & 0xFF)));
  return strLine;
}

inline std::string DataLine(uint16_t nAddress, const std::vector<uint8_t>& data) {
  return HexLine(nAddress, 0x00, data);
}
inline std::string LinearLine(uint16_t nUpper) {
  return HexLine(0, 0x04, {static_cast<uint8_t>(nUpper >> 8), static_cast<uint8_t>(nUpper)});
}
inline std::string SegmentLine(uint16_t nSegment) {
  return HexLine(0, 0x02, {static_cast<uint8_t>(nSegment >> 8), static_cast<uint8_t>(nSegment)});
}
inline std::string Base32Line(uint32_t nBase) {
  return HexLine(0, 0x05,
                 {static_cast<uint8_t>(nBase >> 24), static_cast<uint8_t>(nBase >> 16),
                  static_cast<uint8_t>(nBase >> 8), static_cast<uint8_t>(nBase)});
}

// n bytes counting up from nFirst, so misplaced bytes show.
inline std::vector<uint8_t> Bytes(size_t n, uint8_t nFirst = 0) {
  std::vector<uint8_t> data(n);
  for (size_t i = 0; i < n; ++i) {
    data[i] = static_cast<uint8_t>(nFirst + i);
  }
  return data;
}

// Joins lines with line feeds, each line ended by one.
inline std::string Lines(const std::vector<std::string>& lines) {
  std::string strText;
  for (const std::string& strLine : lines) {
    strText += strLine;
    strText += '\n';
  }
  return strText;
}

}  // namespace hex_test

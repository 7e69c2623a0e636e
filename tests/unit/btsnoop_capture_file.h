// Reads a btsnoop capture back for tests: the header and every record, each field taken from its
// bytes (big-endian), and whether the file ended cleanly on a record boundary.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

// A scratch folder of the test's own, removed with everything in it.
class CCaptureScratchDir {
 public:
  // mkdtemp overwrites the six X's in the string's own buffer, which is why the template is a
  // non-const string; if it fails, m_strDir stays empty and the destructor removes nothing.
  CCaptureScratchDir() {
    std::string strTemplate = (std::filesystem::temp_directory_path() / "btsnoop_test_XXXXXX").string();
    if (mkdtemp(strTemplate.data()) != nullptr) m_strDir = strTemplate;
  }
  ~CCaptureScratchDir() {
    std::error_code error;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    if (!m_strDir.empty()) std::filesystem::remove_all(m_strDir, error);
  }
  // Copying is off so that only one object ever removes the folder.
  CCaptureScratchDir(const CCaptureScratchDir&) = delete;
  CCaptureScratchDir& operator=(const CCaptureScratchDir&) = delete;

  const std::string& Dir() const { return m_strDir; }
  std::string Path(const std::string& strName) const { return m_strDir + "/" + strName; }

 private:
  std::string m_strDir;
};

struct BtsnoopRecord {
  uint32_t nOriginalLength = 0;
  uint32_t nIncludedLength = 0;
  uint32_t nFlags = 0;
  uint32_t nDrops = 0;
  uint64_t nTimestamp = 0;
  std::vector<uint8_t> data;
};

struct BtsnoopCapture {
  std::vector<uint8_t> header;  // the first 16 bytes, or fewer when the file is shorter
  uint32_t nVersion = 0;
  uint32_t nDatalink = 0;
  std::vector<BtsnoopRecord> records;
  bool bWhole = false;  // a full header and only whole records
};

// Reads nWidth bytes from nAt, most significant first, with no bounds check: the caller makes sure
// they exist. For example {0x00, 0x00, 0x03, 0xEA} gives 1002.
inline uint64_t BigEndianAt(const std::vector<uint8_t>& bytes, size_t nAt, size_t nWidth) {
  uint64_t nValue = 0;
  for (size_t i = 0; i < nWidth; ++i) nValue = (nValue << 8) | bytes[nAt + i];
  return nValue;
}

// Walks the layout: a 16-byte header with the version at offset 8 and the datalink at 12, then
// records, each a 24-byte header (original length, included length, flags, drops, 8-byte
// timestamp) followed by the included bytes.
inline BtsnoopCapture ReadBtsnoopFile(const std::string& strPath) {
  constexpr size_t kHeaderBytes = 16;
  constexpr size_t kRecordHeaderBytes = 24;
  std::ifstream file(strPath, std::ios::binary);
  // A file that cannot be opened reads as no bytes, giving an empty header and bWhole false.
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  BtsnoopCapture capture;
  capture.header.assign(bytes.begin(),
                        bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), kHeaderBytes)));
  if (bytes.size() < kHeaderBytes) return capture;
  capture.nVersion = static_cast<uint32_t>(BigEndianAt(bytes, 8, 4));
  capture.nDatalink = static_cast<uint32_t>(BigEndianAt(bytes, 12, 4));
  size_t nAt = kHeaderBytes;
  // nAt never passes bytes.size(), so the unsigned subtraction cannot wrap; fewer than 24 bytes
  // left ends the loop.
  while (bytes.size() - nAt >= kRecordHeaderBytes) {
    BtsnoopRecord record;
    record.nOriginalLength = static_cast<uint32_t>(BigEndianAt(bytes, nAt, 4));
    record.nIncludedLength = static_cast<uint32_t>(BigEndianAt(bytes, nAt + 4, 4));
    record.nFlags = static_cast<uint32_t>(BigEndianAt(bytes, nAt + 8, 4));
    record.nDrops = static_cast<uint32_t>(BigEndianAt(bytes, nAt + 12, 4));
    record.nTimestamp = BigEndianAt(bytes, nAt + 16, 8);
    nAt += kRecordHeaderBytes;
    // A record whose data is cut short is dropped, and bWhole stays false.
    if (bytes.size() - nAt < record.nIncludedLength) return capture;
    record.data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(nAt),
                       bytes.begin() + static_cast<std::ptrdiff_t>(nAt + record.nIncludedLength));
    nAt += record.nIncludedLength;
    capture.records.push_back(std::move(record));
  }
  // Leftover bytes too few for a record header also make the capture not whole.
  capture.bWhole = nAt == bytes.size();
  return capture;
}

// Byte-vector helpers shared by the unit tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace test_bytes {

using Bytes = std::vector<uint8_t>;

// "01 03 0C 00" -> bytes; a test literal, so malformed text is a test bug.
inline Bytes Hex(const std::string& strText) {
  Bytes arBytes;
  for (size_t i = 0; i < strText.size();) {
    if (strText[i] == ' ') {
      ++i;
      continue;
    }
    arBytes.push_back(static_cast<uint8_t>(std::stoul(strText.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return arBytes;
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes arAll;
  for (const Bytes& part : parts) {
    arAll.insert(arAll.end(), part.begin(), part.end());
  }
  return arAll;
}

}  // namespace test_bytes

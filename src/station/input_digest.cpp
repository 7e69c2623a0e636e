/*
 * Hashes an input file for the run record by streaming it through CSha256 in 64 KiB chunks, and
 * fills the RunInputFile only once the whole file was read without error.
 */
#include "station/input_digest.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "formats/sha256.h"

namespace {

constexpr size_t kReadChunkSize = 64 * 1024;

}  // namespace

std::string DigestInputFile(const std::string& strPath, RunInputFile& file) {
  std::FILE* pFile = std::fopen(strPath.c_str(), "rb");
  if (pFile == nullptr) return "Cannot read " + strPath + ": " + std::strerror(errno);
  CSha256 sha;
  std::array<uint8_t, kReadChunkSize> arChunk{};
  size_t nRead = 0;
  while ((nRead = std::fread(arChunk.data(), 1, arChunk.size(), pFile)) > 0) sha.Update(arChunk.data(), nRead);
  // fread returns 0 both at the end and on an error; ferror tells them apart, so a read cut short
  // never becomes the digest of part of a file.
  const bool bFailed = std::ferror(pFile) != 0;
  std::fclose(pFile);
  if (bFailed) return "Cannot read " + strPath;
  file.strPath = strPath;
  file.strSha256 = Sha256DigestText(sha.Final());
  return "";
}

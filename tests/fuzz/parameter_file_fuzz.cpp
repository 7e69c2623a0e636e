// Any bytes loaded as a download parameter file, without a preset name, with a fixed one and with
// the last quoted name of the input: no crash, only the known results, and every stored parameter a
// non-empty name and value free of NUL bytes.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ferrowind/job/download_parameter_set.h"

namespace {

// Replaces the contents of one in-memory file with the input and returns a path that opens it.
// An anonymous memory file leaves nothing behind, not even after a crash, and spares the disk
// a truncate per run (which made a disk file several times slower).
std::string WriteInputFile(const uint8_t* pData, size_t nSize) {
  static const int s_nFd = memfd_create("parameter_file_fuzz", 0);
  if (s_nFd < 0) {
    std::perror("memfd_create");
    std::abort();
  }
  if (ftruncate(s_nFd, 0) != 0) std::abort();
  size_t nWritten = 0;
  while (nWritten < nSize) {
    const ssize_t n = pwrite(s_nFd, pData + nWritten, nSize - nWritten, static_cast<off_t>(nWritten));
    if (n <= 0) std::abort();
    nWritten += static_cast<size_t>(n);
  }
  return "/proc/self/fd/" + std::to_string(s_nFd);
}

// The text between the last two double quotes of the input: in a file that names its presets
// last, the last preset, which is not found unless the earlier ones are skipped correctly.
std::string LastQuotedText(const std::string& strInput) {
  const size_t nClose = strInput.rfind('"');
  if (nClose == std::string::npos || nClose == 0) return "";
  const size_t nOpen = strInput.rfind('"', nClose - 1);
  if (nOpen == std::string::npos) return "";
  return strInput.substr(nOpen + 1, nClose - nOpen - 1);
}

void LoadAndCheck(const std::string& strFileSpec, size_t nEqualSigns) {
  CDownloadParameterSet set;
  const std::string strError = set.LoadFromDownloadParametersFile(strFileSpec);
  if (!strError.empty() && strError.rfind("In the NWP file ", 0) != 0) std::abort();
  if (!strError.empty() && set.Parameters().Count() != 0) std::abort();
  if (set.Parameters().Count() > nEqualSigns) std::abort();  // each parameter needs an "=" of its own
  std::vector<std::string> names;
  std::vector<std::string> values;
  set.Parameters().ListAll(names, values);
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i].empty() || values[i].empty()) std::abort();
    if (names[i].find('\0') != std::string::npos || values[i].find('\0') != std::string::npos) std::abort();
    if (values[i].find('\n') != std::string::npos) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  const std::string strPath = WriteInputFile(pData, nSize);
  const std::string strInput(reinterpret_cast<const char*>(pData), nSize);
  const size_t nEqualSigns = static_cast<size_t>(std::count(strInput.begin(), strInput.end(), '='));
  LoadAndCheck(strPath, nEqualSigns);
  LoadAndCheck(strPath + "@A", nEqualSigns);
  LoadAndCheck(strPath + "@" + LastQuotedText(strInput), nEqualSigns);
  return 0;
}

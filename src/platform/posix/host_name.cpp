#include "platform/host_name.h"

#include <unistd.h>

#include <array>

namespace {

// Host names are at most 255 bytes; one more for the terminating zero.
constexpr size_t kHostNameBufferSize = 256;

}  // namespace

std::string GetHostName() {
  std::array<char, kHostNameBufferSize> arName{};
  if (gethostname(arName.data(), arName.size() - 1) != 0) return "";
  arName.back() = '\0';  // a truncated name need not be terminated
  return std::string(arName.data());
}

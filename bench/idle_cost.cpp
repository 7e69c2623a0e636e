// CPU cost of an idle connection: a connected UART connector on a pseudo-terminal whose other end
// never sends, and a caller blocked in WaitForReceivedBytes. Prints the CPU time the whole process
// used as a percentage of one core; exits 1 when it reaches the limit.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "transport/uart_connector.h"

namespace {

constexpr uint32_t kIdleMilliseconds = 5000;
// An idle link must leave the machine to the work that matters (and to other tools).
constexpr double kLimitPercent = 2.0;

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace

int main() {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  char szSlave[128] = {};
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, szSlave, sizeof szSlave) != 0) {
    std::fprintf(stderr, "idle_cost: no pseudo-terminal\n");
    return 2;
  }
  CCommunicationParameters parameters;
  parameters.SetParameters(std::string(" PORT=") + szSlave + "\n BAUDRATE=115200\n");
  CUARTConnector connector;
  const std::string strError = connector.Connect(parameters, nullptr, nullptr);
  if (!strError.empty()) {
    std::fprintf(stderr, "idle_cost: %s\n", strError.c_str());
    return 2;
  }

  const double fCpuBefore = CpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  const bool bGotBytes = connector.WaitForReceivedBytes(kIdleMilliseconds);
  const double fWall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double fPercent = 100.0 * (CpuSeconds() - fCpuBefore) / fWall;

  connector.Disconnect();
  close(master);
  std::printf("idle connection: %.3f%% of one core over %.2f s (limit %.1f%%)%s\n", fPercent, fWall, kLimitPercent,
              bGotBytes ? " [unexpected bytes]" : "");
  return fPercent < kLimitPercent && !bGotBytes ? 0 : 1;
}

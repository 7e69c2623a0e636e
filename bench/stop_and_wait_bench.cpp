// The reference host for bench/download_throughput.sh: the least a host can do per chunk, in one
// thread: write one Write RAM packet (indicator, header, address, 240 data bytes) straight to the
// port, block in poll() until the 7-byte Command Complete is in, and send the next. Run against
// chipsim, it shows how close to the stop-and-wait bound any host can come through that chipsim
// and pseudo-terminal, so ferrowind's own figure can be judged against it.
//
// Usage: stop_and_wait_bench PORT CHUNKS RATE    (prints one line: time, bound, percentage)
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "formats/byte_fields.h"

namespace {

constexpr size_t kDataBytes = 240;
constexpr size_t kPacketBytes = kDataBytes + 8;  // indicator, opcode, length, address
constexpr size_t kReplyBytes = 7;                // indicator, event, length, credits, opcode, status
constexpr uint32_t kBitsPerByte = 10;
constexpr uint32_t kBaseAddress = 0x00100000;
constexpr int kReplyTimeoutMs = 2000;

// Waits for the reply's bytes; false on a timeout or a port error.
bool ReadReply(int fd) {
  size_t nHave = 0;
  uint8_t arBuffer[64];
  while (nHave < kReplyBytes) {
    pollfd pfd{fd, POLLIN, 0};
    if (poll(&pfd, 1, kReplyTimeoutMs) <= 0) return false;
    const ssize_t n = read(fd, arBuffer, sizeof(arBuffer));
    if (n <= 0) return false;
    nHave += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s PORT CHUNKS RATE\n", argv[0]);
    return 2;
  }
  const long nChunks = std::atol(argv[2]);
  const double dRate = std::atof(argv[3]);
  const int fd = open(argv[1], O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0 || nChunks <= 0 || dRate <= 0) {
    std::perror("stop_and_wait_bench");
    return 1;
  }
  termios settings{};
  tcgetattr(fd, &settings);
  cfmakeraw(&settings);
  tcsetattr(fd, TCSANOW, &settings);

  std::vector<uint8_t> arPacket(kPacketBytes);
  arPacket[0] = 0x01;
  arPacket[1] = 0x4C;
  arPacket[2] = 0xFC;
  arPacket[3] = static_cast<uint8_t>(kDataBytes + 4);
  for (size_t i = 0; i < kDataBytes; ++i) arPacket[8 + i] = static_cast<uint8_t>(i);

  const auto start = std::chrono::steady_clock::now();
  for (long nChunk = 0; nChunk < nChunks; ++nChunk) {
    WriteUint32LE(&arPacket[4], kBaseAddress + static_cast<uint32_t>(nChunk * kDataBytes));
    if (write(fd, arPacket.data(), arPacket.size()) != static_cast<ssize_t>(arPacket.size()) || !ReadReply(fd)) {
      std::fprintf(stderr, "stop_and_wait_bench: chunk %ld failed\n", nChunk);
      return 1;
    }
  }
  const double dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double dBoundSeconds = nChunks * static_cast<double>((kPacketBytes + kReplyBytes) * kBitsPerByte) / dRate;
  std::printf("%ld chunks in %.3f s, bound %.3f s: %.1f%%\n", nChunks, dSeconds, dBoundSeconds,
              100.0 * dBoundSeconds / dSeconds);
  close(fd);
  return 0;
}

// Round trip of one Write RAM exchange (240 data bytes and its Command Complete) against chipsim on
// a pseudo-terminal, through CUARTConnector and through a minimal loop that writes the same bytes
// straight to the port and blocks in poll() for the same reply. The two run in alternating rounds
// against the same chipsim, so both see the same machine load. Prints the medians and their ratio;
// exits 1 when the connector's median exceeds 1.5x the minimal loop's.
//
// Usage: exchange_roundtrip [exchanges-per-round] [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "chipsim_process.h"
#include "formats/byte_fields.h"
#include "formats/memory_block.h"
#include "transport/connector_factory.h"

namespace {

using chipsim_test::Bytes;
using Clock = std::chrono::steady_clock;

constexpr double kLimitRatio = 1.5;
constexpr size_t kDataBytes = 240;
constexpr uint32_t kBaseAddress = 0x00200000;
constexpr int kReplyTimeoutMs = 2000;
const Bytes kReply = {0x0E, 0x04, 0x01, 0x4C, 0xFC, 0x00};

// Write RAM with the HCI command indicator in front, as the loader sends it.
Bytes WriteRamPacket(uint32_t nAddress) {
  Bytes arPacket = {0x01, 0x4C, 0xFC, static_cast<uint8_t>(kDataBytes + 4), 0, 0, 0, 0};
  WriteUint32LE(&arPacket[4], nAddress);
  for (size_t i = 0; i < kDataBytes; ++i) {
    arPacket.push_back(static_cast<uint8_t>(i * 7 + nAddress));
  }
  return arPacket;
}

bool HasReply(const Bytes& arHeld) {
  return std::search(arHeld.begin(), arHeld.end(), kReply.begin(), kReply.end()) != arHeld.end();
}

double MicrosecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// One round through the connector: the way the loader's exchanges wait for a reply.
bool ConnectorRound(const std::string& strPort, int nExchanges, std::vector<double>& arTimes) {
  std::string strError;
  const std::string strParameters = " PORT=" + strPort + "\n BAUDRATE=115200\n TXPREFIXBYTES=NONE\n";
  auto pConnector = CreateConnector(strParameters.c_str(), strError, nullptr, nullptr);
  if (!pConnector) {
    std::fprintf(stderr, "exchange_roundtrip: %s\n", strError.c_str());
    return false;
  }
  for (int i = 0; i < nExchanges; ++i) {
    const Bytes arPacket = WriteRamPacket(kBaseAddress + uint32_t(i) * kDataBytes);
    const auto start = Clock::now();
    pConnector->Transmit(arPacket.data(), static_cast<uint32_t>(arPacket.size()));
    Bytes arHeld;
    while (!HasReply(arHeld)) {
      if (!pConnector->WaitForReceivedBytes(kReplyTimeoutMs)) {
        std::fprintf(stderr, "exchange_roundtrip: no reply through the connector\n");
        return false;
      }
      uint8_t arBuffer[128];
      uint32_t nCount = 0;
      pConnector->Receive(arBuffer, sizeof arBuffer, nCount, false);
      arHeld.insert(arHeld.end(), arBuffer, arBuffer + nCount);
    }
    arTimes.push_back(MicrosecondsSince(start));
  }
  pConnector->Disconnect();
  return true;
}

// One round of the least a program can do: write, poll, read.
bool MinimalRound(const std::string& strPort, int nExchanges, std::vector<double>& arTimes) {
  const int fd = chipsim_test::OpenHostPort(strPort, B115200);
  if (fd < 0) {
    std::fprintf(stderr, "exchange_roundtrip: cannot open %s\n", strPort.c_str());
    return false;
  }
  bool bOk = true;
  for (int i = 0; i < nExchanges && bOk; ++i) {
    const Bytes arPacket = WriteRamPacket(kBaseAddress + uint32_t(i) * kDataBytes);
    const auto start = Clock::now();
    bOk = chipsim_test::SendAll(fd, arPacket);
    Bytes arHeld;
    while (bOk && !HasReply(arHeld)) {
      pollfd pfd{fd, POLLIN, 0};
      uint8_t arBuffer[128];
      const ssize_t n = poll(&pfd, 1, kReplyTimeoutMs) > 0 ? read(fd, arBuffer, sizeof arBuffer) : -1;
      bOk = n > 0;
      if (bOk) {
        arHeld.insert(arHeld.end(), arBuffer, arBuffer + n);
      }
    }
    arTimes.push_back(MicrosecondsSince(start));
  }
  close(fd);
  if (!bOk) {
    std::fprintf(stderr, "exchange_roundtrip: no reply to the minimal loop\n");
  }
  return bOk;
}

double Median(std::vector<double> arValues) {
  std::sort(arValues.begin(), arValues.end());
  return arValues[arValues.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int nPerRound = argc > 1 ? std::max(1, std::atoi(argv[1])) : 500;
  const int nRounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 6;

  chipsim_test::CChipsimProcess chipsim;
  if (!chipsim.Start(FW_CHIPSIM_PATH, {"--baud", "115200"})) {
    std::fprintf(stderr, "exchange_roundtrip: cannot start chipsim\n");
    return 2;
  }
  const std::string strPort = chipsim.ReadPort();
  if (strPort.empty()) {
    std::fprintf(stderr, "exchange_roundtrip: chipsim printed no port\n");
    return 2;
  }

  std::vector<double> arConnector;
  std::vector<double> arMinimal;
  for (int nRound = 0; nRound < nRounds; ++nRound) {
    if (!ConnectorRound(strPort, nPerRound, arConnector) || !MinimalRound(strPort, nPerRound, arMinimal)) {
      return 2;
    }
  }
  chipsim.Signal(SIGTERM);
  chipsim.Wait();

  const double fConnector = Median(arConnector);
  const double fMinimal = Median(arMinimal);
  const double fRatio = fConnector / fMinimal;
  std::printf("Write RAM %zu bytes, %d exchanges each way\n", kDataBytes, nPerRound * nRounds);
  std::printf("  CUARTConnector median: %8.1f us\n", fConnector);
  std::printf("  minimal poll loop median: %8.1f us\n", fMinimal);
  std::printf("  ratio: %.2f (limit %.1f)\n", fRatio, kLimitRatio);
  return fRatio <= kLimitRatio ? 0 : 1;
}

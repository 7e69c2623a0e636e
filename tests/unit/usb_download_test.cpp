// A whole download through the USB connector and the fake USB controller in-process: commands go
// out without a packet type and every reply, Read RAM's included, comes back without one.
#include <gtest/gtest.h>

#include "fake_usb_device.h"
#include "ferrowind/sequence/launch.h"
#include "sequence_test_support.h"
#include "transport/usb_connector.h"

namespace {

using namespace seq_test;

// Long enough never to be reached by a working download, short enough to end a broken test.
constexpr uint32_t kChangeWaitMs = 1000;
constexpr size_t kHciCommandHeaderBytes = 3;  // opcode (2) and parameter length

class UsbDownloadTest : public CSequenceFixture {
 protected:
  std::string Connect(CUSBConnector& connector) {
    CCommunicationParameters parameters;
    const std::string strError = parameters.SetParameters(" PORT=USB0\n BAUDRATE=115200\n");
    return strError.empty() ? connector.Connect(parameters, nullptr, nullptr) : strError;
  }
  // Starts the worker and waits for it as the runner does, on the downloader's changes.
  void RunOnWorker(CChipDownloader& downloader) {
    ASSERT_EQ(downloader.StartDownload(), "");
    for (uint64_t nSeen = downloader.GetChangeCount(); !downloader.HasWorkerEnded();
         nSeen = downloader.GetChangeCount()) {
      downloader.WaitForChange(nSeen, kChangeWaitMs);
    }
  }
  void ExpectControllerHoldsImages(CFakeUsbController& controller) {
    for (const auto* pBlocks : {&m_firmware, &m_config}) {
      for (const Block& block : *pBlocks) {
        EXPECT_EQ(controller.ReadMemory(block.nAddress, block.data.size()), block.data) << std::hex << block.nAddress;
      }
    }
  }
  // Opcodes of the commands of the given opcode the controller received.
  static size_t CountCommands(CFakeUsbController& controller, uint16_t nOpcode) {
    size_t nCount = 0;
    for (const Bytes& command : controller.Commands()) {
      nCount += command.size() >= 2 && (command[0] | (command[1] << 8)) == nOpcode ? 1 : 0;
    }
    return nCount;
  }
};

TEST_F(UsbDownloadTest, MinidriverWriteCrcReadBackAndLaunchReachTheChip) {
  AddMinidriver();
  SetRule("DLWriteVerifyMode", "write+verify");
  m_job.nCheckCrc = kTriStateOn;
  CFakeUsbController controller;
  CUSBConnector connector(controller.Opener());
  ASSERT_EQ(Connect(connector), "");
  CChipDownloader& downloader = Initialized(connector);
  RunOnWorker(downloader);

  ASSERT_EQ(State(), kStateCompleted) << LastError();
  ExpectControllerHoldsImages(controller);
  EXPECT_EQ(controller.ReadMemory(kMinidriver, kMinidriverSize), Pattern(kMinidriverSize, 0x44));
  EXPECT_EQ(controller.Launches(), (std::vector<uint32_t>{kMinidriver, kLaunch}));
  uint32_t nFirmwareVerified = 0, nConfigVerified = 0;
  downloader.GetStatus(nullptr, nullptr, &nFirmwareVerified, &nConfigVerified);
  EXPECT_EQ(nFirmwareVerified, kFirmwareASize + kFirmwareBSize);
  EXPECT_EQ(nConfigVerified, kConfigSize);
  // Both checks ran: a CRC per written block, and the read-back of every chunk.
  EXPECT_GT(CountCommands(controller, kOpVerifyCrc), 0u);
  EXPECT_GT(CountCommands(controller, kOpReadRam), 0u);
  // Each packet went out as a bare HCI command: its length byte covers exactly what follows.
  for (const Bytes& command : controller.Commands()) {
    ASSERT_GE(command.size(), kHciCommandHeaderBytes);
    EXPECT_EQ(size_t{command[2]}, command.size() - kHciCommandHeaderBytes);
  }
}

TEST_F(UsbDownloadTest, ALostReadBackReplyIsReadAgainAfterReconnectingTheController) {
  SetRule("DLWriteVerifyMode", "WRITE VERIFY");
  ChipModelOptions options;
  options.faults.arDrops.push_back({kOpReadRam, 1});
  CFakeUsbController controller(options);
  CUSBConnector connector(controller.Opener());
  ASSERT_EQ(Connect(connector), "");

  ASSERT_TRUE(Run(connector)) << LastError();
  EXPECT_EQ(State(), kStateCompleted);
  ExpectControllerHoldsImages(controller);
  EXPECT_EQ(controller.Launches(), std::vector<uint32_t>{kLaunch});
  // Opened and claimed again, without the kernel's driver getting the controller in between.
  EXPECT_EQ(controller.Opens(), 2);
  EXPECT_EQ(controller.Releases(), 1);
  EXPECT_EQ(controller.ReturnsToKernel(), 0);
  EXPECT_TRUE(connector.IsConnected());
}

}  // namespace

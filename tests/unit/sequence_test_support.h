// Shared by the download sequence tests: a job made of small Intel hex files written for the
// test (a two-block firmware, a configuration image, optionally a minidriver), a downloader run
// against the in-process chip model, and the checks that compare the chip with the images.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "chip_model_connector.h"
#include "ferrowind/engine/chip_downloader.h"
#include "ferrowind/engine/download_log.h"
#include "ferrowind/engine/downloader_tunables.h"
#include "ferrowind/sequence/download_sequence.h"
#include "ferrowind/sequence/sondrel_procedure.h"
#include "intel_hex_test_support.h"

namespace seq_test {

using Bytes = std::vector<uint8_t>;

// Addresses of the test images. The first firmware block is 70 bytes: chunks of 32, 32 and 6.
constexpr uint32_t kFirmwareA = 0x00100000;
constexpr uint32_t kFirmwareASize = 70;
constexpr uint32_t kFirmwareB = 0x00108000;
constexpr uint32_t kFirmwareBSize = 40;
constexpr uint32_t kConfig = 0x00200000;
constexpr uint32_t kConfigSize = 50;
constexpr uint32_t kMinidriver = 0x00080000;
constexpr uint32_t kMinidriverSize = 36;
constexpr uint32_t kLaunch = 0x00100010;

// Bytes that never look like erased flash and differ from their neighbours.
inline Bytes Pattern(size_t nCount, uint8_t nSeed) {
  Bytes bytes(nCount);
  for (size_t i = 0; i < nCount; ++i) bytes[i] = static_cast<uint8_t>((nSeed + i * 7) % 0xF0);
  return bytes;
}

struct Block {
  uint32_t nAddress;
  Bytes data;
};

// Intel hex for the blocks: 16-byte records behind extended linear address records. A block
// must not cross a 64 KiB boundary.
inline std::string HexText(const std::vector<Block>& blocks) {
  constexpr size_t kRecordBytes = 16;
  std::vector<std::string> lines;
  for (const Block& block : blocks) {
    lines.push_back(hex_test::LinearLine(static_cast<uint16_t>(block.nAddress >> 16)));
    for (size_t nOffset = 0; nOffset < block.data.size(); nOffset += kRecordBytes) {
      const size_t nCount = std::min(kRecordBytes, block.data.size() - nOffset);
      lines.push_back(hex_test::DataLine(static_cast<uint16_t>(block.nAddress + nOffset),
                                         Bytes(block.data.begin() + nOffset, block.data.begin() + nOffset + nCount)));
    }
  }
  lines.push_back(hex_test::HexLine(0, 0x01, {}));
  return hex_test::Lines(lines);
}

inline std::string ReadText(const std::string& strPath) {
  std::ifstream file(strPath);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

class CSequenceFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetTunables();
    ASSERT_TRUE(m_scratch.Valid());
    m_firmware = {{kFirmwareA, Pattern(kFirmwareASize, 0x11)}, {kFirmwareB, Pattern(kFirmwareBSize, 0x22)}};
    m_config = {{kConfig, Pattern(kConfigSize, 0x33)}};
    m_job.sources.firmwareFiles.push_back(m_scratch.Write("firmware.hex", HexText(m_firmware)));
    m_job.sources.configFiles.push_back(m_scratch.Write("config.hex", HexText(m_config)));
    m_job.sources.parameterSets.emplace_back("Test preset");
    m_job.bSondrelCompatible = true;
    m_job.nLaunchAddress = kLaunch;
  }
  void TearDown() override {
    m_pDownloader.reset();
    CloseProcessLog();
    ResetTunables();
  }

  void SetRule(const std::string& strName, const std::string& strValue) {
    ASSERT_EQ(m_job.sources.parameterSets.front().SetParameter(strName, strValue, true), "");
  }
  void AddMinidriver() {
    m_job.sources.minidriverFiles.push_back(
        m_scratch.Write("minidriver.hex", HexText({{kMinidriver, Pattern(kMinidriverSize, 0x44)}})));
  }
  std::string LogPath() const { return m_scratch.Path("download.log"); }
  void KeepLog() { m_job.sources.logFileName = LogPath(); }
  std::string FirmwarePath() const { return m_job.sources.firmwareFiles.front(); }
  std::string ConfigPath() const { return m_job.sources.configFiles.front(); }

  // A downloader for the job on the connector, initialised (state 1).
  CChipDownloader& Initialized(CSerialConnector& connector) {
    m_pDownloader = std::make_unique<CChipDownloader>(m_job, &connector, &m_sondrel);
    EXPECT_EQ(m_pDownloader->Initialize(), "");
    EXPECT_EQ(m_pDownloader->GetStatus(), kStateInitialized);
    return *m_pDownloader;
  }
  // Initialises a downloader and runs the sequence on this thread.
  bool Run(CSerialConnector& connector) { return RunDownloadSequence(Initialized(connector)); }

  int32_t State() const { return m_pDownloader->GetStatus(); }
  std::string LastError() const { return m_pDownloader->GetLastError(); }
  std::vector<std::string> Messages() {
    m_messages.clear();
    m_pDownloader->TakeNewMessages(m_messages);
    return m_messages;
  }
  bool HasMessage(const std::string& strText) {
    const auto messages = Messages();
    return std::find(messages.begin(), messages.end(), strText) != messages.end();
  }
  std::vector<WrittenArea> Areas() { return m_pDownloader->WrittenAreas(); }

  // Every firmware and configuration byte is in the chip at its address (plus nConfigShift).
  void ExpectChipHoldsImages(CChipModelConnector& connector, uint32_t nConfigShift = 0) {
    for (const Block& block : m_firmware) {
      EXPECT_EQ(connector.ReadMemory(block.nAddress, block.data.size()), block.data) << std::hex << block.nAddress;
    }
    for (const Block& block : m_config) {
      EXPECT_EQ(connector.ReadMemory(block.nAddress + nConfigShift, block.data.size()), block.data)
          << std::hex << block.nAddress;
    }
  }
  uint32_t ImageBytes() const {
    uint32_t nTotal = 0;
    for (const auto* pBlocks : {&m_firmware, &m_config}) {
      for (const Block& block : *pBlocks) nTotal += static_cast<uint32_t>(block.data.size());
    }
    return nTotal;
  }

  hex_test::CScratchDir m_scratch;
  std::vector<Block> m_firmware;
  std::vector<Block> m_config;
  CDownloadJob m_job{CDownloadSourceSet{}};
  CSondrelDownloadProcedure m_sondrel;
  std::unique_ptr<CChipDownloader> m_pDownloader;
  std::vector<std::string> m_messages;
};

// Chip options with one fault set by the caller.
inline ChipModelOptions ChipWith(void (*fnSet)(ChipFaults&)) {
  ChipModelOptions options;
  fnSet(options.faults);
  return options;
}

}  // namespace seq_test

// The downloads of the fault matrix and the commands each puts on the wire, in order: which
// command a row's fault hits, how chipsim's options single it out, and the text a download that
// fails there must end with.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "../unit/ncd_test_builder.h"
#include "formats/crc32.h"

namespace fault_matrix {

using Bytes = std::vector<uint8_t>;
using Args = std::vector<std::string>;

// chipsim's keys: HCI opcodes, and 0x10000 plus the two header bytes of an NCI command.
constexpr uint32_t kKeyHciReset = 0x0C03;
constexpr uint32_t kKeyEnterDownloadMode = 0xFFED;
constexpr uint32_t kKeyUpdateBaudRate = 0xFC18;
constexpr uint32_t kKeyDownloadMinidriver = 0xFC2E;
constexpr uint32_t kKeyWriteRam = 0xFC4C;
constexpr uint32_t kKeyReadRam = 0xFC4D;
constexpr uint32_t kKeyLaunchRam = 0xFC4E;
constexpr uint32_t kKeyVerifyCrc = 0xFCCC;
constexpr uint32_t kKeyChipErase = 0xFFCE;
constexpr uint32_t kKeyWriteProtect = 0xFCED;
constexpr uint32_t kKeyPatchRecord = 0x12F2E;

// Tiny images, so a download is a handful of exchanges: two minidriver chunks, three firmware
// chunks (64, 64, 32) in one block.
constexpr uint32_t kChunkSize = 64;
constexpr uint32_t kMinidriverAddress = 0x00218000;
constexpr size_t kMinidriverSize = 100;
constexpr uint32_t kFirmwareAddress = 0x00100000;
constexpr size_t kFirmwareSize = 160;
constexpr uint32_t kStartRate = 115200;
constexpr uint32_t kRebaudRate = 921600;

// Reply limits of the ordinary download: the loader's own, times this multiplier, so a loaded
// machine running many cells at once answers well within them, while a missing reply still
// ends a cell in a few seconds. The multiplier stretches every limit, the erase's 10 s and the
// CRC check's THREAD_SLEEP_INTERVAL_MS seconds too, so it is kept small enough for a cell that
// waits out the erase to end within its bound.
constexpr uint32_t kHciMultiplier = 2;
constexpr uint32_t kCrcSeconds = 1;
constexpr uint32_t kEraseLimitMs = 10000 * kHciMultiplier;
// Secure patch limits (unscaled) for the rows; the signature row gives patch records more time
// than signatures, so a reply delay between the two hits the signature only.
constexpr uint32_t kSecureShortLimitMs = 300;
constexpr uint32_t kSecureLongLimitMs = 1500;
constexpr uint32_t kChunkedRxPauseMs = 5;  // 200 receive attempts this far apart bound a chunked wait
// A delayed reply comes this long after its limit has run out.
constexpr uint32_t kDelayMarginMs = 400;

enum class Download { kHci, kB3, kB3Chunked, kB4 };

struct Scenario {
  Download eDownload = Download::kHci;
  bool bMinidriver = true;      // an ordinary download: with a minidriver file
  bool bCrc = true;             // -CHECKCRC
  bool bVerify = true;          // read-back verify
  bool bSignatureSlow = false;  // secure: patch records get the long limit, signatures the short one
};

// One command on the wire, as the download sends it when nothing goes wrong.
struct WireCommand {
  uint32_t nKey = 0;
  uint32_t nNth = 0;      // among the commands with this key, from 1
  uint32_t nLimitMs = 0;  // the reply limit the loader applies to it
  uint32_t nAddress = 0;  // memory commands
  uint32_t nCount = 0;    // bytes written, read or checked
  bool bSignature = false;
};

// The files a download uses, written by the test.
struct DownloadFiles {
  std::string strMinidriver;
  std::string strFirmware;
  std::string strNcd;
  std::string strNwp;
  Bytes arMinidriver;
  Bytes arFirmware;
  std::vector<Bytes> arRecords;  // secure patch records, file order
};

inline bool IsSecure(const Scenario& s) { return s.eDownload != Download::kHci; }

// The secure patch set: two patch records, a signature, another patch record and a signature.
inline std::vector<Bytes> PatchRecords() {
  const uint8_t nRfu = ncd_test::kRfuWithPid;
  return {ncd_test::PatchRecord(nRfu, 120, 1), ncd_test::PatchRecord(nRfu, 17, 2),
          ncd_test::SignatureRecord(nRfu, 64, 3), ncd_test::PatchRecord(nRfu, 50, 4),
          ncd_test::SignatureRecord(nRfu, 32, 5)};
}

inline std::vector<WireCommand> SecureCommands(const Scenario& s) {
  std::vector<WireCommand> arCommands;
  const std::vector<Bytes> arRecords = PatchRecords();
  for (size_t i = 0; i < arRecords.size(); ++i) {
    WireCommand c;
    c.nKey = kKeyPatchRecord;
    c.nNth = static_cast<uint32_t>(i + 1);
    c.bSignature = arRecords[i][4] == ncd_test::kSignatureType;
    c.nLimitMs = (c.bSignature || !s.bSignatureSlow) ? kSecureShortLimitMs : kSecureLongLimitMs;
    arCommands.push_back(c);
  }
  return arCommands;
}

// Every command of an ordinary download in the order sent: bring-up, minidriver, write protect,
// erase, the writes with the CRC check behind the block, the read-back and the launch.
inline std::vector<WireCommand> HciCommands(const Scenario& s) {
  std::vector<WireCommand> arCommands;
  auto add = [&arCommands](uint32_t nKey, uint32_t nLimitMs, uint32_t nAddress = 0, uint32_t nCount = 0) {
    uint32_t nNth = 1;
    for (const WireCommand& c : arCommands) nNth += c.nKey == nKey ? 1 : 0;
    WireCommand c;
    c.nKey = nKey;
    c.nNth = nNth;
    c.nLimitMs = nLimitMs;
    c.nAddress = nAddress;
    c.nCount = nCount;
    arCommands.push_back(c);
  };
  auto chunks = [&add](uint32_t nKey, uint32_t nLimitMs, uint32_t nAddress, size_t nSize) {
    for (uint32_t nOffset = 0; nOffset < nSize; nOffset += kChunkSize) {
      add(nKey, nLimitMs, nAddress + nOffset, std::min<uint32_t>(kChunkSize, static_cast<uint32_t>(nSize) - nOffset));
    }
  };
  const uint32_t m = kHciMultiplier;
  add(kKeyHciReset, 100 * m);
  add(kKeyEnterDownloadMode, 100 * m);
  add(kKeyUpdateBaudRate, 200 * m);
  add(kKeyDownloadMinidriver, 100 * m);
  if (s.bMinidriver) {
    chunks(kKeyWriteRam, 500 * m, kMinidriverAddress, kMinidriverSize);
    add(kKeyLaunchRam, 100 * m, kMinidriverAddress);
  }
  add(kKeyWriteProtect, 200 * m);
  add(kKeyChipErase, kEraseLimitMs);
  chunks(kKeyWriteRam, 500 * m, kFirmwareAddress, kFirmwareSize);
  if (s.bCrc) add(kKeyVerifyCrc, kCrcSeconds * 1000 * m, kFirmwareAddress, kFirmwareSize);
  if (s.bVerify) chunks(kKeyReadRam, 100 * m, kFirmwareAddress, kFirmwareSize);
  add(kKeyLaunchRam, 500 * m, kFirmwareAddress);
  return arCommands;
}

inline std::vector<WireCommand> Commands(const Scenario& s) { return IsSecure(s) ? SecureCommands(s) : HciCommands(s); }

// The rule file of a scenario.
inline std::string NwpText(const Scenario& s) {
  if (!IsSecure(s)) {
    return "DevicePreset = \"matrix\"\n"
           "DLWriteVerifyMode = \"Write\"\n"
           "DLMaxWriteSize = " +
           std::to_string(kChunkSize) +
           "\n"
           "DLSectorEraseMode = \"No erase\"\n"
           "DLConfigTargeting = FLASH\n";
  }
  const uint32_t nPatchLimit = s.bSignatureSlow ? kSecureLongLimitMs : kSecureShortLimitMs;
  std::string strNwp = "DevicePreset = \"matrix\"\nCustomDownload = \"";
  strNwp += s.eDownload == Download::kB4 ? "37410B4" : "37410B3";
  strNwp += "\"\nCustomB3TimeOutAfterPatchMS = 10\n";
  strNwp += "CustomB3MaxWaitForPatchRecMS = " + std::to_string(nPatchLimit) + "\n";
  strNwp += "CustomB3MaxWaitForSignatureMS = " + std::to_string(kSecureShortLimitMs) + "\n";
  if (s.eDownload == Download::kB3Chunked) {
    strNwp += "CustomB3ChunkedBusTxMaxPayloadSize = 32\nCustomB3ChunkedTxTimeoutMS = 2\n";
    strNwp += "CustomB3ChunkedRxTimeoutMS = " + std::to_string(kChunkedRxPauseMs) + "\n";
  }
  return strNwp;
}

// chipsim's options (behind the dump) that the scenario needs.
inline Args ChipOptions(const Scenario& s) {
  if (s.eDownload == Download::kB4) return {"--patch-variant", "b4"};
  return IsSecure(s) ? Args{} : Args{"--follow-baud"};
}

// ferrowind's arguments for the scenario ({port} is chipsim's).
inline Args FerrowindArgs(const Scenario& s, const DownloadFiles& files) {
  Args arArgs{"-SONDRELMODE", "-PORT", "{port}", "-BAUDRATE", std::to_string(kStartRate), "-NWP", files.strNwp};
  if (IsSecure(s)) {
    arArgs.insert(arArgs.end(), {"-CONFIG", files.strNcd});
    return arArgs;
  }
  arArgs.insert(arArgs.end(),
                {"-ENTERDOWNLOADMODE", "-REBAUDRATE", std::to_string(kRebaudRate), "-WP", "0", "-ERASE", "-FIRMWARE",
                 files.strFirmware, "-LAUNCHADDRESS", "0x00100000", "-DL_TIMEOUT_MULTIPLIER",
                 std::to_string(kHciMultiplier), "-THREAD_SLEEP_INTERVAL_MS", std::to_string(kCrcSeconds)});
  if (s.bMinidriver) arArgs.insert(arArgs.end(), {"-MINIDRIVER", files.strMinidriver});
  if (s.bCrc) arArgs.push_back("-CHECKCRC");
  arArgs.push_back(s.bVerify ? "-VERIFY" : "-NOVERIFY");
  return arArgs;
}

inline std::string Format(const char* pszFormat, uint32_t nA, uint32_t nB = 0, uint32_t nC = 0, uint32_t nD = 0) {
  char arText[256];
  std::snprintf(arText, sizeof(arText), pszFormat, nA, nB, nC, nD);
  return arText;
}

inline std::string FirmwareLabel(const DownloadFiles& files) {
  return "   (SOURCE:  FIRMWARE   Firmware code   " + files.strFirmware + ")";
}

// What the download reports when command c gets no (fitting) reply. strCause is the exchange's
// error text where the loader passes it on (empty for a missing reply).
inline std::string NoReplyText(const WireCommand& c, const DownloadFiles& files, const std::string& strCause = "") {
  switch (c.nKey) {
    case kKeyHciReset:
      return "Failed to execute HCI Reset";
    case kKeyEnterDownloadMode:
      return "Failed to execute HCI Enter Download Mode";
    case kKeyUpdateBaudRate:
      return "Failed to change baudrate to " + std::to_string(kRebaudRate);
    case kKeyDownloadMinidriver:
      return "Failed to execute DownloadMinidriver command";
    case kKeyWriteRam:
      if (c.nAddress >= kMinidriverAddress) {
        return Format("Download minidriver error trying to write %u bytes to address 0x%08X", c.nCount, c.nAddress);
      }
      return Format("Download firmware error trying to write %u bytes to address 0x%08X", c.nCount, c.nAddress) + " " +
             FirmwareLabel(files);
    case kKeyLaunchRam:
      if (c.nAddress == kMinidriverAddress) return Format("Launch minidriver at 0x%08X failed", c.nAddress);
      return Format("Chip reset to address 0x%08X failed", c.nAddress) + " " + strCause;
    case kKeyWriteProtect:
      return "Failed to disable WP " + strCause;
    case kKeyChipErase:
      return strCause.empty() ? "Chip erase timeout (nLastProgressReportTime)" : strCause;
    case kKeyVerifyCrc:
      return Format("CRC timeout while checking %u bytes starting at address 0x%08X", c.nCount, c.nAddress);
    case kKeyReadRam:
      return Format("Download firmware error trying to verify %u bytes to address 0x%08X", c.nCount, c.nAddress) + " " +
             FirmwareLabel(files) + "   (" +
             (strCause.empty() ? "Verify record request did not get completed by the firmware" : strCause) + ")";
    case kKeyPatchRecord:
      return strCause + (c.bSignature ? "Signature record transmission failed" : " patch record transmission failed");
    default:
      return "(no text known for key " + std::to_string(c.nKey) + ")";
  }
}

// The line an ordinary download puts before its error when the chip answers command c with
// status 0x0C, or when the device goes away before answering it. The secure patch download
// words its failures without one.
inline std::string RefusedLine(const WireCommand& c) {
  return Format("The chip refused command 0x%04X with status 0x0C (Command Disallowed)", c.nKey);
}
// The line before the error when the chip sends nothing at all to the first HCI Reset at the
// fixed starting rate.
inline std::string SilentChipLine() {
  return Format("The chip did not answer at %u baud; if its rate is unknown, try -BAUDRATE AUTO", kStartRate);
}
inline std::string DisconnectedLine(const WireCommand& c) {
  return Format("The device disconnected before it answered command 0x%04X", c.nKey);
}

// What the download reports when bit 0 of the first byte of the write c flips in the chip's
// memory: the CRC check behind the block, or else the read-back of that chunk.
inline std::string FlippedWriteText(const Scenario& s, const WireCommand& c, const DownloadFiles& files) {
  Bytes arChip = files.arFirmware;
  const uint32_t nOffset = c.nAddress - kFirmwareAddress;
  arChip[nOffset] ^= 0x01;
  if (s.bCrc) {
    return Format(
        "CRC mismatch while checking %u bytes starting at address 0x%08X; host computed %08X, "
        "firmware computed %08X",
        static_cast<uint32_t>(kFirmwareSize), kFirmwareAddress, Crc32(files.arFirmware.data(), files.arFirmware.size()),
        Crc32(arChip.data(), arChip.size()));
  }
  const std::string strMismatch =
      Format("Data mismatch at address 0x%08X. Expected byte value 0x%02X but device contains 0x%02X", c.nAddress,
             files.arFirmware[nOffset], arChip[nOffset]);
  WireCommand read = c;
  read.nKey = kKeyReadRam;
  return NoReplyText(read, files, strMismatch);
}

}  // namespace fault_matrix

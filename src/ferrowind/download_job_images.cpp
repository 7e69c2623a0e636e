// The Sondrel-compatible images of a download job: reading the source files and patching the
// BD_ADDR and data overrides into them.
#include <cstring>

#include "ferrowind/config_items.h"
#include "ferrowind/download_job.h"
#include "formats/error_text.h"
#include "formats/hcd_file.h"
#include "formats/intel_hex_reader.h"

namespace {

// The configuration definition text form has no converter in this loader; a config file that
// is neither Intel hex nor HCD is refused with this text.
constexpr char kCgsNotSupported[] = "NOT_IMPLEMENTED_CGS_TO_BINARY_CONVERSION";

// HCD records that continue each other form one block, as every loader of these files does.
constexpr bool kMergeHcdRecords = true;

// Loads the image's file as Intel hex; the error text carries the line naming file and line.
std::string LoadHexImage(CMemoryBlockCollection& image) {
  std::string strLocation;
  const std::string strError = image.LoadIntelHex(image.SourcePath(), true, false, &strLocation);
  return strError.empty() ? strError : WithDetailLine(strLocation, strError);
}

// Loads a file as Intel hex, else as HCD. bHasLaunch tells whether the HCD form was taken and the
// file named a launch address, which nLaunchAddress then holds. False when neither form reads;
// strHexError then holds why the hex reading failed when the file is hex text, else nothing.
bool LoadHexOrHcd(CMemoryBlockCollection& image, bool& bHasLaunch, uint32_t& nLaunchAddress, std::string& strHexError) {
  bHasLaunch = false;
  strHexError = LoadHexImage(image);
  if (strHexError.empty()) {
    return true;
  }
  // Hex text is no HCD file, but a short one would pass for an empty HCD file; and the user
  // needs the fault in the hex file, not that it is no HCD file either.
  if (CIntelHexReader::LooksLikeIntelHex(image.SourcePath())) {
    return false;
  }
  strHexError.clear();
  return LoadHcdFile(image, image.SourcePath(), nLaunchAddress, kMergeHcdRecords, &bHasLaunch).empty();
}

// Copies the override over the block when it lies wholly inside it, its last byte included.
bool PatchBlock(MemoryBlock& block, const MemoryBlock& patch) {
  if (patch.Empty() || patch.loadAddress < block.loadAddress || patch.EndAddress() > block.EndAddress()) {
    return false;
  }
  const size_t nOffset = patch.loadAddress - block.loadAddress;
  std::memcpy(block.data.data() + nOffset, patch.data.data(), patch.data.size());
  return true;
}

}  // namespace

std::string CDownloadJob::BuildSondrelImages() {
  if (sources.configFiles.empty() && sources.firmwareFiles.empty()) {
    return "No data/code to load.";
  }
  if (sources.minidriverFiles.size() > 1) {
    return "Cannot have multiple minidrivers in Sondrel mode.";
  }
  if (!strBdAddrOverride.empty() && sources.configFiles.empty()) {
    return "Override BDADDR specified but there are no config files.";
  }
  std::string strError = LoadMinidriverImage();
  if (strError.empty()) {
    strError = LoadConfigImages();
  }
  if (strError.empty()) {
    strError = LoadFirmwareImages();
  }
  if (strError.empty()) {
    strError = ApplyDataOverrides();
  }
  return strError;
}

std::string CDownloadJob::LoadMinidriverImage() {
  if (sources.minidriverFiles.empty()) {
    return "";
  }
  const std::string& strPath = sources.minidriverFiles.front();
  CMemoryBlockCollection image(kMinidriverTag, kMinidriverDescription, strPath);
  bool bIgnoredHasLaunch = false;
  uint32_t nIgnoredLaunchAddress = 0;  // the minidriver is launched by the sequence, not from here
  std::string strHexError;
  if (!LoadHexOrHcd(image, bIgnoredHasLaunch, nIgnoredLaunchAddress, strHexError)) {
    return WithDetailLine(strHexError, "Failed to read the minidriver file " + strPath);
  }
  m_images.push_back(std::move(image));
  return "";
}

std::string CDownloadJob::LoadConfigImages() {
  bool bBdAddrPending = !strBdAddrOverride.empty();
  for (const std::string& strPath : sources.configFiles) {
    CMemoryBlockCollection image(kConfigTag, kConfigDescription, strPath);
    bool bFileHasLaunch = false;
    uint32_t nFileLaunchAddress = 0;
    std::string strHexError;
    if (!LoadHexOrHcd(image, bFileHasLaunch, nFileLaunchAddress, strHexError)) {
      return WithDetailLine(strHexError, kCgsNotSupported);
    }
    // LAUNCHADDRESS on the command line wins over the file's own. An HCD file without a launch
    // record names no address: taking its "0" would send the chip to address 0.
    if (bFileHasLaunch && nLaunchAddress == kNoLaunchAddress) {
      nLaunchAddress = nFileLaunchAddress;
    }
    if (bBdAddrPending && ReplaceBdAddr(image, strBdAddrOverride)) {
      bBdAddrPending = false;
    }
    m_images.push_back(std::move(image));
  }
  if (bBdAddrPending) {
    return BdAddrOverrideFailureText(strBdAddrOverride);
  }
  return "";
}

std::string CDownloadJob::LoadFirmwareImages() {
  for (const std::string& strPath : sources.firmwareFiles) {
    CMemoryBlockCollection image(kFirmwareTag, kFirmwareDescription, strPath);
    std::string strError = LoadHexImage(image);
    if (!strError.empty()) {
      return strError;
    }
    m_images.push_back(std::move(image));
  }
  return "";
}

std::string CDownloadJob::ApplyDataOverrides() {
  if (sources.overrideData.empty()) {
    return "";
  }
  size_t nApplied = 0;
  for (const MemoryBlock& patch : sources.overrideData) {
    for (CMemoryBlockCollection& image : m_images) {
      for (size_t nBlock = 0; nBlock < image.BlockCount(); ++nBlock) {
        nApplied += PatchBlock(image.Block(nBlock), patch) ? 1 : 0;
      }
    }
  }
  if (nApplied == 0) {
    return "No overrides were applied although some were specified. Possible data discrepancy!";
  }
  return "";
}

// The Sondrel-compatible images of a download job: reading the source files and patching the
// BD_ADDR and data overrides into them.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "ferrowind/job/config_items.h"
#include "ferrowind/job/download_job.h"
#include "ferrowind/job/image_overlap.h"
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
// strDetail then holds why: the hex reader's fault when the file is hex text, the HCD loader's
// when the file is HCD (a cut record, say), else nothing.
bool LoadHexOrHcd(CMemoryBlockCollection& image, bool& bHasLaunch, uint32_t& nLaunchAddress, std::string& strDetail) {
  bHasLaunch = false;
  strDetail = LoadHexImage(image);
  if (strDetail.empty()) {
    return true;
  }
  // Hex text is no HCD file, but a short one would pass for an empty HCD file; and the user
  // needs the fault in the hex file, not that it is no HCD file either.
  if (CIntelHexReader::LooksLikeIntelHex(image.SourcePath())) {
    return false;
  }
  strDetail.clear();
  HcdFileFacts facts;
  const std::string strError = LoadHcdFile(image, image.SourcePath(), nLaunchAddress, kMergeHcdRecords, &facts);
  bHasLaunch = facts.bHasLaunchRecord;
  if (strError.empty()) {
    return true;
  }
  // A file that is not HCD at all (a text file, say) would only be confused by the HCD reading.
  if (facts.bHcdForm) {
    strDetail = strError;
  }
  return false;
}

// A file that loads without error but holds no byte would download nothing and still succeed.
std::string NoDataText(const char* pszKind, const std::string& strPath) {
  return std::string(pszKind) + " file holds no data -- " + strPath;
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

std::string UnappliedOverrideText(const MemoryBlock& patch) {
  char szText[96];
  std::snprintf(szText, sizeof szText, "Override of %" PRIu32 " bytes at 0x%08" PRIX32 " lies inside no image block",
                patch.Size(), patch.loadAddress);
  return szText;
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
    strError = CheckImagesApart();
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
  std::string strDetail;
  if (!LoadHexOrHcd(image, bIgnoredHasLaunch, nIgnoredLaunchAddress, strDetail)) {
    return WithDetailLine(strDetail, "Failed to read the minidriver file " + strPath);
  }
  if (image.TotalSize() == 0) {
    return NoDataText("Minidriver", strPath);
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
    std::string strDetail;
    if (!LoadHexOrHcd(image, bFileHasLaunch, nFileLaunchAddress, strDetail)) {
      return WithDetailLine(strDetail, kCgsNotSupported);
    }
    if (image.TotalSize() == 0) {
      return NoDataText("Config", strPath);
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
    if (image.TotalSize() == 0) {
      return NoDataText("Firmware", strPath);
    }
    m_images.push_back(std::move(image));
  }
  return "";
}

std::string CDownloadJob::CheckImagesApart() const {
  // Firmware and configuration go into the same chip memory with the same write command, so they
  // are checked against each other too. The minidriver is not: it only runs in RAM before them,
  // and the images are written through it.
  std::vector<ImageSpan> spans;
  for (size_t i = 0; i < m_images.size(); ++i) {
    const bool bConfig = m_images[i].Tag() == kConfigTag;
    if (!bConfig && m_images[i].Tag() != kFirmwareTag) continue;
    for (const MemoryBlock& block : m_images[i].Blocks()) {
      spans.push_back({i, bConfig ? ConfigChipAddress(block.loadAddress) : block.loadAddress, block.data.size()});
    }
  }
  const std::optional<ImageOverlap> overlap = FindImageOverlap(spans);
  if (!overlap) {
    return "";
  }
  const CMemoryBlockCollection& first = m_images[overlap->nFirstImage];
  const CMemoryBlockCollection& second = m_images[overlap->nSecondImage];
  std::string strDetail = first.Tag() + " file " + first.SourcePath() + " and " + second.Tag() + " file " +
                          second.SourcePath() + " write the same chip memory";
  if (sources.nShiftAddress != 0 && (first.Tag() == kConfigTag || second.Tag() == kConfigTag)) {
    char szShift[80];
    std::snprintf(szShift, sizeof szShift, " (CONFIG data moved by the shift address 0x%08" PRIX32 ")",
                  sources.nShiftAddress);
    strDetail += szShift;
  }
  char szFixed[48];
  std::snprintf(szFixed, sizeof szFixed, "Data overlap at address 0x%08" PRIX32, overlap->nAddress);
  return WithDetailLine(strDetail, szFixed);
}

std::string CDownloadJob::ApplyDataOverrides() {
  if (sources.overrideData.empty()) {
    return "";
  }
  size_t nApplied = 0;
  std::string strUnapplied;
  for (const MemoryBlock& patch : sources.overrideData) {
    size_t nCopies = 0;
    for (CMemoryBlockCollection& image : m_images) {
      for (size_t nBlock = 0; nBlock < image.BlockCount(); ++nBlock) {
        nCopies += PatchBlock(image.Block(nBlock), patch) ? 1 : 0;
      }
    }
    nApplied += nCopies;
    if (nCopies == 0) {
      strUnapplied += UnappliedOverrideText(patch) + "\n";
    }
  }
  if (nApplied == 0) {
    return "No overrides were applied although some were specified. Possible data discrepancy!";
  }
  // One override that lands nowhere is as much a discrepancy as all of them: the chip would not
  // hold what the command line asked for.
  if (!strUnapplied.empty()) {
    return strUnapplied + "Not every override was applied. Possible data discrepancy!";
  }
  return "";
}

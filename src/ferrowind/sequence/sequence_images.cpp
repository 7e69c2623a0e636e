/*
 * Holds what the write and verify phases share. FormOf hands out one fixed table of texts and
 * states per image kind. ForEachImage visits tagged images in job order by asking FindImage for
 * the next match after the last one. ForEachChunk cuts a block into pieces no larger than the
 * chunk size.
 */
#include "ferrowind/sequence/sequence_images.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <optional>

#include "ferrowind/engine/downloader_state.h"

namespace {

// Positional initialisation: the entries must stay in the order of the fields of ImageKindForm.
const ImageKindForm kFirmwareForm = {
    kFirmwareTag,
    "Downloading firmware ...  ",
    "Download firmware successfully had written %0d bytes to address 0x%08X: ",
    "Download firmware error trying to write %0d bytes to address 0x%08X %s",
    "Download firmware successfully verified %0d bytes at address 0x%08X: ",
    "Download firmware error trying to verify %0d bytes to address 0x%08X %s   (%s)",
    kStateLoadingCode,
    kStateVerifyingCode,
    true,
};

const ImageKindForm kConfigForm = {
    kConfigTag,
    "Downloading config ...  ",
    "Download config successfully had written %0d bytes to address 0x%08X: ",
    "Download config error trying to write %0d bytes to address 0x%08X %s",
    "Download config successfully had verified %0d bytes at address 0x%08X: ",
    "Download config error trying to verify %0d bytes at address 0x%08X %s (%s)",
    kStateLoadingData,
    kStateVerifyingData,
    false,
};

}  // namespace

const ImageKindForm& FormOf(ImageKind eKind) {
  switch (eKind) {
    case ImageKind::kFirmware:
      return kFirmwareForm;
    case ImageKind::kConfig:
      return kConfigForm;
  }
  // Only reached for a value outside the enum; it falls back to the firmware texts.
  return kFirmwareForm;
}

std::string ImageLabel(const CMemoryBlockCollection& image) {
  return "   (SOURCE:  " + image.Tag() + "   " + image.Description() + "   " + image.SourcePath() + ")";
}

uint32_t BlockTargetAddress(const CDownloadJob& job, ImageKind eKind, const MemoryBlock& block) {
  // Only configuration addresses are moved; firmware goes to its load address as it stands.
  return eKind == ImageKind::kConfig ? job.ConfigChipAddress(block.loadAddress) : block.loadAddress;
}

bool HasImages(const CDownloadJob& job, const char* pszTag) { return job.FindImage(std::nullopt, pszTag) >= 0; }

bool ForEachImage(const CDownloadJob& job, const char* pszTag,
                  const std::function<bool(const CMemoryBlockCollection& image)>& fnImage) {
  // FindImage is asked again from i + 1, so no image is visited twice; a negative index ends the
  // walk.
  for (int i = job.FindImage(std::nullopt, pszTag); i >= 0; i = job.FindImage(std::nullopt, pszTag, i + 1)) {
    if (!fnImage(job.Image(static_cast<size_t>(i)))) return false;
  }
  return true;
}

bool ForEachChunk(uint32_t nSize, uint32_t nChunkSize,
                  const std::function<bool(uint32_t nOffset, uint32_t nCount)>& fnChunk) {
  // A chunk size of 0 would never advance.
  const uint32_t nStep = std::max<uint32_t>(nChunkSize, 1);
  // Example: nSize 70 with chunk size 32 gives (0,32), (32,32), (64,6). For nSize 0 nothing is
  // called and the result is true. The step never passes nSize, so nOffset cannot wrap.
  for (uint32_t nOffset = 0; nOffset < nSize; nOffset += std::min(nStep, nSize - nOffset)) {
    if (!fnChunk(nOffset, std::min(nStep, nSize - nOffset))) return false;
  }
  return true;
}

// What the phases of the download sequence share about images: the two kinds written and
// verified (firmware and configuration) with their states and message texts, the image label
// that messages carry, and the walk over an image's blocks in chunks.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "ferrowind/engine/downloader_state.h"
#include "ferrowind/job/download_job.h"
#include "formats/format_text.h"

enum class ImageKind { kFirmware, kConfig };

// The texts and states of one kind. The texts differ between the kinds in more than the name
// ("verified" against "had verified", "to" against "at"), and scripts match them as they are.
struct ImageKindForm {
  const char* pszTag;           // "FIRMWARE"
  const char* pszAnnouncement;  // "Downloading firmware ...  ", then the image label
  const char* pszWritten;       // with count and address, then the chunk's bytes
  const char* pszWriteError;    // with count, address and the image label
  const char* pszVerified;      // with count and address, then the chunk's bytes
  const char* pszVerifyError;   // with count, address, the image label and the verify error
  DownloaderState eWriteState;
  DownloaderState eVerifyState;
  bool bCode;  // written areas: CODE (firmware) or DATA (configuration)
};

const ImageKindForm& FormOf(ImageKind eKind);

// "   (SOURCE:  <tag>   <description>   <source file>)".
std::string ImageLabel(const CMemoryBlockCollection& image);

// The chip address of a block: configuration data moves by the job's shift address (modulo 4 GiB).
uint32_t BlockTargetAddress(const CDownloadJob& job, ImageKind eKind, const MemoryBlock& block);

// True when the job holds an image with the tag (any case).
bool HasImages(const CDownloadJob& job, const char* pszTag);
// Calls fnImage for each image with the tag, in job order, until it returns false; returns
// false then, true when every image was taken (or there was none).
bool ForEachImage(const CDownloadJob& job, const char* pszTag,
                  const std::function<bool(const CMemoryBlockCollection& image)>& fnImage);
// Calls fnChunk(offset, count) for the chunks of a block of nSize bytes: offsets from 0 in steps
// of nChunkSize (at least 1), the last chunk shorter. Stops and returns false when fnChunk does.
bool ForEachChunk(uint32_t nSize, uint32_t nChunkSize,
                  const std::function<bool(uint32_t nOffset, uint32_t nCount)>& fnChunk);

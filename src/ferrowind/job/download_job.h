// One download, completely described: the source files and rule parameters from the command line,
// the command-line overrides and, once prepared, the memory images to be written into the chip.
// The program driver fills the public fields after construction; the downloader owns a copy of
// the job, builds it once before anything is sent, and from then on the job is only read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ferrowind/job/download_source_set.h"
#include "formats/memory_block_collection.h"
#include "formats/name_value_store.h"

// Tri-state command-line overrides: the rule parameters decide unless the operator said on or off.
constexpr int kTriStateNotGiven = -1;
constexpr int kTriStateOff = 0;
constexpr int kTriStateOn = 1;

// A launch address of all ones means "not given" (the chip would never jump there).
constexpr uint32_t kNoLaunchAddress = 0xFFFFFFFF;

// Image tags and descriptions, as the downloader and the log lines name them.
inline constexpr const char* kMinidriverTag = "MINIDRIVER";
inline constexpr const char* kConfigTag = "CONFIG";
inline constexpr const char* kFirmwareTag = "FIRMWARE";
inline constexpr const char* kMinidriverDescription = "The minidriver code";
inline constexpr const char* kConfigDescription = "Configuration data";
inline constexpr const char* kFirmwareDescription = "Firmware code";

class CDownloadJob {
 public:
  // Copies the source set whole; strNwpFileName may be empty.
  explicit CDownloadJob(const CDownloadSourceSet& sourceSet, std::string strNwpFileName = "");

  // ---- Fields, set directly by the program driver (defaults as for a job with no options) ----
  CDownloadSourceSet sources;
  std::string strNwpFileName;         // shown in the downloader's log lines
  bool bSondrelCompatible = false;    // follow the Sondrel-compatible download procedure
  bool bDownloadMinidriver = true;    // send the minidriver phase (NODLMINIDRIVER clears it)
  std::string strCustomDownloadType;  // empty: none
  uint32_t nLaunchAddress = kNoLaunchAddress;
  int nEnterDownloadMode = kTriStateNotGiven;
  int nErase = kTriStateNotGiven;
  int nWrite = kTriStateNotGiven;
  int nVerify = kTriStateNotGiven;
  int nCheckCrc = kTriStateNotGiven;
  int nReprogramOnError = kTriStateNotGiven;
  uint32_t nMinidriverChunkSize = 0;  // 0: use DLMaxWriteSize
  int32_t nWpValue = -1;              // -1: not given
  uint32_t nRebaudRate = 0;           // 0: not given
  bool bAutobaud = false;
  std::string strBaudRateFileName;     // candidate rates for autobaud
  std::string strBdAddrOverride;       // 12 hexadecimal digits, or empty
  CNameValueStore parameterOverrides;  // PARAMOVERRIDE entries, applied by Prepare

  // ---- Custom download type ----
  // With exactly one parameter set holding "CustomDownload": takes its value as the custom type
  // and clears bSondrelCompatible. Otherwise changes nothing.
  void PickCustomDownloadType();

  // ---- Building ----
  // Applies the parameter overrides, then, for a Sondrel-compatible job, builds its images.
  // Returns the error text, empty on success. Images built before a failure stay.
  std::string Build();

  // The steps of Build, each returning an error text (empty on success):
  // writes every override into the parameter set when there is exactly one set (else nothing).
  std::string ApplyParameterOverrides();
  // Reads the minidriver, config and firmware files into images, patches the BD_ADDR override
  // and the data overrides into them. Refuses a file that yields no data, firmware and config
  // images from different files that write the same chip memory, and any data override that
  // lands in no image.
  std::string BuildSondrelImages();

  // ---- Images ----
  size_t ImageCount() const { return m_images.size(); }
  const std::vector<CMemoryBlockCollection>& Images() const { return m_images; }
  const CMemoryBlockCollection& Image(size_t nIndex) const { return m_images.at(nIndex); }
  CMemoryBlockCollection& Image(size_t nIndex) { return m_images.at(nIndex); }
  // Appends an image (tests and benchmarks build jobs this way).
  void AddImage(CMemoryBlockCollection image) { m_images.push_back(std::move(image)); }
  // Index of the first image at or after nStartIndex whose description and tag equal the given
  // ones without regard to case (an absent argument matches anything), or -1.
  int FindImage(std::optional<std::string_view> description, std::optional<std::string_view> tag,
                int nStartIndex = 0) const;
  // Sum of the sizes of all images with this tag (case-insensitive).
  uint64_t TotalBytesOfImages(std::string_view tag) const;
  // Where configuration data loaded at nLoadAddress lands in the chip: moved by the shift address
  // (modulo 4 GiB). Firmware lands at its load address.
  uint32_t ConfigChipAddress(uint32_t nLoadAddress) const { return nLoadAddress + sources.nShiftAddress; }

  // ---- Rule parameters ----
  // The first parameter set's value for the name (case-insensitive); nothing without any set.
  std::optional<std::string> FindParameter(const std::string& strName) const;
  // The first parameter set, or null when the job holds none.
  CDownloadParameterSet* FirstParameterSet();
  size_t ParameterSetCount() const { return sources.parameterSets.size(); }
  // Sondrel-compatible jobs only: "EEPROM", "FLASH" or "RAM" by what DLConfigTargeting contains
  // (checked in that order, any case), "???" for anything else; "" when the entry is missing or
  // empty, or the job is not Sondrel-compatible.
  std::string GetConfigTargeting() const;

 private:
  std::string LoadMinidriverImage();
  std::string LoadConfigImages();
  std::string LoadFirmwareImages();
  std::string CheckImagesApart() const;
  std::string ApplyDataOverrides();

  std::vector<CMemoryBlockCollection> m_images;
};

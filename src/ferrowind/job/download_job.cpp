/*
 * Implements the job methods that pick a custom download type, apply command-line parameter
 * overrides, build images and look up images and rule parameters. Build applies overrides first,
 * so the single parameter set already holds them when Sondrel-compatible images are built, and it
 * stops at the first error text. Image lookups ignore case, and parameter lookups read only the
 * first set.
 */
#include "ferrowind/job/download_job.h"

#include <vector>

#include "ferrowind/job/job_text_case.h"

namespace {

constexpr char kCustomDownloadParameter[] = "CustomDownload";
constexpr char kConfigTargetingParameter[] = "DLConfigTargeting";

// Memory kinds a configuration target may name, tried in this order (a text naming two kinds
// takes the first).
constexpr const char* kTargetMemoryKinds[] = {"EEPROM", "FLASH", "RAM"};
constexpr char kUnknownTargeting[] = "???";

}  // namespace

CDownloadJob::CDownloadJob(const CDownloadSourceSet& sourceSet, std::string strNwp)
    : sources(sourceSet), strNwpFileName(std::move(strNwp)) {}

void CDownloadJob::PickCustomDownloadType() {
  if (sources.parameterSets.size() != 1) {
    return;
  }
  const std::optional<std::string> type = sources.parameterSets.front().Parameters().Find(kCustomDownloadParameter);
  if (type) {
    strCustomDownloadType = *type;
    // Called before Build, this keeps Build from running BuildSondrelImages for a job with a
    // CustomDownload entry.
    bSondrelCompatible = false;
  }
}

std::string CDownloadJob::Build() {
  std::string strError = ApplyParameterOverrides();
  // A rule-mode job has no images of its own: its procedure loads what it sends.
  if (strError.empty() && bSondrelCompatible) strError = BuildSondrelImages();
  return strError;
}

std::string CDownloadJob::ApplyParameterOverrides() {
  // With several rule sets it is unclear which one an override means, so none is touched.
  if (parameterOverrides.Count() == 0 || sources.parameterSets.size() != 1) {
    return "";
  }
  std::vector<std::string> names;
  std::vector<std::string> values;
  parameterOverrides.ListAll(names, values);
  CDownloadParameterSet& parameterSet = sources.parameterSets.front();
  for (size_t i = 0; i < names.size(); ++i) {
    // Passing true lets an override replace the value read from the parameter file; the first
    // failure stops the loop and leaves earlier overrides applied.
    std::string strError = parameterSet.SetParameter(names[i], values[i], true);
    if (!strError.empty()) {
      return strError;
    }
  }
  return "";
}

int CDownloadJob::FindImage(std::optional<std::string_view> description, std::optional<std::string_view> tag,
                            int nStartIndex) const {
  // A negative start index is treated as 0.
  for (size_t i = nStartIndex < 0 ? 0 : static_cast<size_t>(nStartIndex); i < m_images.size(); ++i) {
    const CMemoryBlockCollection& image = m_images[i];
    if ((!description || EqualsIgnoringCase(image.Description(), *description)) &&
        (!tag || EqualsIgnoringCase(image.Tag(), *tag))) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

uint64_t CDownloadJob::TotalBytesOfImages(std::string_view tag) const {
  uint64_t nTotal = 0;
  // Each search restarts just past the previous match, so each tagged image counts once: for tags
  // CONFIG, FIRMWARE, CONFIG the indexes are 0, then 2, then -1.
  for (int i = FindImage(std::nullopt, tag); i >= 0; i = FindImage(std::nullopt, tag, i + 1)) {
    nTotal += m_images[static_cast<size_t>(i)].TotalSize();
  }
  return nTotal;
}

std::optional<std::string> CDownloadJob::FindParameter(const std::string& strName) const {
  if (sources.parameterSets.empty()) {
    return std::nullopt;
  }
  return sources.parameterSets.front().Parameters().Find(strName);
}

CDownloadParameterSet* CDownloadJob::FirstParameterSet() {
  return sources.parameterSets.empty() ? nullptr : &sources.parameterSets.front();
}

std::string CDownloadJob::GetConfigTargeting() const {
  if (!bSondrelCompatible) {
    return "";
  }
  const std::optional<std::string> targeting = FindParameter(kConfigTargetingParameter);
  if (!targeting || targeting->empty()) {
    return "";
  }
  // The value is upper-cased once so it can match the upper-case kinds; "flash eeprom" yields
  // EEPROM because EEPROM is tried first.
  const std::string strUpper = ToUpperAscii(*targeting);
  for (const char* pszKind : kTargetMemoryKinds) {
    if (strUpper.find(pszKind) != std::string::npos) {
      return pszKind;
    }
  }
  return kUnknownTargeting;
}

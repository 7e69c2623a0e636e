#include "ferrowind/cli/output_files.h"

#include "platform/file_identity.h"

namespace {

constexpr char kPathSeparators[] = "/\\";
constexpr char kCurrentFolder[] = ".";
// A rule file may be named "path@preset".
constexpr char kPresetSeparator = '@';

// Where an output lands: the existing file, or, for one still to be made, its folder and name;
// the path text alone when even the folder cannot be looked at.
struct OutputPlace {
  bool bIdentified = false;
  FileIdentity identity;  // of the file, or of its folder when strName is not empty
  std::string strName;
  std::string strPath;

  bool operator==(const OutputPlace& other) const {
    if (bIdentified != other.bIdentified) return false;
    if (!bIdentified) return strPath == other.strPath;
    return identity == other.identity && strName == other.strName;
  }
};

OutputPlace PlaceOf(const std::string& strPath) {
  OutputPlace place;
  place.strPath = strPath;
  if (GetFileIdentity(strPath, place.identity)) {
    place.bIdentified = true;
    return place;
  }
  const size_t nSeparator = strPath.find_last_of(kPathSeparators);
  std::string strFolder = kCurrentFolder;
  if (nSeparator != std::string::npos) {
    // The root folder keeps its separator; any other folder is named without the last one.
    strFolder = strPath.substr(0, nSeparator == 0 ? 1 : nSeparator);
  }
  place.strName = nSeparator == std::string::npos ? strPath : strPath.substr(nSeparator + 1);
  place.bIdentified = !place.strName.empty() && GetFileIdentity(strFolder, place.identity);
  return place;
}

std::string OverwriteText(const NamedFile& output, const NamedFile& victim) {
  return output.strOption + " " + output.strPath + " would overwrite the " + victim.strOption + " file " +
         victim.strPath;
}

}  // namespace

std::string CheckOutputFiles(const std::vector<NamedFile>& inputs, const std::vector<NamedFile>& outputs) {
  std::vector<std::pair<const NamedFile*, OutputPlace>> earlier;
  for (const NamedFile& output : outputs) {
    if (output.strPath.empty()) continue;
    const OutputPlace place = PlaceOf(output.strPath);
    // Only an existing output can be an input, and every input exists.
    if (place.bIdentified && place.strName.empty()) {
      for (const NamedFile& input : inputs) {
        FileIdentity inputIdentity;
        if (GetFileIdentity(input.strPath, inputIdentity) && inputIdentity == place.identity) {
          return OverwriteText(output, input);
        }
      }
    }
    for (const auto& [pEarlier, earlierPlace] : earlier) {
      if (earlierPlace == place) return OverwriteText(output, *pEarlier);
    }
    earlier.emplace_back(&output, place);
  }
  return "";
}

namespace {

void AddFiles(std::vector<NamedFile>& files, const char* pszOption, const std::vector<std::string>& paths) {
  for (const std::string& strPath : paths) {
    files.push_back({pszOption, strPath});
  }
}

}  // namespace

std::vector<NamedFile> InputFiles(const CDownloadSourceSet& sources, const CommandLineOptions& options) {
  std::vector<NamedFile> inputs;
  AddFiles(inputs, "MINIDRIVER", sources.minidriverFiles);
  AddFiles(inputs, "FIRMWARE", sources.firmwareFiles);
  AddFiles(inputs, "CONFIG", sources.configFiles);
  const char* pszRuleOption = options.bSondrelMode ? "NWP" : "RULES";
  for (const std::string& strSpec : sources.ruleFiles) {
    inputs.push_back({pszRuleOption, strSpec.substr(0, strSpec.find(kPresetSeparator))});
  }
  if (!options.strBaudRateFileName.empty()) {
    inputs.push_back({"BAUDRATEFILE", options.strBaudRateFileName});
  }
  return inputs;
}

#include "ferrowind/job/download_parameter_set.h"

#include <cstdio>

#include "formats/number_text.h"
#include "formats/readable_file.h"

namespace {

constexpr char kPresetMarker[] = "DevicePreset";
constexpr size_t kPresetMarkerLength = sizeof(kPresetMarker) - 1;
constexpr char kQuote = '"';
constexpr char kPresetSeparator = '@';

// Reads one whole line, however long (a custom message list can run to many kilobytes and must
// not be cut into pieces that read as lines of their own). CR LF counts as one newline, as in a
// text-mode stream. A NUL ends the line's text so that no stored text carries one. False at the
// end of the file when nothing was read.
bool ReadLine(std::FILE* pFile, std::string& strLine) {
  strLine.clear();
  bool bReadAny = false;
  size_t nTextEnd = std::string::npos;
  for (int c = std::getc(pFile); c != EOF; c = std::getc(pFile)) {
    bReadAny = true;
    if (c == '\r') {
      const int next = std::getc(pFile);
      if (next == '\n') {
        c = '\n';
      } else if (next != EOF) {
        std::ungetc(next, pFile);
      }
    }
    if (c == '\0' && nTextEnd == std::string::npos) {
      nTextEnd = strLine.size();
    }
    strLine += static_cast<char>(c);
    if (c == '\n') {
      break;
    }
  }
  if (nTextEnd != std::string::npos) {
    strLine.erase(nTextEnd);
  }
  return bReadAny;
}

bool IsPresetLine(const std::string& strLine) { return strLine.compare(0, kPresetMarkerLength, kPresetMarker) == 0; }

// Splits "path@name" into the path and the name in exactly one pair of double quotes (empty
// when there is no "@").
void SplitFileSpec(const std::string& strFileSpec, std::string& strPath, std::string& strQuotedPreset) {
  const size_t nAt = strFileSpec.find(kPresetSeparator);
  strPath = strFileSpec.substr(0, nAt);
  strQuotedPreset.clear();
  if (nAt == std::string::npos) {
    return;
  }
  std::string strName = strFileSpec.substr(nAt + 1);
  if (!strName.empty() && strName.front() == kQuote) {
    strName.erase(0, 1);
  }
  if (!strName.empty() && strName.back() == kQuote) {
    strName.pop_back();
  }
  strQuotedPreset = kQuote + strName + kQuote;
}

// "name = value" with both trimmed and a value in double quotes unquoted; false without "=".
bool SplitParameterLine(const std::string& strLine, std::string& strName, std::string& strValue) {
  const size_t nEquals = strLine.find('=');
  if (nEquals == std::string::npos) {
    return false;
  }
  strName = strLine.substr(0, nEquals);
  strValue = strLine.substr(nEquals + 1);
  TrimInPlace(strName);
  TrimInPlace(strValue);
  if (strValue.size() >= 2 && strValue.front() == kQuote && strValue.back() == kQuote) {
    strValue = strValue.substr(1, strValue.size() - 2);
  }
  return true;
}

}  // namespace

std::string CDownloadParameterSet::LoadFromDownloadParametersFile(const std::string& strFileSpec) {
  std::string strPath;
  std::string strQuotedPreset;
  SplitFileSpec(strFileSpec, strPath, strQuotedPreset);

  FilePtr pFile = OpenReadableFile(strPath, false);
  if (!pFile) {
    return "Failed to open file " + strPath;
  }

  bool bFound = false;
  std::string strLine;
  if (ReadLine(pFile.get(), strLine) && IsPresetLine(strLine)) {
    bool bReading = strQuotedPreset.empty() || strLine.find(strQuotedPreset) != std::string::npos;
    bFound = bReading;
    std::string strName;
    std::string strValue;
    while (ReadLine(pFile.get(), strLine)) {
      if (IsPresetLine(strLine)) {
        if (bReading) {
          break;
        }
        bReading = !strQuotedPreset.empty() && strLine.find(strQuotedPreset) != std::string::npos;
        bFound = bFound || bReading;
        continue;
      }
      if (!bReading || !SplitParameterLine(strLine, strName, strValue) || strName.empty() || strValue.empty()) {
        continue;
      }
      // A name repeated within the preset keeps its first value.
      if (!m_parameters.Find(strName)) {
        const std::string strError = SetParameter(strName, strValue, false);
        if (!strError.empty()) {
          return strError;
        }
      }
    }
  }

  if (!bFound) {
    std::string strError = "In the NWP file " + strPath + " could not find a specified set of download parameters";
    if (!strQuotedPreset.empty()) {
      strError += " " + strQuotedPreset;
    }
    return strError;
  }
  return "";
}

std::string CDownloadParameterSet::SetParameter(const char* pszName, const char* pszValue, bool bReplace) {
  if (pszName == nullptr || *pszName == '\0') {
    return "NULL or empty parameter name";
  }
  if (pszValue == nullptr || *pszValue == '\0') {
    return "NULL or empty parameter value";
  }
  return SetParameter(std::string(pszName), std::string(pszValue), bReplace);
}

std::string CDownloadParameterSet::SetParameter(const std::string& strName, const std::string& strValue,
                                                bool bReplace) {
  if (strName.empty()) {
    return "NULL or empty parameter name";
  }
  if (strValue.empty()) {
    return "NULL or empty parameter value";
  }
  if (m_parameters.Find(strName)) {
    if (!bReplace) {
      return "Parameter " + strName + " already exists";
    }
    m_parameters.Remove(strName);
  }
  return m_parameters.Add(strName, strValue);
}

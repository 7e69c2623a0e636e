// One device preset of a rule or NWP file: a set name and its download parameters.
#pragma once

#include <string>

#include "formats/name_value_store.h"

class CDownloadParameterSet {
 public:
  explicit CDownloadParameterSet(std::string strSetName = "") : m_strSetName(std::move(strSetName)) {}

  const std::string& SetName() const { return m_strSetName; }
  const CNameValueStore& Parameters() const { return m_parameters; }
  CNameValueStore& Parameters() { return m_parameters; }

  // Reads one preset of a parameter file into this set. strFileSpec is a path, optionally followed
  // by "@" and a preset name (quotes around it optional); without a name the file's first preset
  // is read. Within the preset the first value of a repeated name wins. Returns an error text,
  // empty on success; parameters read before a failure stay in the set.
  std::string LoadFromDownloadParametersFile(const std::string& strFileSpec);

  // Stores a parameter. Errors: "NULL or empty parameter name", "NULL or empty parameter value",
  // "Parameter <name> already exists" (only without bReplace; nothing changes), or those of Add.
  std::string SetParameter(const char* pszName, const char* pszValue, bool bReplace);
  std::string SetParameter(const std::string& strName, const std::string& strValue, bool bReplace);

 private:
  std::string m_strSetName;
  CNameValueStore m_parameters;
};

// The dictionary of text settings: connection parameters, downloader tunables, rule parameters and
// parameter overrides. Names are compared after trimming white space and converting to upper case;
// entries are kept in byte order of those normalised names. Values are texts, stored as given.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

class CNameValueStore {
 public:
  // Inserts a new entry. Errors: "NULL name supplied!", "NULL value supplied!" (null pointers),
  // "Empty name supplied!", "Duplicate name: <name as passed>" (the store is then unchanged).
  // An empty value is accepted.
  std::string Add(const char* pszName, const char* pszValue);
  std::string Add(const std::string& strName, const std::string& strValue);

  // The stored value, or nothing for a null, empty or unknown name.
  std::optional<std::string> Find(const char* pszName) const;
  std::optional<std::string> Find(const std::string& strName) const;

  // Errors: "NULL name supplied!", "Empty name supplied!", "Name not found".
  std::string Remove(const char* pszName);
  std::string Remove(const std::string& strName);

  void Clear() { m_entries.clear(); }
  size_t Count() const { return m_entries.size(); }

  // Replaces both lists with the names and the values in store order; returns "".
  std::string ListAll(std::vector<std::string>& names, std::vector<std::string>& values) const;

  // "NAME=value\n" for every entry in store order; "" for an empty store.
  std::string ToText() const;

  // Clears the store, then reads a text holding a newline as one "name = value" per line ("#" or
  // "!" as first non-blank character marks a comment) and any other text as blank-separated
  // name=value pairs whose values may be double-quoted. Errors: "NULL string!", "Empty string!",
  // the errors of Add, and the single-line notation's "NAME COULD NOT BE DETERMINED IN ..." and
  // "Double-quote in the middle of a value in ..."; entries added before an error stay.
  std::string ParseText(const char* pszText);
  std::string ParseText(const std::string& strText);

 private:
  std::string ParseLines(const std::string& strText);
  std::string ParseSingleLine(const std::string& strText);

  std::map<std::string, std::string> m_entries;  // normalised name -> value; std::string orders bytes unsigned
};

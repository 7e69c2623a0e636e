/*
 * Keeps text settings in a map keyed by normalised names. Every insertion, direct or parsed, goes
 * through Add, which refuses empty and duplicate keys; Find and Remove normalise the same way, so
 * lookup ignores case and surrounding white space. ParseText clears the store and picks the line
 * reader or the single-line reader by whether the text holds a newline; both stop at the first
 * error.
 */
#include "formats/name_value_store.h"

#include "formats/number_text.h"

namespace {

constexpr char kQuote = '"';

// Trims white space, then upper-cases ASCII letters, so " port\t" becomes "PORT" and an all-blank
// name becomes empty.
std::string NormalisedName(const std::string& strName) {
  std::string strResult(TrimmedView(strName));
  for (char& c : strResult) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');  // ASCII only, whatever the locale
    }
  }
  return strResult;
}

bool IsBlankOrTab(char c) { return c == ' ' || c == '\t'; }

bool IsCommentMark(char c) { return c == '#' || c == '!'; }

}  // namespace

// Null pointers are refused here because building a std::string from one is undefined.
std::string CNameValueStore::Add(const char* pszName, const char* pszValue) {
  if (pszName == nullptr) {
    return "NULL name supplied!";
  }
  if (pszValue == nullptr) {
    return "NULL value supplied!";
  }
  return Add(std::string(pszName), std::string(pszValue));
}

std::string CNameValueStore::Add(const std::string& strName, const std::string& strValue) {
  std::string strKey = NormalisedName(strName);
  if (strKey.empty()) {
    return "Empty name supplied!";
  }
  // Checked first because emplace on an existing key would keep the old value silently; the error
  // quotes the caller's spelling, not the key.
  if (m_entries.count(strKey) != 0) {
    return "Duplicate name: " + strName;
  }
  m_entries.emplace(std::move(strKey), strValue);
  return "";
}

std::optional<std::string> CNameValueStore::Find(const char* pszName) const {
  if (pszName == nullptr) {
    return std::nullopt;
  }
  return Find(std::string(pszName));
}

std::optional<std::string> CNameValueStore::Find(const std::string& strName) const {
  // An empty name never matches, since Add stores no empty key.
  const auto it = m_entries.find(NormalisedName(strName));
  if (it == m_entries.end()) {
    return std::nullopt;
  }
  return it->second;
}

std::string CNameValueStore::Remove(const char* pszName) {
  if (pszName == nullptr) {
    return "NULL name supplied!";
  }
  return Remove(std::string(pszName));
}

std::string CNameValueStore::Remove(const std::string& strName) {
  const std::string strKey = NormalisedName(strName);
  if (strKey.empty()) {
    return "Empty name supplied!";
  }
  if (m_entries.erase(strKey) == 0) {
    return "Name not found";
  }
  return "";
}

std::string CNameValueStore::ListAll(std::vector<std::string>& names, std::vector<std::string>& values) const {
  // Both outputs are emptied first so they stay index-aligned.
  names.clear();
  values.clear();
  for (const auto& entry : m_entries) {
    names.push_back(entry.first);
    values.push_back(entry.second);
  }
  return "";
}

std::string CNameValueStore::ToText() const {
  std::string strText;
  for (const auto& entry : m_entries) {
    strText += entry.first;
    strText += '=';
    strText += entry.second;
    strText += '\n';
  }
  return strText;
}

std::string CNameValueStore::ParseText(const char* pszText) {
  if (pszText == nullptr) {
    return "NULL string!";
  }
  return ParseText(std::string(pszText));
}

std::string CNameValueStore::ParseText(const std::string& strText) {
  // Tested before Clear, so an empty or null text leaves the store as it was.
  if (strText.empty()) {
    return "Empty string!";
  }
  Clear();
  // Only a newline decides the notation, so a single pair followed by a newline is read line by
  // line.
  if (strText.find('\n') == std::string::npos) {
    return ParseSingleLine(strText);
  }
  return ParseLines(strText);
}

std::string CNameValueStore::ParseLines(const std::string& strText) {
  size_t nPos = 0;  // always the start of a line
  while (nPos < strText.size()) {
    // Each pass handles the line holding the next "="; once none is left, parsing ends.
    const size_t nEquals = strText.find('=', nPos);
    if (nEquals == std::string::npos) {
      return "";
    }
    // Lines before the one holding the "=" have none and are skipped whole.
    const size_t nPrevNewline = strText.rfind('\n', nEquals);
    size_t nLineStart = (nPrevNewline == std::string::npos || nPrevNewline < nPos) ? nPos : nPrevNewline + 1;
    while (IsBlankOrTab(strText[nLineStart])) {
      ++nLineStart;
    }
    const size_t nNewline = strText.find('\n', nEquals);
    // A last line without its newline is read too: dropping it would lose a setting silently.
    const size_t nLineEnd = (nNewline == std::string::npos) ? strText.size() : nNewline;
    if (!IsCommentMark(strText[nLineStart])) {
      // The name ends at the first "=", so later ones stay in the value: " c = x=y" gives C with
      // "x=y". A line starting with "=" gets an empty name and fails in Add.
      const std::string strName = NormalisedName(strText.substr(nLineStart, nEquals - nLineStart));
      const std::string strValue(TrimmedView(std::string_view(strText).substr(nEquals + 1, nLineEnd - nEquals - 1)));
      const std::string strError = Add(strName, strValue);
      if (!strError.empty()) {
        return strError;
      }
    }
    // Past the end when the last line has no newline, which ends the loop.
    nPos = nLineEnd + 1;
  }
  return "";
}

std::string CNameValueStore::ParseSingleLine(const std::string& strText) {
  const size_t nLength = strText.size();
  size_t nPos = 0;
  // Each pass takes the word before the next "=" as name and what follows as value: port=COM3 name
  // = "my dev" gives PORT=COM3 and NAME=my dev.
  while (nPos < nLength) {
    const size_t nEquals = strText.find('=', nPos);
    if (nEquals == std::string::npos) {
      return "";
    }
    // The name is the word that ends just before the "=", blanks between them allowed.
    size_t nNameEnd = nEquals;
    while (nNameEnd > nPos && IsTextWhiteSpace(strText[nNameEnd - 1])) {
      --nNameEnd;
    }
    size_t nNameStart = nNameEnd;
    // Words before the name without an "=" of their own are skipped: in "foo bar=1" only BAR is
    // added.
    while (nNameStart > nPos && !IsTextWhiteSpace(strText[nNameStart - 1])) {
      --nNameStart;
    }
    // Only white space lies between the scan start and the "=", as in the second pair of "a=1 =2".
    if (nNameStart == nNameEnd) {
      return "NAME COULD NOT BE DETERMINED IN " + strText.substr(nPos);
    }

    std::string strValue;
    bool bQuoteOpen = false;
    size_t i = nEquals + 1;
    for (; i < nLength; ++i) {
      const char c = strText[i];
      // Blanks before the value are skipped only while no quote is open; quoted blanks are kept
      // here, though the trim before Add still removes them at the ends.
      if (strValue.empty() && !bQuoteOpen && IsTextWhiteSpace(c)) {
        continue;
      }
      if (c == kQuote) {
        if (bQuoteOpen) {
          ++i;  // the next scan starts after the closing quote
          break;
        }
        // A quote after unquoted characters, as in a=b"c, is refused.
        if (!strValue.empty()) {
          return "Double-quote in the middle of a value in " + strText.substr(nPos);
        }
        bQuoteOpen = true;
        continue;
      }
      // Unquoted values end at white space, where the next scan starts; a quote never closed takes
      // the rest of the text.
      if (!bQuoteOpen && IsTextWhiteSpace(c)) {
        break;
      }
      strValue += c;
    }

    // An empty value ("" or "=" at the very end) is skipped without error.
    if (!strValue.empty()) {
      const std::string strName = NormalisedName(strText.substr(nNameStart, nNameEnd - nNameStart));
      const std::string strError = Add(strName, std::string(TrimmedView(strValue)));
      if (!strError.empty()) {
        return strError;
      }
    }
    nPos = i;
  }
  return "";
}

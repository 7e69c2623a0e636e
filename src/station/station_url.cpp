#include "station/station_url.h"

#include <cctype>

namespace {

constexpr std::string_view kSqlitePrefix = "sqlite:";
constexpr std::string_view kHidden = "***";

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// %XX decoding as the PostgreSQL client does it for URIs; a malformed escape stays as written.
std::string PercentDecoded(std::string_view text) {
  std::string strOut;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      strOut += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      strOut += text[i];
    }
  }
  return strOut;
}

void AddSecret(StationUrl& url, std::string_view raw) {
  if (raw.empty()) return;
  url.arSecrets.emplace_back(raw);
  const std::string strDecoded = PercentDecoded(raw);
  if (strDecoded != raw) url.arSecrets.push_back(strDecoded);
}

// Hides the password of "scheme://user:password@host..." and any "password=" query value.
// The user part ends at the last "@" before the query: a password with an unescaped "@" or
// "/" is hidden whole rather than cut.
std::string HideUriPassword(std::string_view text, StationUrl& url) {
  const size_t nSchemeEnd = text.find("://");
  if (nSchemeEnd == std::string_view::npos) return std::string(text);
  const size_t nRest = nSchemeEnd + 3;
  const size_t nQuery = text.find('?', nRest);
  const std::string_view beforeQuery = text.substr(0, nQuery);
  std::string strOut(text.substr(0, nRest));
  const size_t nAt = beforeQuery.rfind('@');
  size_t nPos = nRest;
  if (nAt != std::string_view::npos && nAt >= nRest) {
    const std::string_view userInfo = beforeQuery.substr(nRest, nAt - nRest);
    const size_t nColon = userInfo.find(':');
    if (nColon != std::string_view::npos) {
      AddSecret(url, userInfo.substr(nColon + 1));
      strOut += std::string(userInfo.substr(0, nColon + 1)) + std::string(kHidden);
      nPos = nAt;
    }
  }
  strOut += std::string(beforeQuery.substr(nPos));
  if (nQuery == std::string_view::npos) return strOut;
  strOut += '?';
  std::string_view query = text.substr(nQuery + 1);
  bool bFirst = true;
  while (true) {
    const size_t nAmp = query.find('&');
    const std::string_view item = query.substr(0, nAmp);
    if (!bFirst) strOut += '&';
    bFirst = false;
    const size_t nEquals = item.find('=');
    std::string strKey = PercentDecoded(item.substr(0, nEquals));
    for (char& c : strKey) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (strKey == "password" && nEquals != std::string_view::npos) {
      AddSecret(url, item.substr(nEquals + 1));
      strOut += std::string(item.substr(0, nEquals + 1)) + std::string(kHidden);
    } else {
      strOut += std::string(item);
    }
    if (nAmp == std::string_view::npos) break;
    query = query.substr(nAmp + 1);
  }
  return strOut;
}

bool IsKeywordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Reads a key=value connection string the way the PostgreSQL client does (blanks around "=",
// values bare or in single quotes, backslash escapes) and hides the password values. "" or the
// reason it cannot be read.
std::string HideKeywordPassword(std::string_view text, StationUrl& url, std::string& strDisplay) {
  size_t i = 0;
  while (true) {
    while (i < text.size() && IsSpace(text[i])) strDisplay += text[i++];
    if (i == text.size()) return "";
    const size_t nKeyStart = i;
    while (i < text.size() && IsKeywordChar(text[i])) ++i;
    const std::string_view key = text.substr(nKeyStart, i - nKeyStart);
    while (i < text.size() && IsSpace(text[i])) ++i;
    if (key.empty() || i == text.size() || text[i] != '=') return "a setting without \"=\" after its name";
    ++i;
    while (i < text.size() && IsSpace(text[i])) ++i;
    std::string strValue;
    const bool bQuoted = i < text.size() && text[i] == '\'';
    if (bQuoted) ++i;
    bool bClosed = !bQuoted;
    while (i < text.size()) {
      const char c = text[i];
      if (bQuoted && c == '\'') {
        ++i;
        bClosed = true;
        break;
      }
      if (!bQuoted && IsSpace(c)) break;
      if (c == '\\' && i + 1 < text.size()) ++i;
      strValue += text[i++];
    }
    if (!bClosed) return "a quoted value without its closing quote";
    if (key == "password") {
      AddSecret(url, strValue);
      strDisplay += std::string(key) + "=" + std::string(kHidden);
    } else {
      strDisplay += std::string(key) + "=" + (bQuoted ? "'" + strValue + "'" : strValue);
    }
  }
}

bool LooksLikeKeywordString(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  const size_t nKeyStart = i;
  while (i < text.size() && IsKeywordChar(text[i])) ++i;
  if (i == nKeyStart) return false;
  while (i < text.size() && IsSpace(text[i])) ++i;
  return i < text.size() && text[i] == '=';
}

}  // namespace

const char* StationBackendName(StationBackend backend) {
  switch (backend) {
    case StationBackend::kSqlite:
      return "SQLite";
    case StationBackend::kPostgres:
      return "PostgreSQL";
  }
  return "unknown";
}

std::string ParseStationUrl(std::string_view text, StationUrl& url) {
  url = StationUrl{};
  if (StartsWith(text, kSqlitePrefix)) {
    url.backend = StationBackend::kSqlite;
    url.strTarget = std::string(text.substr(kSqlitePrefix.size()));
    url.strDisplay = std::string(text);
    if (url.strTarget.empty()) return "The station database address sqlite: names no file (use sqlite:PATH)";
    return "";
  }
  if (StartsWith(text, "postgresql://") || StartsWith(text, "postgres://")) {
    url.backend = StationBackend::kPostgres;
    url.strTarget = std::string(text);
    url.strDisplay = HideUriPassword(text, url);
    return "";
  }
  if (LooksLikeKeywordString(text)) {
    url.backend = StationBackend::kPostgres;
    url.strTarget = std::string(text);
    std::string strDisplay;
    const std::string strProblem = HideKeywordPassword(text, url, strDisplay);
    if (!strProblem.empty()) {
      // What was read so far may end inside a password: show none of it.
      url.strDisplay = "(connection string not shown)";
      return "The station database connection string cannot be read: " + strProblem;
    }
    url.strDisplay = strDisplay;
    return "";
  }
  StationUrl hidden;
  const std::string strShown = text.empty() ? "(empty)" : HideUriPassword(text, hidden);
  return "Unknown station database address " + strShown +
         " (use sqlite:PATH, postgresql://... or a key=value connection string)";
}

std::string HideSecrets(std::string strText, const std::vector<std::string>& arSecrets) {
  for (const std::string& strSecret : arSecrets) {
    if (strSecret.empty()) continue;
    size_t nPos = 0;
    while ((nPos = strText.find(strSecret, nPos)) != std::string::npos) {
      strText.replace(nPos, strSecret.size(), kHidden);
      nPos += kHidden.size();
    }
  }
  return strText;
}

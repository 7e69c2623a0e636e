/*
 * Writes a run record as one JSON line and reads such a line back. VisitFields lists the text and
 * number fields once, and both RunRecordToJson and ReadField walk that list, so a field added
 * there is written and read alike. CJsonLineReader is a cursor over the line that handles only
 * what this file writes (strings, integers, the "inputs" array of objects) plus the skipping of
 * unknown values. Every failed step ends the read with a reason.
 */
#include "station/run_record_json.h"

#include <cstdio>
#include <limits>
#include <utility>

namespace {

// A record has some twenty fields and one list; anything far larger is not one of ours.
constexpr size_t kMaxInputFiles = 4096;

void AppendJsonString(std::string& strOut, std::string_view text) {
  strOut += '"';
  for (const char c : text) {
    const auto nByte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      strOut += '\\';
      strOut += c;
    } else if (nByte < 0x20 || nByte == 0x7F) {
      char arEscape[8];
      std::snprintf(arEscape, sizeof arEscape, "\\u%04x", static_cast<unsigned>(nByte));
      strOut += arEscape;
    } else {
      strOut += c;
    }
  }
  strOut += '"';
}

// The text and number fields of a record, by name, so writing and reading cannot drift apart.
template <typename Record, typename OnText, typename OnNumber>
void VisitFields(Record& r, OnText onText, OnNumber onNumber) {
  onText("run_id", r.strRunId);
  onText("time", r.strTime);
  onText("station", r.strStation);
  onText("port", r.strPort);
  onText("program", r.strProgram);
  onText("version", r.strVersion);
  onText("command", r.strCommand);
  onText("outcome", r.strOutcome);
  onNumber("exit_code", r.nExitCode);
  onText("error", r.strErrorText);
  onNumber("bytes_written", r.nBytesWritten);
  onNumber("bytes_verified", r.nBytesVerified);
  onNumber("duration_ms", r.nDurationMs);
  onNumber("download_ms", r.nDownloadMs);
  onNumber("initial_rate", r.nInitialRate);
  onNumber("download_rate", r.nDownloadRate);
  onText("address", r.strAddress);
  onText("address_outcome", r.strAddressOutcome);
}

// A reader for the JSON this file writes: an object of strings, integers and one array of
// objects of strings. Every step checks the bounds and fails cleanly.
class CJsonLineReader {
 public:
  explicit CJsonLineReader(std::string_view text) : m_text(text) {}

  void SkipBlanks() {
    // A line break is not a blank: a record never spans lines.
    while (m_nPos < m_text.size() && (m_text[m_nPos] == ' ' || m_text[m_nPos] == '\t' || m_text[m_nPos] == '\r')) {
      ++m_nPos;
    }
  }
  bool Take(char c) {
    SkipBlanks();
    if (m_nPos < m_text.size() && m_text[m_nPos] == c) {
      ++m_nPos;
      return true;
    }
    return false;
  }
  bool Peek(char c) {
    SkipBlanks();
    return m_nPos < m_text.size() && m_text[m_nPos] == c;
  }
  bool AtEnd() {
    SkipBlanks();
    return m_nPos == m_text.size();
  }

  bool String(std::string& strOut) {
    strOut.clear();
    if (!Take('"')) return false;
    while (m_nPos < m_text.size()) {
      const char c = m_text[m_nPos++];
      if (c == '"') return true;
      if (c != '\\') {
        strOut += c;
        continue;
      }
      if (m_nPos >= m_text.size()) return false;
      const char e = m_text[m_nPos++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          strOut += e;
          break;
        case 'b':
          strOut += '\b';
          break;
        case 'f':
          strOut += '\f';
          break;
        case 'n':
          strOut += '\n';
          break;
        case 'r':
          strOut += '\r';
          break;
        case 't':
          strOut += '\t';
          break;
        case 'u': {
          unsigned nValue = 0;
          if (!HexQuad(nValue) || nValue > 0xFF) return false;  // only the byte escapes we write
          strOut += static_cast<char>(nValue);
          break;
        }
        default:
          return false;
      }
    }
    return false;
  }

  bool Integer(int64_t& nOut) {
    SkipBlanks();
    const bool bNegative = m_nPos < m_text.size() && m_text[m_nPos] == '-';
    if (bNegative) ++m_nPos;
    const size_t nStart = m_nPos;
    uint64_t nMagnitude = 0;
    while (m_nPos < m_text.size() && m_text[m_nPos] >= '0' && m_text[m_nPos] <= '9') {
      const auto nDigit = static_cast<uint64_t>(m_text[m_nPos++] - '0');
      // Rejects a digit that would take the magnitude past INT64_MAX: 9223372036854775807 is read,
      // 9223372036854775808 fails. The most negative int64 therefore cannot be read either.
      if (nMagnitude > (static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) - nDigit) / 10) return false;
      nMagnitude = nMagnitude * 10 + nDigit;
    }
    // Fails when no digit follows, so a lone "-" and the literals true, false and null are not
    // read.
    if (m_nPos == nStart) return false;
    nOut = bNegative ? -static_cast<int64_t>(nMagnitude) : static_cast<int64_t>(nMagnitude);
    return true;
  }

  // Skips a value of a name this program does not know: a string, a number, or a flat array
  // of strings or numbers or flat objects of those.
  bool SkipValue(int nDepth = 0) {
    std::string strIgnored;
    int64_t nIgnored = 0;
    if (Peek('"')) return String(strIgnored);
    // Containers open only at depths 0 and 1; at depth 2 a "[" or "{" falls through to Integer and
    // fails, which bounds the nesting.
    if (nDepth < 2 && (Peek('[') || Peek('{'))) {
      const bool bObject = Peek('{');
      Take(bObject ? '{' : '[');
      if (Take(bObject ? '}' : ']')) return true;
      do {
        if (bObject && (!String(strIgnored) || !Take(':'))) return false;
        if (!SkipValue(nDepth + 1)) return false;
      } while (Take(','));
      return Take(bObject ? '}' : ']');
    }
    return Integer(nIgnored);
  }

 private:
  bool HexQuad(unsigned& nValue) {
    // m_nPos never passes the end, so the subtraction cannot wrap.
    if (m_text.size() - m_nPos < 4) return false;
    nValue = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = m_text[m_nPos++];
      int nDigit = -1;
      if (c >= '0' && c <= '9') nDigit = c - '0';
      if (c >= 'a' && c <= 'f') nDigit = c - 'a' + 10;
      if (c >= 'A' && c <= 'F') nDigit = c - 'A' + 10;
      if (nDigit < 0) return false;
      nValue = nValue * 16 + static_cast<unsigned>(nDigit);
    }
    return true;
  }

  std::string_view m_text;
  size_t m_nPos = 0;
};

// Keys other than path and sha256 are skipped at depth 1, so their values may hold only one flat
// level.
bool ReadInputFile(CJsonLineReader& reader, RunInputFile& file) {
  if (!reader.Take('{')) return false;
  if (reader.Take('}')) return true;
  do {
    std::string strName;
    if (!reader.String(strName) || !reader.Take(':')) return false;
    bool bRead = false;
    if (strName == "path")
      bRead = reader.String(file.strPath);
    else if (strName == "sha256")
      bRead = reader.String(file.strSha256);
    else
      bRead = reader.SkipValue(1);
    if (!bRead) return false;
  } while (reader.Take(','));
  return reader.Take('}');
}

bool ReadInputs(CJsonLineReader& reader, std::vector<RunInputFile>& arInputs) {
  arInputs.clear();
  if (!reader.Take('[')) return false;
  if (reader.Take(']')) return true;
  do {
    // Checked before each element is added, so the 4097th entry fails the record.
    if (arInputs.size() >= kMaxInputFiles) return false;
    arInputs.emplace_back();
    if (!ReadInputFile(reader, arInputs.back())) return false;
  } while (reader.Take(','));
  return reader.Take(']');
}

bool ReadField(CJsonLineReader& reader, const std::string& strName, RunRecord& record) {
  if (strName == "inputs") return ReadInputs(reader, record.arInputs);
  bool bKnown = false;
  bool bRead = false;
  VisitFields(
      record,
      [&](const char* pszName, std::string& strValue) {
        // The first name that matches wins. A name given twice in the line keeps its last value,
        // because String and Integer overwrite it.
        if (!bKnown && strName == pszName) {
          bKnown = true;
          bRead = reader.String(strValue);
        }
      },
      [&](const char* pszName, int64_t& nValue) {
        if (!bKnown && strName == pszName) {
          bKnown = true;
          bRead = reader.Integer(nValue);
        }
      });
  // A name matching no field is skipped whole, so its value still has to be well formed.
  return bKnown ? bRead : reader.SkipValue();
}

}  // namespace

std::string RunRecordToJson(const RunRecord& record) {
  std::string strOut = "{";
  const auto separator = [&strOut]() {
    // A comma is written only once something follows the "{". VisitFields always writes fields, so
    // "inputs" below always takes a leading comma.
    if (strOut.size() > 1) strOut += ',';
  };
  VisitFields(
      record,
      [&](const char* pszName, const std::string& strValue) {
        separator();
        AppendJsonString(strOut, pszName);
        strOut += ':';
        AppendJsonString(strOut, strValue);
      },
      [&](const char* pszName, const int64_t& nValue) {
        separator();
        AppendJsonString(strOut, pszName);
        strOut += ':' + std::to_string(nValue);
      });
  strOut += ",\"inputs\":[";
  for (size_t i = 0; i < record.arInputs.size(); ++i) {
    if (i > 0) strOut += ',';
    strOut += "{\"path\":";
    AppendJsonString(strOut, record.arInputs[i].strPath);
    strOut += ",\"sha256\":";
    AppendJsonString(strOut, record.arInputs[i].strSha256);
    strOut += '}';
  }
  strOut += "]}";
  return strOut;
}

std::string RunRecordFromJson(std::string_view line, RunRecord& record) {
  // Reset first, so fields absent from the line keep their defaults; after a failure the record
  // may be partly filled.
  record = RunRecord{};
  CJsonLineReader reader(line);
  if (!reader.Take('{')) return "not a JSON object";
  if (!reader.Take('}')) {
    do {
      std::string strName;
      if (!reader.String(strName) || !reader.Take(':')) return "a field without a quoted name";
      if (!ReadField(reader, strName, record)) return "the field \"" + strName + "\" cannot be read";
    } while (reader.Take(','));
    if (!reader.Take('}')) return "the object is not closed";
  }
  if (!reader.AtEnd()) return "text after the object";
  // run_id is the only field required, so "{}" fails here.
  if (record.strRunId.empty()) return "no run_id";
  return "";
}

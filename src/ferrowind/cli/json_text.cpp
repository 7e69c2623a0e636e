/*
 * Turns text into JSON: JsonString quotes and escapes one string, and CJsonWriter builds an
 * indented document through chained calls. The writer keeps a stack with one flag per open object
 * or array, true once it holds an item; that flag decides the comma and newline before the next
 * item. Inside an object, each Key must be followed by exactly one value or container.
 */
#include "ferrowind/cli/json_text.h"

#include <cstdio>

namespace {

// Spaces per open container; NewLine indents by the stack depth.
constexpr int kIndentWidth = 2;

// Length of the well-formed UTF-8 sequence that starts at nPos, or 0 when there is none. The
// ranges of the second byte rule out overlong forms, surrogates and values beyond U+10FFFF.
size_t Utf8SequenceLength(std::string_view text, size_t nPos) {
  const auto byteAt = [&text](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char c = byteAt(nPos);
  size_t nLength = 0;
  // The default continuation range 80..BF is narrowed for four lead bytes: E0 needs a second byte
  // from A0 and F0 from 90 (no overlong forms), ED stops at 9F (no surrogates) and F4 at 8F
  // (nothing past U+10FFFF).
  unsigned char nSecondLow = 0x80;
  unsigned char nSecondHigh = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    nLength = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    nLength = 3;
    if (c == 0xE0) nSecondLow = 0xA0;
    if (c == 0xED) nSecondHigh = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    nLength = 4;
    if (c == 0xF0) nSecondLow = 0x90;
    if (c == 0xF4) nSecondHigh = 0x8F;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text counts as malformed.
  if (text.size() - nPos < nLength) return 0;
  if (byteAt(nPos + 1) < nSecondLow || byteAt(nPos + 1) > nSecondHigh) return 0;
  for (size_t i = 2; i < nLength; ++i) {
    if (byteAt(nPos + i) < 0x80 || byteAt(nPos + i) > 0xBF) return 0;
  }
  return nLength;
}

void AppendUnicodeEscape(std::string& strOut, unsigned char c) {
  char arEscape[8];
  std::snprintf(arEscape, sizeof(arEscape), "\\u%04x", static_cast<unsigned>(c));
  strOut += arEscape;
}

}  // namespace

std::string JsonString(std::string_view text) {
  std::string strOut = "\"";
  strOut.reserve(text.size() + 2);
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const size_t nLength = Utf8SequenceLength(text, i);
      if (nLength == 0) {
        AppendUnicodeEscape(strOut, c);
        ++i;
      } else {
        strOut.append(text.substr(i, nLength));
        i += nLength;
      }
      continue;
    }
    switch (c) {
      case '"':
        strOut += "\\\"";
        break;
      case '\\':
        strOut += "\\\\";
        break;
      case '\b':
        strOut += "\\b";
        break;
      case '\f':
        strOut += "\\f";
        break;
      case '\n':
        strOut += "\\n";
        break;
      case '\r':
        strOut += "\\r";
        break;
      case '\t':
        strOut += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          AppendUnicodeEscape(strOut, c);
        } else {
          strOut += static_cast<char>(c);
        }
    }
    ++i;
  }
  strOut += '"';
  return strOut;
}

void CJsonWriter::NewLine() {
  m_strText += '\n';
  m_strText.append(m_arHasItems.size() * kIndentWidth, ' ');
}

void CJsonWriter::BeforeItem() {
  // A value right after Key stays on the key's line, with no comma.
  if (m_bAfterKey) {
    m_bAfterKey = false;
    return;
  }
  if (m_arHasItems.empty()) return;
  if (m_arHasItems.back()) m_strText += ',';
  m_arHasItems.back() = true;
  NewLine();
}

CJsonWriter& CJsonWriter::Raw(const std::string& strValue) {
  BeforeItem();
  m_strText += strValue;
  if (m_arHasItems.empty()) m_strText += '\n';
  return *this;
}

CJsonWriter& CJsonWriter::BeginObject() {
  BeforeItem();
  m_strText += '{';
  m_arHasItems.push_back(false);
  return *this;
}

CJsonWriter& CJsonWriter::BeginArray() {
  BeforeItem();
  m_strText += '[';
  m_arHasItems.push_back(false);
  return *this;
}

CJsonWriter& CJsonWriter::Close(char cClose) {
  if (m_arHasItems.empty()) return *this;  // unbalanced: leave the text as it is
  const bool bHadItems = m_arHasItems.back();
  m_arHasItems.pop_back();
  // An empty container closes as {} or [] on one line. Otherwise the closer goes on a new line at
  // the parent's depth, since the stack was popped first.
  if (bHadItems) NewLine();
  m_strText += cClose;
  if (m_arHasItems.empty()) m_strText += '\n';
  return *this;
}

CJsonWriter& CJsonWriter::EndObject() { return Close('}'); }
CJsonWriter& CJsonWriter::EndArray() { return Close(']'); }

CJsonWriter& CJsonWriter::Key(std::string_view name) {
  BeforeItem();
  m_strText += JsonString(name);
  m_strText += ": ";
  m_bAfterKey = true;
  return *this;
}

CJsonWriter& CJsonWriter::String(std::string_view text) { return Raw(JsonString(text)); }
CJsonWriter& CJsonWriter::Number(int64_t nValue) { return Raw(std::to_string(nValue)); }
CJsonWriter& CJsonWriter::Bool(bool bValue) { return Raw(bValue ? "true" : "false"); }
CJsonWriter& CJsonWriter::Null() { return Raw("null"); }

CJsonWriter& CJsonWriter::StringArray(const std::vector<std::string>& arTexts) {
  BeginArray();
  for (const std::string& strText : arTexts) String(strText);
  return EndArray();
}

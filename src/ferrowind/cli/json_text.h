// Writing JSON text: a string escaper and a small writer that places the commas, so the result
// file is always well formed whatever the texts it carries (file names, error texts).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The text as a quoted JSON string. Well-formed UTF-8 passes through unchanged; quote and
// backslash are escaped, control characters (below 0x20, and 0x7F) become \b \f \n \r \t or
// \u00XX; every byte that is not part of a well-formed UTF-8 sequence (stray continuation
// bytes, truncated or overlong sequences, surrogates, values beyond U+10FFFF) becomes \u00XX
// with its own value, so no byte is lost and the output is valid UTF-8.
std::string JsonString(std::string_view text);

// Builds one JSON document with two-space indentation. Inside an object, call Key before each
// value; inside an array, values only. The caller keeps the nesting balanced.
class CJsonWriter {
 public:
  CJsonWriter& BeginObject();
  CJsonWriter& EndObject();
  CJsonWriter& BeginArray();
  CJsonWriter& EndArray();
  CJsonWriter& Key(std::string_view name);
  CJsonWriter& String(std::string_view text);
  CJsonWriter& Number(int64_t nValue);
  CJsonWriter& Bool(bool bValue);
  CJsonWriter& Null();
  CJsonWriter& StringArray(const std::vector<std::string>& arTexts);

  // The document so far, ended by a newline once the outermost value is closed.
  const std::string& Text() const { return m_strText; }

 private:
  // Comma and line break before a value (or key) that is not the first of its container.
  void BeforeItem();
  CJsonWriter& Raw(const std::string& strValue);
  CJsonWriter& Close(char cClose);
  void NewLine();

  std::string m_strText;
  std::vector<bool> m_arHasItems;  // per open container: whether it holds an item yet
  bool m_bAfterKey = false;
};

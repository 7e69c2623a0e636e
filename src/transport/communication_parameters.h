// The connection parameter text (NAME=value lines: port, baud rate, line settings, tunables)
// with typed getters. Names are compared without regard to case.
#pragma once

#include <cstdint>
#include <string>

#include "formats/name_value_store.h"

class CCommunicationParameters {
 public:
  CCommunicationParameters() = default;
  virtual ~CCommunicationParameters() = default;
  CCommunicationParameters(const CCommunicationParameters&) = default;
  CCommunicationParameters& operator=(const CCommunicationParameters&) = default;

  // Keeps the text verbatim (null counts as empty) and parses it into the store. Returns the
  // parser's error text ("Empty string!" for an empty text), "" on success.
  std::string SetParameters(const char* pszText);
  std::string SetParameters(const std::string& strText);
  const std::string& GetText() const { return m_strText; }

  // The setting's value, or strDefault when it is absent.
  std::string GetStringParameter(const char* pszName, const std::string& strDefault) const;
  // The setting read as "-"? decimal digits, "0x" hexadecimal or "0b" binary; nDefault for an
  // absent or empty setting, any other form, or a value outside 32 bits.
  int32_t GetIntParameter(const char* pszName, int32_t nDefault) const;
  // The PORT value, or "".
  std::string GetPortName() const;

  // Sets one setting (replacing any value it had) and rewrites the text from the store.
  std::string ReplaceParameter(const char* pszName, const std::string& strValue);

 private:
  std::string m_strText;
  CNameValueStore m_store;
};

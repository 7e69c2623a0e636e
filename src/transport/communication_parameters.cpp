/*
 * Holds the raw parameter text next to its parsed name-value store; a replace re-serialises the
 * store, so the text and the store stay in step.
 */
#include "transport/communication_parameters.h"

#include "formats/number_text.h"

std::string CCommunicationParameters::SetParameters(const char* pszText) {
  // A null pointer is parsed as the empty string.
  return SetParameters(std::string(pszText == nullptr ? "" : pszText));
}

std::string CCommunicationParameters::SetParameters(const std::string& strText) {
  m_strText = strText;
  return m_store.ParseText(m_strText);
}

std::string CCommunicationParameters::GetStringParameter(const char* pszName, const std::string& strDefault) const {
  const auto value = m_store.Find(pszName);
  return value ? *value : strDefault;
}

int32_t CCommunicationParameters::GetIntParameter(const char* pszName, int32_t nDefault) const {
  const auto value = m_store.Find(pszName);
  int32_t nValue = 0;
  // A present but unparsable value also falls back to nDefault.
  if (!value || !ParseSigned(*value, nValue)) {
    return nDefault;
  }
  return nValue;
}

std::string CCommunicationParameters::GetPortName() const { return GetStringParameter("PORT", ""); }

std::string CCommunicationParameters::ReplaceParameter(const char* pszName, const std::string& strValue) {
  m_store.Remove(pszName);  // "Name not found" only means there was nothing to replace
  const std::string strError = m_store.Add(pszName, strValue.c_str());
  if (!strError.empty()) {
    return strError;
  }
  // The text is rebuilt only after a successful add; on an error the old text remains.
  m_strText = m_store.ToText();
  return "";
}

#include "ferrowind/engine/download_messages.h"

#include <utility>

#include "ferrowind/engine/lock_scope.h"

namespace {

// Room reserved up front so a long run rarely moves the list while the worker appends.
constexpr size_t kReservedMessages = 32768;

}  // namespace

CDownloadMessages::CDownloadMessages() { m_arPending.reserve(kReservedMessages); }

bool CDownloadMessages::Append(const std::string& strText) {
  CLockScope lock(m_messageLock);
  // A wait loop logs the same bytes on every pass; one entry is enough.
  if (strText == m_strLastMessage) return false;
  m_strLastMessage = strText;
  m_arPending.push_back(strText);
  ++m_nTotal;
  return true;
}

size_t CDownloadMessages::TakeNew(std::vector<std::string>& arOut) {
  CLockScope lock(m_messageLock);
  arOut.clear();
  std::swap(arOut, m_arPending);
  return arOut.size();
}

size_t CDownloadMessages::TotalCount() {
  CLockScope lock(m_messageLock);
  return m_nTotal;
}

void CDownloadMessages::SetLastError(const std::string& strText) {
  CLockScope lock(m_messageLock);
  m_strLastError = strText;
}

std::string CDownloadMessages::LastError() {
  CLockScope lock(m_messageLock);
  return m_strLastError;
}

void CDownloadMessages::AddWarning(const std::string& strText) {
  CLockScope lock(m_messageLock);
  m_arWarnings.push_back(strText);
}

std::vector<std::string> CDownloadMessages::Warnings() {
  CLockScope lock(m_messageLock);
  return m_arWarnings;
}

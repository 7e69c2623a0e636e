// The downloader's message list: lines the worker logs for the main thread to print, with the
// repeat suppression that keeps a wait loop from logging the same bytes over and over, and the
// text of the last error, and the warnings. Every operation takes the message lock, so the worker and the main
// thread may call them at the same time.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/mutex.h"

class CDownloadMessages {
 public:
  CDownloadMessages();

  // Appends the text unless it equals the text appended last; false for such a repeat.
  bool Append(const std::string& strText);
  // Replaces the list out with every message appended since the previous call; returns their
  // number. Messages handed out are not kept.
  size_t TakeNew(std::vector<std::string>& arOut);
  // Messages appended since construction (repeats not counted).
  size_t TotalCount();

  void SetLastError(const std::string& strText);
  std::string LastError();

  // Troubles that did not fail the download, in the order they came.
  void AddWarning(const std::string& strText);
  std::vector<std::string> Warnings();

 private:
  COSMutex m_messageLock;
  std::vector<std::string> m_arPending;  // appended, not yet taken
  std::string m_strLastMessage;
  std::string m_strLastError;
  std::vector<std::string> m_arWarnings;
  size_t m_nTotal = 0;
};

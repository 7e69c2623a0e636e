// Holds a COSMutex for the length of a scope, taken with a wait without limit (as the engine
// takes both of the downloader's locks).
#pragma once

#include "platform/mutex.h"

class CLockScope {
 public:
  explicit CLockScope(CSynchronizationMutex& mutex) : m_mutex(mutex) { m_mutex.Lock(kLockWaitWithoutLimit); }
  ~CLockScope() { m_mutex.Unlock(); }
  CLockScope(const CLockScope&) = delete;
  CLockScope& operator=(const CLockScope&) = delete;

 private:
  CSynchronizationMutex& m_mutex;
};

// A mutual-exclusion lock: the abstract interface and the OS mutex behind it.
#pragma once

#include <cstdint>
#include <memory>

// A Lock time of this value or more waits without limit (the largest positive 32-bit value).
constexpr uint32_t kLockWaitWithoutLimit = 2147483647u;

class CSynchronizationMutex {
 public:
  virtual ~CSynchronizationMutex() = default;
  virtual bool Lock(uint32_t nMilliseconds) = 0;
  virtual void Unlock() = 0;
};

// Lock and Unlock are safe from any thread. The holder may lock again; it must unlock as often
// as it locked before another thread gets the mutex. An Unlock from a thread that does not hold
// the mutex is ignored. Destroy it only while no thread waits for it.
class COSMutex : public CSynchronizationMutex {
 public:
  COSMutex();
  ~COSMutex() override;
  COSMutex(const COSMutex&) = delete;
  COSMutex& operator=(const COSMutex&) = delete;

  // True when the mutex was acquired within nMilliseconds (0: only if it is free now).
  bool Lock(uint32_t nMilliseconds) override;
  void Unlock() override;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_pImpl;
};

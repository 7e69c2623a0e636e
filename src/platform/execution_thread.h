// A thread of execution: the abstract interface and the OS thread object behind it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class CExecutionThread {
 public:
  virtual ~CExecutionThread() = default;
  virtual int Join() = 0;
  virtual int Start() = 0;
};

class COSExecutionThread;

// Runs on the new thread with the thread object; its result becomes the exit value.
using ThreadEntryFunction = uint32_t (*)(COSExecutionThread* pThread);

// Life of a thread object, as GetState reports it.
enum ThreadState : int32_t {
  kThreadCreated = 1,
  kThreadStartFailed = 2,
  kThreadRunning = 3,
  kThreadBeingJoined = 4,
  kThreadFinished = 5,
};

// One OS thread, started and joined by its creator's thread only. The entry function may read
// the thread object (user pointer, description) while the creator keeps the object alive.
class COSExecutionThread : public CExecutionThread {
 public:
  COSExecutionThread();
  COSExecutionThread(ThreadEntryFunction pEntry, void* pUser);
  // Does not wait: a thread still running is let go and ends on its own; once its entry
  // function returns it touches nothing of this object.
  ~COSExecutionThread() override;
  COSExecutionThread(const COSExecutionThread&) = delete;
  COSExecutionThread& operator=(const COSExecutionThread&) = delete;

  // 0 once the thread waited for has ended (its state is then kThreadFinished), -2 when no
  // thread is held (never started, start failed, or already joined), -1 when called from the
  // thread itself.
  int Join() override;
  // 0 when the thread runs (state kThreadRunning, description written), -2 without an entry
  // function (no thread made), -1 when the OS could not make the thread (state
  // kThreadStartFailed) or a thread is still held (Join it first; state unchanged).
  int Start() override;

  // Set before Start.
  void SetEntryFunction(ThreadEntryFunction pEntry) { m_pEntry = pEntry; }
  void SetUserPointer(void* pUser) { m_pUser = pUser; }
  void* GetUserPointer() const { return m_pUser; }

  // GetState and GetExitValue are safe from any thread.
  ThreadState GetState() const;
  // The entry function's result; meaningful once the state is kThreadFinished.
  uint32_t GetExitValue() const;
  // For the creator and the entry function: "POSIX thread id N", N the kernel's id for the
  // thread (as ps and gdb show it), on Windows "Windows thread id %08X, handle %08X", after a
  // successful Start; empty before.
  std::string GetDescription() const;
  // The kernel's id for the started thread, 0 before.
  uint32_t GetThreadId() const;

 private:
  struct Shared;  // what the running thread writes; outlives this object if the thread does
  struct Handle;  // the OS thread itself

  ThreadEntryFunction m_pEntry = nullptr;
  void* m_pUser = nullptr;
  std::shared_ptr<Shared> m_pShared;
  std::unique_ptr<Handle> m_pHandle;
};

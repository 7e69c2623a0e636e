#include "platform/execution_thread.h"

#include <atomic>
#include <cstdio>

#include "platform/win32/windows_api.h"

// State the running thread writes. Held by the thread object and by the thread itself, so a
// thread let go by the destructor still has somewhere to put its exit value and final state.
struct COSExecutionThread::Shared {
  std::atomic<int32_t> nState{kThreadCreated};
  std::atomic<uint32_t> nExitValue{0};
  // Written by Start before the new thread runs; read afterwards by the creator and the entry
  // function only.
  uint32_t nThreadId = 0;
  std::string description;
};

struct COSExecutionThread::Handle {
  HANDLE hThread = nullptr;
};

namespace {

// Room of the description text.
constexpr size_t kDescriptionSize = 64;

// What the new thread needs; it owns this and frees it. pKeepAlive holds the shared state that
// the two pointers point into.
struct StartPacket {
  std::shared_ptr<void> pKeepAlive;
  std::atomic<int32_t>* pState;
  std::atomic<uint32_t>* pExitValue;
  ThreadEntryFunction pEntry;
  COSExecutionThread* pThread;
};

DWORD WINAPI RunExecutionThread(LPVOID pArgument) {
  std::unique_ptr<StartPacket> pPacket(static_cast<StartPacket*>(pArgument));
  const uint32_t nExitValue = pPacket->pEntry(pPacket->pThread);
  // From here on only the shared state is touched: the thread object may be gone.
  pPacket->pExitValue->store(nExitValue);
  pPacket->pState->store(kThreadFinished);
  return nExitValue;
}

}  // namespace

COSExecutionThread::COSExecutionThread() : m_pShared(std::make_shared<Shared>()) {}

COSExecutionThread::COSExecutionThread(ThreadEntryFunction pEntry, void* pUser)
    : m_pEntry(pEntry), m_pUser(pUser), m_pShared(std::make_shared<Shared>()) {}

COSExecutionThread::~COSExecutionThread() {
  // Closing the handle does not stop or wait for the thread: it ends on its own.
  if (m_pHandle && m_pHandle->hThread != nullptr) {
    CloseHandle(m_pHandle->hThread);
  }
}

int COSExecutionThread::Start() {
  if (m_pEntry == nullptr) return -2;
  if (m_pHandle) return -1;

  Shared& shared = *m_pShared;
  shared.nExitValue.store(0);
  shared.nThreadId = 0;
  shared.description.clear();
  // Running is set before the thread exists: a short entry function may end before the OS call
  // returns here, and its "finished" must not be overwritten afterwards.
  shared.nState.store(kThreadRunning);

  auto pPacket =
      std::make_unique<StartPacket>(StartPacket{m_pShared, &shared.nState, &shared.nExitValue, m_pEntry, this});
  DWORD nThreadId = 0;
  // Made suspended, so that its id and description are written before the entry function runs.
  const HANDLE hThread = CreateThread(nullptr, 0, RunExecutionThread, pPacket.get(), CREATE_SUSPENDED, &nThreadId);
  if (hThread == nullptr) {
    shared.nState.store(kThreadStartFailed);
    return -1;
  }
  pPacket.release();  // the thread frees it
  shared.nThreadId = static_cast<uint32_t>(nThreadId);
  char text[kDescriptionSize];
  std::snprintf(text, sizeof text, "Windows thread id %08X, handle %08X", static_cast<unsigned>(nThreadId),
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(hThread)));
  shared.description = text;
  m_pHandle = std::make_unique<Handle>();
  m_pHandle->hThread = hThread;
  ResumeThread(hThread);
  return 0;
}

int COSExecutionThread::Join() {
  // Checked first and only through what Start wrote: the thread itself must not wait for itself.
  if (m_pShared->nThreadId != 0 && m_pShared->nThreadId == GetCurrentThreadId()) return -1;
  if (!m_pHandle) return -2;
  // Only a running thread is marked as being joined; one that has finished stays finished.
  int32_t nExpected = kThreadRunning;
  m_pShared->nState.compare_exchange_strong(nExpected, kThreadBeingJoined);
  WaitForSingleObject(m_pHandle->hThread, INFINITE);
  CloseHandle(m_pHandle->hThread);
  m_pHandle.reset();
  return 0;
}

ThreadState COSExecutionThread::GetState() const { return static_cast<ThreadState>(m_pShared->nState.load()); }

uint32_t COSExecutionThread::GetExitValue() const { return m_pShared->nExitValue.load(); }

std::string COSExecutionThread::GetDescription() const { return m_pShared->description; }

uint32_t COSExecutionThread::GetThreadId() const { return m_pShared->nThreadId; }

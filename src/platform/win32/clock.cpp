#include "platform/clock.h"

#include "platform/win32/windows_api.h"
// after windows.h, which it needs
#include <mmsystem.h>

namespace {

// The system timer ticks every 15.6 ms unless asked otherwise: short sleeps and the timed waits
// of the connectors and locks would be rounded up to a tick. Asked once for the whole process.
constexpr UINT kTimerResolutionMs = 1;

struct TimerResolution {
  TimerResolution() { timeBeginPeriod(kTimerResolutionMs); }
  ~TimerResolution() { timeEndPeriod(kTimerResolutionMs); }
};

const TimerResolution g_timerResolution;

}  // namespace

uint32_t GetMillisecondTimer() { return static_cast<uint32_t>(timeGetTime()); }

void SleepMilliseconds(uint32_t nMilliseconds) { Sleep(nMilliseconds); }

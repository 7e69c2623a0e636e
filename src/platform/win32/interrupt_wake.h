// The Win32 layer's own view of the stop requests: the manual-reset event that is set, and stays
// so, once the first request has come, for waits on handles of their own.
#pragma once

#include "platform/win32/windows_api.h"

// nullptr while InstallInterruptHandlers has not installed the handlers.
HANDLE InterruptWakeEvent();

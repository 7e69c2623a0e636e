// The POSIX layer's own view of the stop requests: the descriptor that becomes readable, and stays
// so, once the first request has come, for waits that block in poll() on descriptors of their own.
#pragma once

// -1 while InstallInterruptHandlers has not installed the handlers.
int InterruptWakeFd();

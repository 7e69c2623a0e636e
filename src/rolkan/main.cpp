// rolkan: the manufacturing test tool. One command per run; see RolkanHelpListing().
#include <cstdio>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/interrupt_signal.h"
#include "rolkan/command_table.h"
#include "rolkan/hci_exchange.h"
#include "rolkan/information_request.h"
#include "rolkan/station_record.h"
#include "station/utc_time_text.h"

int main(int argc, char** argv) {
  // Line by line, so an operator or a script sees each line as it happens, also through a pipe
  // and when test_uart is stopped by a signal.
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  const std::vector<std::string> arArgs(argv, argv + argc);
  const InformationRequest eRequest = FindInformationRequest(arArgs);
  if (eRequest != InformationRequest::kNone) {
    AnswerInformationRequest(eRequest, FW_VERSION_TEXT);
    std::fflush(stdout);
    return 0;
  }
  // A first Ctrl-C (or SIGTERM) ends the command's waits at once; the port is then released as
  // after any command. A second one ends the process without that.
  InstallInterruptHandlers();
  const uint32_t nStartMs = GetMillisecondTimer();
  const std::string strStartTime = UtcTimeNow();
  CHciExchange hci;
  const int nResult = RunRolkan(arArgs, hci);
  hci.ClosePort();
  std::fflush(stdout);
  const InterruptKind eInterrupt = InterruptRequested();
  // Before the last line: "Interrupted" stays the last one.
  std::fputs(
      RecordRolkanRun(arArgs, nResult, eInterrupt, FW_VERSION_TEXT, strStartTime, GetMillisecondTimer() - nStartMs)
          .c_str(),
      stderr);
  if (eInterrupt != InterruptKind::kNone) {
    std::fputs("Interrupted\n", stderr);
    return InterruptExitCode(eInterrupt);
  }
  return nResult;
}

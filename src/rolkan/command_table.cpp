/*
 * Turns an argument list into one of three outcomes through a single table of commands.
 * DecideRolkanCommand matches the command word without regard to case. The matching entry's check
 * function then validates the arguments, filling RolkanArguments, a notice and a verdict.
 * RunRolkan acts on that verdict: it prints the help listing or a usage block, or calls the
 * entry's handler with the checked arguments. Help and usage text both come from the same entry
 * strings. Station commands skip the port requirement and stay out of the listing.
 */
#include "rolkan/command_table.h"

#include <strings.h>

#include <array>
#include <climits>
#include <cstdlib>

#include "platform/file_identity.h"
#include "rolkan/device_commands.h"
#include "rolkan/hcd_download.h"
#include "rolkan/hci_exchange.h"
#include "rolkan/le_test_mode.h"
#include "rolkan/le_throughput_rx.h"
#include "rolkan/le_throughput_tx.h"
#include "rolkan/list_ports.h"
#include "rolkan/rolkan_output.h"
#include "rolkan/uart_loop_test.h"

namespace {

using Args = std::vector<std::string>;

// Argument counts include the program name, the command and the port.
constexpr size_t kArgsWithPort = 3;
// For example, "rolk reset COM3 115200" is four arguments (kArgsWithOne), with the rate at index
// 3.
constexpr size_t kArgsWithOne = 4;
constexpr size_t kArgsWithTwo = 5;
constexpr size_t kArgsWithThree = 6;
constexpr size_t kArgsWithFour = 7;
// Where the download options stand, and the last index they may use.
constexpr size_t kDownloadOption = 4;
// So in "download COM3 fw.hcd baudrate 115200 wait", "baudrate" is at 4, its value at 5 and "wait"
// at 6.
constexpr size_t kDownloadOptionValue = 5;
constexpr size_t kDownloadLastOption = 6;

// Ranges the chip accepts.
constexpr int kMaxLeChannel = 39;
constexpr int kMinLeDataLength = 1;
constexpr int kMaxLeDataLength = 255;
constexpr int kMaxPayloadPattern = 6;
constexpr int kMinCarrierChannel = 2;
constexpr int kMaxCarrierChannel = 80;
constexpr int kMaxCarrierMode = 5;
constexpr int kMinTxPower = -25;
constexpr int kMaxTxPower = 3;
// An ACL packet carries at least one byte and says its length in 16 bits; the chip's own limit
// shortens it further. A throughput test sends at least one packet.
constexpr int kMinPacketLength = 1;
constexpr int kMaxPacketLength = 0xFFFF;
constexpr int kMinRepeatCount = 1;

// Each command's szHelpLines is placed between kHelpHead and kHelpTail, in table order.
constexpr const char* kHelpHead = "Usage: rolk help\n";
constexpr const char* kHelpTail =
    "Check Bluetooth Core 4.1 spec vol. 2 Sections 7.8.28-7.2.30\n"
    "for details of LE Transmitter and Receiver tests";

// The port, and the baud rate from arArgs[nBaudAt] when present; false when that is no rate (or
// does not fit the field), since the line would otherwise open at its default rate unnoticed.
bool TakePortAndBaudRate(const Args& arArgs, size_t nBaudAt, RolkanArguments& args) {
  // The port is stored before the rate is checked, so args holds it even when this returns false.
  // The callers then give a non-run verdict, so the handler never sees it.
  args.strPort = arArgs[2];
  if (nBaudAt < arArgs.size()) {
    int nRate = 0;
    if (!BaudRateArgument(arArgs[nBaudAt], nRate)) {
      return false;
    }
    // The parsed rate only serves as the check; strBaudRate keeps the text as typed, and it stays
    // empty when no rate index is given.
    args.strBaudRate = arArgs[nBaudAt];
  }
  return true;
}

ArgumentVerdict RunIf(bool bArgumentsFine) { return bArgumentsFine ? ArgumentVerdict::kRun : ArgumentVerdict::kUsage; }

ArgumentVerdict CheckReset(const Args& arArgs, RolkanArguments& args, std::string&) {
  if (arArgs.size() != kArgsWithPort && arArgs.size() != kArgsWithOne) {
    return ArgumentVerdict::kUsage;
  }
  // A fourth argument, when present, must be a rate: "reset COM3 fast" gives the usage block.
  return TakePortAndBaudRate(arArgs, 3, args) ? ArgumentVerdict::kRun : ArgumentVerdict::kUsage;
}

ArgumentVerdict CheckReceiverTest(const Args& arArgs, RolkanArguments& args, std::string&) {
  if (arArgs.size() != kArgsWithOne) {
    return ArgumentVerdict::kUsage;
  }
  args.strPort = arArgs[2];
  // nChannel is set only for a value from 0 to 39.
  return RunIf(DecimalArgumentInRange(arArgs[3], 0, kMaxLeChannel, args.nChannel));
}

ArgumentVerdict CheckTestEnd(const Args& arArgs, RolkanArguments& args, std::string&) {
  if (arArgs.size() != kArgsWithPort) {
    return ArgumentVerdict::kUsage;
  }
  args.strPort = arArgs[2];
  return ArgumentVerdict::kRun;
}

ArgumentVerdict CheckTransmitterTest(const Args& arArgs, RolkanArguments& args, std::string&) {
  if (arArgs.size() != kArgsWithThree) {
    return ArgumentVerdict::kUsage;
  }
  args.strPort = arArgs[2];
  // The && chain stops at the first bad field, so later fields may stay 0; the handler does not
  // run in that case.
  return RunIf(DecimalArgumentInRange(arArgs[3], 0, kMaxLeChannel, args.nChannel) &&
               DecimalArgumentInRange(arArgs[4], kMinLeDataLength, kMaxLeDataLength, args.nDataLength) &&
               DecimalArgumentInRange(arArgs[5], 0, kMaxPayloadPattern, args.nPayloadPattern));
}

ArgumentVerdict CheckCarrier(const Args& arArgs, RolkanArguments& args, std::string&) {
  if (arArgs.size() < kArgsWithOne) {
    return ArgumentVerdict::kUsage;
  }
  args.strPort = arArgs[2];
  int nCarrier = 0;
  // The on/off flag is read first because it decides how many arguments must follow.
  if (!DecimalArgumentInRange(arArgs[3], 0, 1, nCarrier)) {
    return ArgumentVerdict::kUsage;
  }
  if (nCarrier == 0) {
    return ArgumentVerdict::kRun;  // carrier off reads nothing more
  }
  // Carrier on needs channel, mode and power, which makes exactly seven arguments.
  if (arArgs.size() != kArgsWithFour) {
    return ArgumentVerdict::kUsage;
  }
  // bCarrierOn is set before the three fields are checked; if one fails, the verdict is usage and
  // the handler never runs.
  args.bCarrierOn = true;
  return RunIf(DecimalArgumentInRange(arArgs[4], kMinCarrierChannel, kMaxCarrierChannel, args.nCarrierChannel) &&
               DecimalArgumentInRange(arArgs[5], 0, kMaxCarrierMode, args.nCarrierMode) &&
               DecimalArgumentInRange(arArgs[6], kMinTxPower, kMaxTxPower, args.nTxPower));
}

bool IsWord(const Args& arArgs, size_t nAt, const char* szWord) {
  // The index is tested before the element is read, so a missing option reads as absent.
  return nAt < arArgs.size() && strcasecmp(arArgs[nAt].c_str(), szWord) == 0;
}

// The capture file (whatever path names it) is emptied when the port opens: it must not be the
// file the command reads.
bool CaptureWouldOverwrite(const std::string& strInputPath) {
  // An unset variable, or either path that GetFileIdentity cannot resolve, counts as no clash.
  const char* pszCapture = std::getenv(kCaptureVariable);
  FileIdentity capture;
  FileIdentity input;
  return pszCapture != nullptr && GetFileIdentity(pszCapture, capture) && GetFileIdentity(strInputPath, input) &&
         capture == input;
}

// The options "baudrate value" and "wait" after the firmware path, in either order.
ArgumentVerdict CheckDownload(const Args& arArgs, RolkanArguments& args, std::string& strNotice) {
  // Fewer than four arguments leaves no firmware path to read.
  if (arArgs.size() < kArgsWithOne) {
    return ArgumentVerdict::kHelpListing;
  }
  args.strPort = arArgs[2];
  args.strFirmwarePath = arArgs[3];
  if (CaptureWouldOverwrite(args.strFirmwarePath)) {
    // getenv returns non-null here, because CaptureWouldOverwrite was true only with the variable
    // set.
    strNotice = std::string(kCaptureVariable) + " " + std::getenv(kCaptureVariable) +
                " would overwrite the firmware file " + args.strFirmwarePath + "\n";
    return ArgumentVerdict::kUsage;
  }
  // An index equal to the size means no rate, and TakePortAndBaudRate then reads none.
  size_t nBaudAt = arArgs.size();  // none
  // "download COM3 fw.hcd baudrate 921600 wait" has seven arguments, so the rate is at 5 and wait
  // at 6. With six arguments, wait stays false.
  if (arArgs.size() >= kArgsWithThree && IsWord(arArgs, kDownloadOption, "baudrate")) {
    nBaudAt = kDownloadOptionValue;
    args.bWait = arArgs.size() == kArgsWithFour && IsWord(arArgs, kDownloadLastOption, "wait");
  } else if (arArgs.size() >= kArgsWithTwo && IsWord(arArgs, kDownloadOption, "wait")) {
    args.bWait = true;
    if (arArgs.size() == kArgsWithFour && IsWord(arArgs, kDownloadOptionValue, "baudrate")) {
      nBaudAt = kDownloadLastOption;
    }
  }
  if (!TakePortAndBaudRate(arArgs, nBaudAt, args)) {
    return ArgumentVerdict::kHelpListing;
  }
  // RunRolkan prints the notice whatever the verdict, so this line appears before the download
  // starts.
  if (nBaudAt < arArgs.size()) {
    strNotice = "baud rate is " + args.strBaudRate + "\n";
  }
  return ArgumentVerdict::kRun;
}

// read_name, read_bdaddr and le_rx_test: a baud rate only when it is the one extra argument.
ArgumentVerdict CheckOptionalBaudRate(const Args& arArgs, RolkanArguments& args, std::string&) {
  if (arArgs.size() < kArgsWithPort) {
    return ArgumentVerdict::kHelpListing;
  }
  // Exactly four arguments reads the rate at 3. Three, or five or more, reads no rate, and
  // anything past the port is ignored.
  const size_t nBaudAt = arArgs.size() == kArgsWithOne ? 3 : arArgs.size();
  return TakePortAndBaudRate(arArgs, nBaudAt, args) ? ArgumentVerdict::kRun : ArgumentVerdict::kHelpListing;
}

ArgumentVerdict CheckLeTxTest(const Args& arArgs, RolkanArguments& args, std::string& strNotice) {
  if (arArgs.size() < kArgsWithThree) {
    return ArgumentVerdict::kUsage;
  }
  // The address is checked first and gets its own notice; the packet length and repeat count come
  // after it.
  if (!BdAddrArgument(arArgs[3], args.strBdAddr)) {
    strNotice = "Invalid Bluetooth address";
    return ArgumentVerdict::kUsage;
  }
  // Seven arguments put the rate at 6; six, or eight or more, read none. The port is set only by
  // TakePortAndBaudRate, the last check, so it stays empty when an earlier field fails.
  const size_t nBaudAt = arArgs.size() == kArgsWithFour ? 6 : arArgs.size();
  // "le_tx_test /dev/ttyS0 112233332211 246 1000 3000000" gives length 246, 1000 repeats and rate
  // 3000000.
  return RunIf(DecimalArgumentInRange(arArgs[4], kMinPacketLength, kMaxPacketLength, args.nPacketLength) &&
               DecimalArgumentInRange(arArgs[5], kMinRepeatCount, INT_MAX, args.nRepeatCount) &&
               TakePortAndBaudRate(arArgs, nBaudAt, args));
}

ArgumentVerdict CheckWriteBdAddr(const Args& arArgs, RolkanArguments& args, std::string&) {
  // Anything but a whole address would put bytes of a default pattern (or a cut address) into
  // the chip unnoticed.
  if (arArgs.size() != kArgsWithOne) {
    return ArgumentVerdict::kUsage;
  }
  args.strPort = arArgs[2];
  return RunIf(BdAddrArgument(arArgs[3], args.strBdAddr));
}

ArgumentVerdict CheckUpdateBaudRate(const Args& arArgs, RolkanArguments& args, std::string&) {
  if (arArgs.size() < kArgsWithTwo) {
    return ArgumentVerdict::kHelpListing;  // fewer than both rates
  }
  // The new rate at 4 is checked first, then the current rate at 3 becomes strBaudRate.
  // "update_baudrate COM3 115200 3000000" opens at 115200 and tells the chip 3000000; arguments
  // past index 4 are ignored.
  const bool bOk = BaudRateArgument(arArgs[4], args.nNewBaudRate) && TakePortAndBaudRate(arArgs, 3, args);
  return bOk ? ArgumentVerdict::kRun : ArgumentVerdict::kHelpListing;
}

// download_mode and test_uart: exactly the baud rate.
ArgumentVerdict CheckBaudRateOnly(const Args& arArgs, RolkanArguments& args, std::string&) {
  if (arArgs.size() != kArgsWithOne) {
    return ArgumentVerdict::kUsage;
  }
  return TakePortAndBaudRate(arArgs, 3, args) ? ArgumentVerdict::kRun : ArgumentVerdict::kUsage;
}

// list_ports: nothing after the command.
ArgumentVerdict CheckListPorts(const Args& arArgs, RolkanArguments&, std::string&) {
  // Only the program name and the command are allowed; bStationCommand lets this entry pass
  // DecideRolkanCommand's port test.
  return arArgs.size() == kArgsWithPort - 1 ? ArgumentVerdict::kRun : ArgumentVerdict::kUsage;
}

// In the order of the help listing; names are distinct, so this is also the matching order.
const std::array<RolkanCommand, 15> kCommands = {{
    {"reset", "Usage: rolk reset COMx [optional baudrate] \n", "", CheckReset, RunReset},
    {"le_receiver_test", "Usage: rolk le_receiver_test COMx <rx_channel>\n",
     "                rx_channel = (F - 2402) / 2\n"
     "                    Range: 0 - 39. Frequency Range : 2402 MHz to 2480 MHz\n",
     CheckReceiverTest, RunLeReceiverTest},
    {"le_transmitter_test", "Usage: rolk le_transmitter_test COMx <tx_channel> <data_length> <packet_payload>\n",
     "                tx_channel = (F - 2402) / 2\n"
     "                    Range: 0 - 39. Frequency Range : 2402 MHz to 2480 MHz\n"
     "                data_length: (0 - 37)\n"
     "                data_pattern: (0 - 9)\n"
     "                    0 - Pseudo-Random bit sequence 9\n"
     "                    1 Pattern of alternating bits '11110000'\n"
     "                    2 Pattern of alternating bits '10101010'\n"
     "                    3 Pseudo-Random bit sequence 15\n"
     "                    4 Pattern of All '1' bits\n"
     "                    5 Pattern of All '0' bits\n"
     "                    6 Pattern of alternating bits '00001111'\n"
     "                    7 Pattern of alternating bits '0101'\n",
     CheckTransmitterTest, RunLeTransmitterTest},
    {"le_test_end", "Usage: rolk le_test_end COMx\n", "", CheckTestEnd, RunLeTestEnd},
    {"set_tx_frequency_arm", "Usage: rolk set_tx_frequency_arm COMx <carrier on/off> <tx_channel> <mode> <tx_power>\n",
     "                carrier on/off: 1 - carrier on, 0 - carrier_off\n"
     "                tx_channel: (F - 2400)\n"
     "                    Range: 2 - 80. Frequency Range : 2402 MHz to 2480 MHz\n"
     "                mode: unmodulated or modulated with pattern\n"
     "                    0, Unmodulated\n"
     "                    3, All Zeros (modulation type LE)\n"
     "                    4, All Ones (modulation type LE)\n"
     "                tx_power = (-25 - 3) transmit power in dbm\n",
     CheckCarrier, RunSetTxFrequencyArm},
    {"download", "Usage: rolkan download COMx firmware_path [wait] [baudrate value]\n", nullptr, CheckDownload,
     RunDownload},
    {"read_bdaddr", "Usage: Rolkan read_bdaddr COMx [optional baudrate] \n", nullptr, CheckOptionalBaudRate,
     RunReadBdAddr},
    {"read_name", "Usage: Rolkan read_name COMx [optional baudrate] \n", nullptr, CheckOptionalBaudRate, RunReadName},
    {"le_tx_test",
     "Usage: Rolkan le_tx_test COMx bd_addr pkt_length repeat_count [optional Baudrate] \n"
     "example: ./Rolkan le_tx_test /dev/ttyS0 112233332211 246 1000 3000000 \n",
     "", CheckLeTxTest, RunLeTxTest},
    {"le_rx_test",
     "Usage: Rolkan le_rx_test COMx [optional Baudrate] \n"
     "example: ./Rolkan le_rx_test /dev/ttyS0 3000000 \n",
     nullptr, CheckOptionalBaudRate, RunLeRxTest},
    {"write_bdaddr", "Usage: Rolkan write_bdaddr COMx 112233332211 \n", "", CheckWriteBdAddr, RunWriteBdAddr},
    {"update_baudrate", "Usage: Rolkan update_baudrate COMx curr_baudrate new_baudrate \n", nullptr,
     CheckUpdateBaudRate, RunUpdateBaudRate},
    {"download_mode", "Usage: Rolkan download_mode COMx baudrate \n", "", CheckBaudRateOnly, RunDownloadMode},
    {"test_uart", "Usage: Rolkan test_uart COMx baudrate \n", "", CheckBaudRateOnly, RunTestUart},
    {"list_ports", "Usage: rolkan list_ports\n", "", CheckListPorts, RunListPorts, true},
}};

}  // namespace

RolkanDecision DecideRolkanCommand(const std::vector<std::string>& arArgs) {
  RolkanDecision decision;
  // With no command word, the default decision comes back: null command and the help-listing
  // verdict.
  if (arArgs.size() < 2) {
    return decision;
  }
  for (const RolkanCommand& command : kCommands) {
    // The loop stops at the first match, and the names are distinct, so at most one entry can
    // match.
    if (strcasecmp(arArgs[1].c_str(), command.szName) == 0) {
      decision.pCommand = &command;
      break;
    }
  }
  if (decision.pCommand == nullptr) {
    return decision;
  }
  if (arArgs.size() < kArgsWithPort && !decision.pCommand->bStationCommand) {
    // Without its port a command cannot run: its usage block, or the help listing.
    decision.eVerdict = ArgumentVerdict::kUsage;
    return decision;
  }
  // The check fills args and strNotice in place, inside the decision that is returned.
  decision.eVerdict = decision.pCommand->pCheck(arArgs, decision.args, decision.strNotice);
  return decision;
}

std::string RolkanHelpListing() {
  std::string strText = kHelpHead;
  for (const RolkanCommand& command : kCommands) {
    strText += command.bStationCommand ? "" : command.szHelpLines;
  }
  return strText + kHelpTail;
}

std::string RolkanUsageText(const RolkanCommand& command) {
  if (command.szUsageDetail == nullptr) {
    return RolkanHelpListing();
  }
  // An empty detail, as with reset, gives only the help lines.
  return std::string(command.szHelpLines) + command.szUsageDetail;
}

int RunRolkan(const std::vector<std::string>& arArgs, CHciExchange& hci) {
  const RolkanDecision decision = DecideRolkanCommand(arArgs);
  // An unknown command, or a help-listing verdict, prints the listing and exits with 0, and any
  // notice is not printed.
  if (decision.pCommand == nullptr || decision.eVerdict == ArgumentVerdict::kHelpListing) {
    RolkanPrint(RolkanHelpListing());
    return 0;
  }
  // The notice is printed for run as well as usage; this carries download's baud rate line and
  // le_tx_test's address error.
  RolkanPrint(decision.strNotice);
  if (decision.eVerdict == ArgumentVerdict::kUsage) {
    RolkanPrint(RolkanUsageText(*decision.pCommand));
    // After a usage block the port is closed, and the status is 0, as for the help listing.
    hci.ClosePort();
    return 0;
  }
  // Only a run verdict reaches the handler, which gets the checked arguments.
  return decision.pCommand->pHandler(hci, decision.args);
}

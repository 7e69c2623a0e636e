#include "rolkan/command_table.h"

#include <strings.h>

#include <array>

#include "rolkan/device_commands.h"
#include "rolkan/hcd_download.h"
#include "rolkan/hci_exchange.h"
#include "rolkan/le_test_mode.h"
#include "rolkan/le_throughput_rx.h"
#include "rolkan/le_throughput_tx.h"
#include "rolkan/rolkan_output.h"
#include "rolkan/uart_loop_test.h"

namespace {

using Args = std::vector<std::string>;

// Argument counts include the program name, the command and the port.
constexpr size_t kArgsWithPort = 3;
constexpr size_t kArgsWithOne = 4;
constexpr size_t kArgsWithTwo = 5;
constexpr size_t kArgsWithThree = 6;
constexpr size_t kArgsWithFour = 7;
// Where the download options stand, and the last index they may use.
constexpr size_t kDownloadOption = 4;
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

constexpr const char* kHelpHead = "Usage: rolk help\n";
constexpr const char* kHelpTail =
    "Check Bluetooth Core 4.1 spec vol. 2 Sections 7.8.28-7.2.30\n"
    "for details of LE Transmitter and Receiver tests";

bool InRange(int nValue, int nMin, int nMax) { return nValue >= nMin && nValue <= nMax; }

// The port, and the baud rate from arArgs[nBaudAt] when present and not longer than the field.
bool TakePortAndBaudRate(const Args& arArgs, size_t nBaudAt, RolkanArguments& args) {
  args.strPort = arArgs[2];
  if (nBaudAt < arArgs.size()) {
    if (arArgs[nBaudAt].size() > kMaxBaudRateTextLength) {
      return false;
    }
    args.strBaudRate = arArgs[nBaudAt];
  }
  return true;
}

ArgumentVerdict CheckReset(const Args& arArgs, RolkanArguments& args, std::string&) {
  if (arArgs.size() != kArgsWithPort && arArgs.size() != kArgsWithOne) {
    return ArgumentVerdict::kUsage;
  }
  return TakePortAndBaudRate(arArgs, 3, args) ? ArgumentVerdict::kRun : ArgumentVerdict::kUsage;
}

ArgumentVerdict CheckReceiverTest(const Args& arArgs, RolkanArguments& args, std::string&) {
  if (arArgs.size() != kArgsWithOne) {
    return ArgumentVerdict::kUsage;
  }
  args.strPort = arArgs[2];
  args.nChannel = DecimalArgument(arArgs[3]);
  return InRange(args.nChannel, 0, kMaxLeChannel) ? ArgumentVerdict::kRun : ArgumentVerdict::kUsage;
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
  args.nChannel = DecimalArgument(arArgs[3]);
  args.nDataLength = DecimalArgument(arArgs[4]);
  args.nPayloadPattern = DecimalArgument(arArgs[5]);
  const bool bOk = InRange(args.nChannel, 0, kMaxLeChannel) &&
                   InRange(args.nDataLength, kMinLeDataLength, kMaxLeDataLength) &&
                   InRange(args.nPayloadPattern, 0, kMaxPayloadPattern);
  return bOk ? ArgumentVerdict::kRun : ArgumentVerdict::kUsage;
}

ArgumentVerdict CheckCarrier(const Args& arArgs, RolkanArguments& args, std::string&) {
  if (arArgs.size() < kArgsWithOne) {
    return ArgumentVerdict::kUsage;
  }
  args.strPort = arArgs[2];
  const int nCarrier = DecimalArgument(arArgs[3]);
  if (nCarrier == 0) {
    return ArgumentVerdict::kRun;  // carrier off reads nothing more
  }
  if (nCarrier != 1 || arArgs.size() != kArgsWithFour) {
    return ArgumentVerdict::kUsage;
  }
  args.bCarrierOn = true;
  args.nCarrierChannel = DecimalArgument(arArgs[4]);
  args.nCarrierMode = DecimalArgument(arArgs[5]);
  args.nTxPower = DecimalArgument(arArgs[6]);
  const bool bOk = InRange(args.nCarrierChannel, kMinCarrierChannel, kMaxCarrierChannel) &&
                   InRange(args.nCarrierMode, 0, kMaxCarrierMode) &&
                   InRange(args.nTxPower, kMinTxPower, kMaxTxPower);
  return bOk ? ArgumentVerdict::kRun : ArgumentVerdict::kUsage;
}

bool IsWord(const Args& arArgs, size_t nAt, const char* szWord) {
  return nAt < arArgs.size() && strcasecmp(arArgs[nAt].c_str(), szWord) == 0;
}

// The options "baudrate value" and "wait" after the firmware path, in either order.
ArgumentVerdict CheckDownload(const Args& arArgs, RolkanArguments& args, std::string& strNotice) {
  if (arArgs.size() < kArgsWithOne) {
    return ArgumentVerdict::kHelpListing;
  }
  args.strPort = arArgs[2];
  args.strFirmwarePath = arArgs[3];
  size_t nBaudAt = arArgs.size();  // none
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
  const size_t nBaudAt = arArgs.size() == kArgsWithOne ? 3 : arArgs.size();
  return TakePortAndBaudRate(arArgs, nBaudAt, args) ? ArgumentVerdict::kRun
                                                    : ArgumentVerdict::kHelpListing;
}

ArgumentVerdict CheckLeTxTest(const Args& arArgs, RolkanArguments& args, std::string& strNotice) {
  if (arArgs.size() < kArgsWithThree) {
    return ArgumentVerdict::kUsage;
  }
  if (arArgs[3].size() != kBdAddrTextLength) {
    strNotice = "Invalid Bluetooth address";
    return ArgumentVerdict::kUsage;
  }
  args.strBdAddr = arArgs[3];
  args.nPacketLength = DecimalArgument(arArgs[4]);
  args.nRepeatCount = DecimalArgument(arArgs[5]);
  const size_t nBaudAt = arArgs.size() == kArgsWithFour ? 6 : arArgs.size();
  return TakePortAndBaudRate(arArgs, nBaudAt, args) ? ArgumentVerdict::kRun
                                                    : ArgumentVerdict::kUsage;
}

ArgumentVerdict CheckWriteBdAddr(const Args& arArgs, RolkanArguments& args, std::string&) {
  // A shorter address would leave bytes of a default pattern in the chip unnoticed.
  if (arArgs.size() != kArgsWithOne || arArgs[3].size() < kBdAddrTextLength) {
    return ArgumentVerdict::kUsage;
  }
  args.strPort = arArgs[2];
  args.strBdAddr = arArgs[3];
  return ArgumentVerdict::kRun;
}

ArgumentVerdict CheckUpdateBaudRate(const Args& arArgs, RolkanArguments& args, std::string&) {
  if (arArgs.size() < kArgsWithTwo) {
    return ArgumentVerdict::kHelpListing;  // fewer than both rates
  }
  args.nNewBaudRate = DecimalArgument(arArgs[4]);
  return TakePortAndBaudRate(arArgs, 3, args) ? ArgumentVerdict::kRun
                                              : ArgumentVerdict::kHelpListing;
}

// download_mode and test_uart: exactly the baud rate.
ArgumentVerdict CheckBaudRateOnly(const Args& arArgs, RolkanArguments& args, std::string&) {
  if (arArgs.size() != kArgsWithOne) {
    return ArgumentVerdict::kUsage;
  }
  return TakePortAndBaudRate(arArgs, 3, args) ? ArgumentVerdict::kRun : ArgumentVerdict::kUsage;
}

// In the order of the help listing; names are distinct, so this is also the matching order.
const std::array<RolkanCommand, 14> kCommands = {{
    {"reset", "Usage: rolk reset COMx [optional baudrate] \n", "", CheckReset, RunReset},
    {"le_receiver_test", "Usage: rolk le_receiver_test COMx <rx_channel>\n",
     "                rx_channel = (F - 2402) / 2\n"
     "                    Range: 0 - 39. Frequency Range : 2402 MHz to 2480 MHz\n",
     CheckReceiverTest, RunLeReceiverTest},
    {"le_transmitter_test",
     "Usage: rolk le_transmitter_test COMx <tx_channel> <data_length> <packet_payload>\n",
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
    {"set_tx_frequency_arm",
     "Usage: rolk set_tx_frequency_arm COMx <carrier on/off> <tx_channel> <mode> <tx_power>\n",
     "                carrier on/off: 1 - carrier on, 0 - carrier_off\n"
     "                tx_channel: (F - 2400)\n"
     "                    Range: 2 - 80. Frequency Range : 2402 MHz to 2480 MHz\n"
     "                mode: unmodulated or modulated with pattern\n"
     "                    0, Unmodulated\n"
     "                    3, All Zeros (modulation type LE)\n"
     "                    4, All Ones (modulation type LE)\n"
     "                tx_power = (-25 - 3) transmit power in dbm\n",
     CheckCarrier, RunSetTxFrequencyArm},
    {"download", "Usage: rolkan download COMx firmware_path [wait] [baudrate value]\n", nullptr,
     CheckDownload, RunDownload},
    {"read_bdaddr", "Usage: Rolkan read_bdaddr COMx [optional baudrate] \n", nullptr,
     CheckOptionalBaudRate, RunReadBdAddr},
    {"read_name", "Usage: Rolkan read_name COMx [optional baudrate] \n", nullptr,
     CheckOptionalBaudRate, RunReadName},
    {"le_tx_test",
     "Usage: Rolkan le_tx_test COMx bd_addr pkt_length repeat_count [optional Baudrate] \n"
     "example: ./Rolkan le_tx_test /dev/ttyS0 112233332211 246 1000 3000000 \n",
     "", CheckLeTxTest, RunLeTxTest},
    {"le_rx_test",
     "Usage: Rolkan le_rx_test COMx [optional Baudrate] \n"
     "example: ./Rolkan le_rx_test /dev/ttyS0 3000000 \n",
     nullptr, CheckOptionalBaudRate, RunLeRxTest},
    {"write_bdaddr", "Usage: Rolkan write_bdaddr COMx 112233332211 \n", "", CheckWriteBdAddr,
     RunWriteBdAddr},
    {"update_baudrate", "Usage: Rolkan update_baudrate COMx curr_baudrate new_baudrate \n", nullptr,
     CheckUpdateBaudRate, RunUpdateBaudRate},
    {"download_mode", "Usage: Rolkan download_mode COMx baudrate \n", "", CheckBaudRateOnly,
     RunDownloadMode},
    {"test_uart", "Usage: Rolkan test_uart COMx baudrate \n", "", CheckBaudRateOnly, RunTestUart},
}};

}  // namespace

RolkanDecision DecideRolkanCommand(const std::vector<std::string>& arArgs) {
  RolkanDecision decision;
  if (arArgs.size() < 2) {
    return decision;
  }
  for (const RolkanCommand& command : kCommands) {
    if (strcasecmp(arArgs[1].c_str(), command.szName) == 0) {
      decision.pCommand = &command;
      break;
    }
  }
  if (decision.pCommand == nullptr) {
    return decision;
  }
  if (arArgs.size() < kArgsWithPort) {
    // Without its port a command cannot run: its usage block, or the help listing.
    decision.eVerdict = ArgumentVerdict::kUsage;
    return decision;
  }
  decision.eVerdict = decision.pCommand->pCheck(arArgs, decision.args, decision.strNotice);
  return decision;
}

std::string RolkanHelpListing() {
  std::string strText = kHelpHead;
  for (const RolkanCommand& command : kCommands) {
    strText += command.szHelpLines;
  }
  return strText + kHelpTail;
}

std::string RolkanUsageText(const RolkanCommand& command) {
  if (command.szUsageDetail == nullptr) {
    return RolkanHelpListing();
  }
  return std::string(command.szHelpLines) + command.szUsageDetail;
}

int RunRolkan(const std::vector<std::string>& arArgs, CHciExchange& hci) {
  const RolkanDecision decision = DecideRolkanCommand(arArgs);
  if (decision.pCommand == nullptr || decision.eVerdict == ArgumentVerdict::kHelpListing) {
    RolkanPrint(RolkanHelpListing());
    return 0;
  }
  RolkanPrint(decision.strNotice);
  if (decision.eVerdict == ArgumentVerdict::kUsage) {
    RolkanPrint(RolkanUsageText(*decision.pCommand));
    hci.ClosePort();
    return 0;
  }
  return decision.pCommand->pHandler(hci, decision.args);
}

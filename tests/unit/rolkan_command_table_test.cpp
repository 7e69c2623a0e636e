// Rolkan's dispatcher: which command and arguments each command line selects, and the exact
// usage and help texts it prints instead of running (no port is opened on those paths).
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "rolkan/command_table.h"
#include "rolkan/hci_exchange.h"
#include "rolkan/rolkan_output.h"

namespace {

using Args = std::vector<std::string>;

// Printed for an empty command line, for an unknown command, and for commands that have no usage
// block of their own. The output is compared byte for byte, trailing spaces included, and this
// text ends without a line feed.
const char* const kHelpListing =
    "Usage: rolk help\n"
    "Usage: rolk reset COMx [optional baudrate] \n"
    "Usage: rolk le_receiver_test COMx <rx_channel>\n"
    "Usage: rolk le_transmitter_test COMx <tx_channel> <data_length> <packet_payload>\n"
    "Usage: rolk le_test_end COMx\n"
    "Usage: rolk set_tx_frequency_arm COMx <carrier on/off> <tx_channel> <mode> <tx_power>\n"
    "Usage: rolkan download COMx firmware_path [wait] [baudrate value]\n"
    "Usage: Rolkan read_bdaddr COMx [optional baudrate] \n"
    "Usage: Rolkan read_name COMx [optional baudrate] \n"
    "Usage: Rolkan le_tx_test COMx bd_addr pkt_length repeat_count [optional Baudrate] \n"
    "example: ./Rolkan le_tx_test /dev/ttyS0 112233332211 246 1000 3000000 \n"
    "Usage: Rolkan le_rx_test COMx [optional Baudrate] \n"
    "example: ./Rolkan le_rx_test /dev/ttyS0 3000000 \n"
    "Usage: Rolkan write_bdaddr COMx 112233332211 \n"
    "Usage: Rolkan update_baudrate COMx curr_baudrate new_baudrate \n"
    "Usage: Rolkan download_mode COMx baudrate \n"
    "Usage: Rolkan test_uart COMx baudrate \n"
    "Check Bluetooth Core 4.1 spec vol. 2 Sections 7.8.28-7.2.30\n"
    "for details of LE Transmitter and Receiver tests";

// Each of these blocks must match the printed usage exactly, so changing the dispatcher's wording
// means changing these constants.
const char* const kReceiverUsage =
    "Usage: rolk le_receiver_test COMx <rx_channel>\n"
    "                rx_channel = (F - 2402) / 2\n"
    "                    Range: 0 - 39. Frequency Range : 2402 MHz to 2480 MHz\n";

const char* const kTransmitterUsage =
    "Usage: rolk le_transmitter_test COMx <tx_channel> <data_length> <packet_payload>\n"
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
    "                    7 Pattern of alternating bits '0101'\n";

const char* const kCarrierUsage =
    "Usage: rolk set_tx_frequency_arm COMx <carrier on/off> <tx_channel> <mode> <tx_power>\n"
    "                carrier on/off: 1 - carrier on, 0 - carrier_off\n"
    "                tx_channel: (F - 2400)\n"
    "                    Range: 2 - 80. Frequency Range : 2402 MHz to 2480 MHz\n"
    "                mode: unmodulated or modulated with pattern\n"
    "                    0, Unmodulated\n"
    "                    3, All Zeros (modulation type LE)\n"
    "                    4, All Ones (modulation type LE)\n"
    "                tx_power = (-25 - 3) transmit power in dbm\n";

// Printed alone for bad counts or rates, and after "Invalid Bluetooth address" when the address is
// refused.
const char* const kLeTxTestUsage =
    "Usage: Rolkan le_tx_test COMx bd_addr pkt_length repeat_count [optional Baudrate] \n"
    "example: ./Rolkan le_tx_test /dev/ttyS0 112233332211 246 1000 3000000 \n";

// DecideRolkanCommand and RunRolkan take an argv-style list whose first element is the program
// name. This prepends one so that the cases list only the real arguments.
Args WithProgram(Args arArgs) {
  arArgs.insert(arArgs.begin(), "rolkan");
  return arArgs;
}

// Runs the dispatcher on a command line that must not reach a handler; returns what it printed.
std::string Printed(const Args& arArgs, int& nExit) {
  std::string strText;
  // The lambda holds strText by reference, so the sink is reset before returning; a later print
  // would otherwise write into a destroyed string.
  SetRolkanOutputSink([&strText](std::string_view text) { strText.append(text); });
  // This exchange is handed over unopened; these command lines are expected to stop at argument
  // checking.
  CHciExchange hci;
  nExit = RunRolkan(WithProgram(arArgs), hci);
  SetRolkanOutputSink(nullptr);
  return strText;
}

struct TextCase {
  Args arArgs;
  std::string strExpected;
};

// Each case prints exactly its text and exits with 0, Rolkan's failure.
void ExpectUsagePrinted(const std::vector<TextCase>& cases) {
  // SCOPED_TRACE gets the arguments joined by spaces, so a failing case can be read off the
  // report.
  for (const TextCase& c : cases) {
    std::string strLine;
    for (const std::string& strArg : c.arArgs) {
      strLine += strArg + " ";
    }
    SCOPED_TRACE(strLine);
    int nExit = -1;
    EXPECT_EQ(Printed(c.arArgs, nExit), c.strExpected);
    EXPECT_EQ(nExit, 0);
  }
}

TEST(RolkanCommandTable, BadArgumentsPrintTheCommandsUsageOrTheHelpListingAndExitWith0) {
  // Refusals shown here include too many or too few arguments, an rx channel of 40 (just past the
  // printed 0–39), carrier channels 81 and 1 (outside 2–80), carrier mode 6 and tx powers 4 and
  // -26. A baud rate is limited to 11 characters and to what fits in 32 bits: "02147483647" (11
  // characters, 2^31 − 1) runs, "12345678901" (11 characters, too large) and "123456789012" (12
  // characters) are both refused.
  const std::vector<TextCase> kCases = {
      {{}, kHelpListing},
      {{"no_such_command", "COM3"}, kHelpListing},
      {{"reset", "COM3", "115200", "extra"}, "Usage: rolk reset COMx [optional baudrate] \n"},
      {{"reset"}, "Usage: rolk reset COMx [optional baudrate] \n"},
      {{"le_receiver_test", "COM3", "40"}, kReceiverUsage},
      {{"le_receiver_test", "COM3"}, kReceiverUsage},
      // Payload 7 is refused although the block lists it.
      {{"le_transmitter_test", "COM3", "0", "37", "7"}, kTransmitterUsage},
      {{"le_transmitter_test", "COM3", "0", "0", "0"}, kTransmitterUsage},
      {{"le_transmitter_test", "COM3", "40", "37", "0"}, kTransmitterUsage},
      {{"le_test_end", "COM3", "extra"}, "Usage: rolk le_test_end COMx\n"},
      {{"set_tx_frequency_arm", "COM3", "1", "81", "0", "0"}, kCarrierUsage},
      {{"set_tx_frequency_arm", "COM3", "1", "1", "0", "0"}, kCarrierUsage},
      {{"set_tx_frequency_arm", "COM3", "1", "40", "6", "0"}, kCarrierUsage},
      {{"set_tx_frequency_arm", "COM3", "1", "40", "0", "4"}, kCarrierUsage},
      {{"set_tx_frequency_arm", "COM3", "1", "40", "0", "-26"}, kCarrierUsage},
      {{"set_tx_frequency_arm", "COM3", "1", "40", "0"}, kCarrierUsage},
      {{"set_tx_frequency_arm", "COM3", "2"}, kCarrierUsage},
      {{"set_tx_frequency_arm", "COM3"}, kCarrierUsage},
      // The address is checked for its length only, and the notice has no line end.
      {{"le_tx_test", "COM3", "11223344556", "246", "1000"}, std::string("Invalid Bluetooth address") + kLeTxTestUsage},
      {{"le_tx_test", "COM3", "1122334455667", "246", "1000"},
       std::string("Invalid Bluetooth address") + kLeTxTestUsage},
      {{"le_tx_test", "COM3", "112233445566", "246"}, kLeTxTestUsage},
      {{"write_bdaddr", "COM3", "11223344556"}, "Usage: Rolkan write_bdaddr COMx 112233332211 \n"},
      {{"write_bdaddr", "COM3"}, "Usage: Rolkan write_bdaddr COMx 112233332211 \n"},
      {{"download_mode", "COM3"}, "Usage: Rolkan download_mode COMx baudrate \n"},
      {{"test_uart", "COM3", "115200", "x"}, "Usage: Rolkan test_uart COMx baudrate \n"},
      // Commands without a usage block of their own.
      {{"update_baudrate", "COM3", "115200"}, kHelpListing},
      {{"update_baudrate", "COM3"}, kHelpListing},
      {{"download", "COM3"}, kHelpListing},
      {{"read_name"}, kHelpListing},
      {{"read_bdaddr"}, kHelpListing},
      {{"le_rx_test"}, kHelpListing},
      // A baud rate longer than its 11-character field is refused.
      {{"reset", "COM3", "123456789012"}, "Usage: rolk reset COMx [optional baudrate] \n"},
      {{"test_uart", "COM3", "123456789012"}, "Usage: Rolkan test_uart COMx baudrate \n"},
      {{"read_name", "COM3", "123456789012"}, kHelpListing},
      {{"download", "COM3", "fw.hcd", "baudrate", "123456789012"}, kHelpListing},
  };
  // Each case prints its text and exits with 0.
  ExpectUsagePrinted(kCases);
}

// A number or address that is not wholly one, or out of its range, never reaches the chip: text
// once became 0 (a channel, carrier off) and a bad address pair a byte of a default pattern.
TEST(RolkanCommandTable, ArgumentsThatAreNotWhollyNumbersPrintTheUsage) {
  // Here the count of arguments is right but a value is not wholly a number or address. Each case
  // pairs a malformed token (a trailing letter, a leading blank, a hex prefix, a unit suffix, a
  // word) or a zero or negative count with the same usage text a wrong count would give.
  const std::vector<TextCase> kCases = {
      {{"le_receiver_test", "COM3", "abc"}, kReceiverUsage},
      {{"le_receiver_test", "COM3", "1x"}, kReceiverUsage},
      {{"le_receiver_test", "COM3", " 5"}, kReceiverUsage},
      {{"le_transmitter_test", "COM3", "0", "37", "x"}, kTransmitterUsage},
      {{"le_transmitter_test", "COM3", "0", "0x25", "0"}, kTransmitterUsage},
      {{"set_tx_frequency_arm", "COM3", "off"}, kCarrierUsage},
      {{"set_tx_frequency_arm", "COM3", "1", "40", "0", "-10dBm"}, kCarrierUsage},
      {{"set_tx_frequency_arm", "COM3", "1", "forty", "0", "0"}, kCarrierUsage},
      {{"le_tx_test", "COM3", "11223344556G", "246", "1000"},
       std::string("Invalid Bluetooth address") + kLeTxTestUsage},
      {{"le_tx_test", "COM3", "11:22:33:44:55", "246", "1000"},
       std::string("Invalid Bluetooth address") + kLeTxTestUsage},
      {{"le_tx_test", "COM3", "112233445566", "many", "1000"}, kLeTxTestUsage},
      {{"le_tx_test", "COM3", "112233445566", "0", "1000"}, kLeTxTestUsage},
      {{"le_tx_test", "COM3", "112233445566", "246", "0"}, kLeTxTestUsage},
      {{"le_tx_test", "COM3", "112233445566", "246", "-3"}, kLeTxTestUsage},
      {{"le_tx_test", "COM3", "112233445566", "246", "1000", "fast"}, kLeTxTestUsage},
      {{"write_bdaddr", "COM3", "11223344556G"}, "Usage: Rolkan write_bdaddr COMx 112233332211 \n"},
      {{"write_bdaddr", "COM3", "1122334455667"}, "Usage: Rolkan write_bdaddr COMx 112233332211 \n"},
      {{"write_bdaddr", "COM3", "11:22:33:44:55:66:77"}, "Usage: Rolkan write_bdaddr COMx 112233332211 \n"},
      {{"reset", "COM3", "fast"}, "Usage: rolk reset COMx [optional baudrate] \n"},
      {{"reset", "COM3", "0"}, "Usage: rolk reset COMx [optional baudrate] \n"},
      {{"reset", "COM3", "-5"}, "Usage: rolk reset COMx [optional baudrate] \n"},
      {{"reset", "COM3", "12345678901"}, "Usage: rolk reset COMx [optional baudrate] \n"},  // beyond 32 bits
      {{"test_uart", "COM3", "115200x"}, "Usage: Rolkan test_uart COMx baudrate \n"},
      {{"download_mode", "COM3", "abc"}, "Usage: Rolkan download_mode COMx baudrate \n"},
      {{"read_name", "COM3", "abc"}, kHelpListing},
      {{"le_rx_test", "COM3", "3M"}, kHelpListing},
      {{"update_baudrate", "COM3", "115200", "-5"}, kHelpListing},
      {{"update_baudrate", "COM3", "115200", "3000000x"}, kHelpListing},
      {{"update_baudrate", "COM3", "fast", "3000000"}, kHelpListing},
      {{"download", "COM3", "fw.hcd", "baudrate", "fast"}, kHelpListing},
  };
  // The same check as above: the exact text is printed and the exit code is 0.
  ExpectUsagePrinted(kCases);
}

// szCommand is the table name the dispatcher should pick; strBaudRate is the text kept as the
// rate, empty when none was taken.
struct RunCase {
  Args arArgs;
  const char* szCommand;
  std::string strPort;
  std::string strBaudRate;
};

TEST(RolkanCommandTable, GoodArgumentsSelectTheCommandWithItsPortAndBaudRate) {
  // Command names match regardless of case ("RESET", "Reset", "TEST_UART"). For update_baudrate,
  // strBaudRate holds the current rate (115200), while the new rate goes to nNewBaudRate.
  const std::vector<RunCase> kCases = {
      {{"RESET", "COM3"}, "reset", "COM3", ""},
      {{"Reset", "/dev/ttyUSB0", "3000000"}, "reset", "/dev/ttyUSB0", "3000000"},
      {{"reset", "COM3", "02147483647"}, "reset", "COM3", "02147483647"},
      {{"le_test_end", "COM7"}, "le_test_end", "COM7", ""},
      {{"read_name", "COM3", "9600"}, "read_name", "COM3", "9600"},
      // Only a lone extra argument is a baud rate.
      {{"read_name", "COM3", "9600", "x"}, "read_name", "COM3", ""},
      {{"read_bdaddr", "COM3"}, "read_bdaddr", "COM3", ""},
      {{"le_rx_test", "COM3", "3000000"}, "le_rx_test", "COM3", "3000000"},
      {{"le_tx_test", "COM3", "112233445566", "246", "1000", "3000000"}, "le_tx_test", "COM3", "3000000"},
      {{"le_tx_test", "COM3", "112233445566", "246", "1000", "3000000", "x"}, "le_tx_test", "COM3", ""},
      {{"update_baudrate", "COM3", "115200", "3000000"}, "update_baudrate", "COM3", "115200"},
      {{"download_mode", "COM3", "115200"}, "download_mode", "COM3", "115200"},
      {{"TEST_UART", "COM3", "921600"}, "test_uart", "COM3", "921600"},
  };
  for (const RunCase& c : kCases) {
    SCOPED_TRACE(c.arArgs[0]);
    // Only the decision is computed here; no handler runs and no port is touched.
    const RolkanDecision decision = DecideRolkanCommand(WithProgram(c.arArgs));
    ASSERT_NE(decision.pCommand, nullptr);
    EXPECT_STREQ(decision.pCommand->szName, c.szCommand);
    EXPECT_EQ(decision.eVerdict, ArgumentVerdict::kRun);
    EXPECT_EQ(decision.args.strPort, c.strPort);
    EXPECT_EQ(decision.args.strBaudRate, c.strBaudRate);
  }
}

TEST(RolkanCommandTable, NumericArgumentsReachTheHandlerAsConverted) {
  // Each block below checks that the converted numbers are stored in the fields the handler reads,
  // not just that the verdict is kRun.
  RolkanDecision d = DecideRolkanCommand(WithProgram({"le_receiver_test", "COM3", "39"}));
  EXPECT_EQ(d.eVerdict, ArgumentVerdict::kRun);
  EXPECT_EQ(d.args.nChannel, 39);

  d = DecideRolkanCommand(WithProgram({"le_transmitter_test", "COM3", "39", "255", "6"}));
  EXPECT_EQ(d.eVerdict, ArgumentVerdict::kRun);
  EXPECT_EQ(d.args.nChannel, 39);
  EXPECT_EQ(d.args.nDataLength, 255);
  EXPECT_EQ(d.args.nPayloadPattern, 6);

  d = DecideRolkanCommand(WithProgram({"set_tx_frequency_arm", "COM3", "1", "40", "0", "-10"}));
  EXPECT_EQ(d.eVerdict, ArgumentVerdict::kRun);
  EXPECT_TRUE(d.args.bCarrierOn);
  EXPECT_EQ(d.args.nCarrierChannel, 40);
  EXPECT_EQ(d.args.nTxPower, -10);

  // Carrier off reads nothing more, whatever follows.
  d = DecideRolkanCommand(WithProgram({"set_tx_frequency_arm", "COM3", "0", "999"}));
  EXPECT_EQ(d.eVerdict, ArgumentVerdict::kRun);
  EXPECT_FALSE(d.args.bCarrierOn);

  // A packet length of 500 and a repeat count of 20 pass through as given.
  d = DecideRolkanCommand(WithProgram({"le_tx_test", "COM3", "112233445566", "500", "20"}));
  EXPECT_EQ(d.eVerdict, ArgumentVerdict::kRun);
  EXPECT_EQ(d.args.strBdAddr, "112233445566");
  EXPECT_EQ(d.args.nPacketLength, 500);
  EXPECT_EQ(d.args.nRepeatCount, 20);

  d = DecideRolkanCommand(WithProgram({"update_baudrate", "COM3", "115200", "3000000"}));
  EXPECT_EQ(d.args.nNewBaudRate, 3000000);

  d = DecideRolkanCommand(WithProgram({"write_bdaddr", "COM3", "112233445566"}));
  EXPECT_EQ(d.eVerdict, ArgumentVerdict::kRun);
  EXPECT_EQ(d.args.strBdAddr, "112233445566");

  // The colon form is the same address, in the same order.
  d = DecideRolkanCommand(WithProgram({"write_bdaddr", "COM3", "11:22:33:aa:BB:66"}));
  EXPECT_EQ(d.eVerdict, ArgumentVerdict::kRun);
  EXPECT_EQ(d.args.strBdAddr, "112233aaBB66");
  d = DecideRolkanCommand(WithProgram({"le_tx_test", "COM3", "11:22:33:44:55:66", "251", "1"}));
  EXPECT_EQ(d.eVerdict, ArgumentVerdict::kRun);
  EXPECT_EQ(d.args.strBdAddr, "112233445566");

  // Mode 5 and the tx power -25 are accepted and passed through unchanged.
  d = DecideRolkanCommand(WithProgram({"set_tx_frequency_arm", "COM3", "1", "2", "5", "-25"}));
  EXPECT_EQ(d.eVerdict, ArgumentVerdict::kRun);
  EXPECT_EQ(d.args.nCarrierMode, 5);
  EXPECT_EQ(d.args.nTxPower, -25);
}

// bWait and strBaudRate are what the dispatcher should derive from arOptions.
struct DownloadCase {
  Args arOptions;  // after the firmware path
  bool bWait;
  std::string strBaudRate;
};

TEST(RolkanCommandTable, DownloadOptionsComeInEitherOrderAndAnnounceTheBaudRate) {
  // "wait" counts wherever it appears, and "baudrate" takes the word after it. "baudrate" with
  // nothing after it leaves the rate empty. An unknown word before "baudrate" ("now") leaves the
  // rate unset, while one after the rate ("later") does not.
  const std::vector<DownloadCase> kCases = {
      {{}, false, ""},
      {{"wait"}, true, ""},
      {{"WAIT", "BaudRate", "3000000"}, true, "3000000"},
      {{"baudrate", "3000000", "wait"}, true, "3000000"},
      {{"baudrate", "3000000"}, false, "3000000"},
      {{"baudrate", "3000000", "later"}, false, "3000000"},
      {{"baudrate"}, false, ""},
      {{"wait", "baudrate"}, true, ""},
      {{"now", "baudrate", "3000000"}, false, ""},
  };
  for (const DownloadCase& c : kCases) {
    Args arArgs = {"download", "COM3", "fw.hcd"};
    arArgs.insert(arArgs.end(), c.arOptions.begin(), c.arOptions.end());
    SCOPED_TRACE(arArgs.size());
    const RolkanDecision d = DecideRolkanCommand(WithProgram(arArgs));
    EXPECT_EQ(d.eVerdict, ArgumentVerdict::kRun);
    EXPECT_EQ(d.args.strFirmwarePath, "fw.hcd");
    EXPECT_EQ(d.args.bWait, c.bWait);
    EXPECT_EQ(d.args.strBaudRate, c.strBaudRate);
    // The notice is set only when a rate was taken, e.g. "baud rate is 3000000\n"; with no rate it
    // is empty.
    EXPECT_EQ(d.strNotice, c.strBaudRate.empty() ? "" : "baud rate is " + c.strBaudRate + "\n");
  }
}

TEST(RolkanCommandTable, EveryUsageBlockOpensWithTheCommandsHelpLines) {
  // The help listing and the usage blocks come from the same table entries.
  const std::string strHelp = kHelpListing;
  for (const char* szCommand : {"reset", "le_receiver_test", "le_transmitter_test", "le_test_end",
                                "set_tx_frequency_arm", "le_tx_test", "write_bdaddr", "download_mode", "test_uart"}) {
    SCOPED_TRACE(szCommand);
    // The list already holds the program name, so WithProgram is not needed. With the port missing
    // the verdict is not kRun, but pCommand is still found; that is why the ASSERT below can hold.
    const RolkanDecision d = DecideRolkanCommand({"rolkan", szCommand});
    ASSERT_NE(d.pCommand, nullptr);
    const std::string strUsage = RolkanUsageText(*d.pCommand);
    // The usage block must start with the same help lines that appear in the full listing.
    EXPECT_EQ(strUsage.compare(0, std::string(d.pCommand->szHelpLines).size(), d.pCommand->szHelpLines), 0);
    EXPECT_NE(strHelp.find(d.pCommand->szHelpLines), std::string::npos);
  }
}

}  // namespace

namespace {

// The capture file is emptied when the port opens: naming the firmware file (by any path) would
// destroy the file the download reads.
TEST(RolkanCommandTable, CaptureFileNamingTheFirmwareIsRefused) {
  // The test uses its own folder under the gtest temporary directory, which is removed at the end.
  const std::filesystem::path folder = std::filesystem::path(testing::TempDir()) / "rolkan_capture_check";
  std::filesystem::create_directories(folder);
  const std::string strFirmware = (folder / "fw.hcd").string();
  std::ofstream(strFirmware) << "firmware";
  // "folder/./fw.hcd" names the same file as strFirmware through a different spelling, so the
  // refusal must compare files, not strings.
  const std::string strOtherPath = (folder / "." / "fw.hcd").string();
  ASSERT_EQ(setenv(kCaptureVariable, strOtherPath.c_str(), 1), 0);
  int nExit = -1;
  // The refusal message comes first and the help listing follows; the exit code is 0.
  EXPECT_EQ(Printed({"download", "COM3", strFirmware}, nExit), std::string(kCaptureVariable) + " " + strOtherPath +
                                                                   " would overwrite the firmware file " + strFirmware +
                                                                   "\n" + kHelpListing);
  EXPECT_EQ(nExit, 0);
  // A capture path that is a different file gives the verdict kRun. Only the decision is computed,
  // so the capture file is never opened.
  ASSERT_EQ(setenv(kCaptureVariable, (folder / "capture.btsnoop").string().c_str(), 1), 0);
  EXPECT_EQ(DecideRolkanCommand(WithProgram({"download", "COM3", strFirmware})).eVerdict, ArgumentVerdict::kRun);
  unsetenv(kCaptureVariable);
  // The firmware file still holds its 8 bytes ("firmware"), so nothing emptied it.
  EXPECT_EQ(std::filesystem::file_size(strFirmware), 8u);
  std::filesystem::remove_all(folder);
}

}  // namespace

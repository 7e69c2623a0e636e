// The custom messages around a download, against the in-process chip model (and a scripted
// connector where timing or receive errors matter): what goes on the wire, with or without the
// transmit prefix; each error text; lists that cannot be read whole refused before anything is
// sent; the first failing group stopping the list; the pause before the closing list; and a
// failing closing list leaving the download a success with a warning.
#include "ferrowind/sequence/custom_messages.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "fake_chip_connector.h"
#include "sequence_test_support.h"

namespace {

using namespace seq_test;
using Clock = std::chrono::steady_clock;

// Every error from the message-sending step begins with this prefix; expected texts below are
// built by appending to it.
const std::string kErrorHead = "CChipDownloader::SondrelPreOrPostDownloadSendMessages: ";
// HCI Reset and the tail of its Command Complete.
const char* const kResetGroup = "{03 0C 00}{0E 04 01 03 0C 00}{500}";
// With the connector's transmit prefix in place the reset group reaches the chip as 01 03 0C 00;
// the prefix test shows a list that writes the 01 itself gives the same bytes once the prefix is
// dropped.
const Bytes kResetOnWire = {0x01, 0x03, 0x0C, 0x00};

// Builds downloaders on the fixture's job; the tables reset the job between rows with NextCase.
class CustomMessagesTest : public CSequenceFixture {
 protected:
  // Initialises a downloader on the connector and returns Initialize's result.
  std::string Initialize(CSerialConnector& connector) {
    // Kept in m_pDownloader so later checks can read the downloader's warnings after Initialize
    // returns.
    m_pDownloader = std::make_unique<CChipDownloader>(m_job, &connector, &m_sondrel);
    return m_pDownloader->Initialize();
  }
  // A fresh job for the next case of a table (the fixture's set-up fills the job anew).
  void NextCase() {
    // TearDown must run before the job is replaced and SetUp after it, so rules set for the
    // previous row do not reach the next one.
    TearDown();
    m_job = CDownloadJob(CDownloadSourceSet{});
    SetUp();
  }
};

// pszNoPrefixValue is the text given to CustomSondrelNoTxUARTPrefix; bPrefixDropped says whether
// the connector should end with no transmit prefix.
struct PrefixCase {
  const char* pszName;
  const char* pszNoPrefixValue;  // null: parameter absent
  bool bSecondParameterSet;
  std::string strList;
  bool bPrefixDropped;
};

// The prefix is dropped only when the rule reads as a nonzero number, such as "1" or " 0x1 ", and
// the job has one parameter set; "0", "yes" and a second set keep it. Each row's list is written
// so the same four bytes reach the wire either way.
TEST_F(CustomMessagesTest, PreloadListGoesOutBehindThePrefixUnlessTheRuleDropsIt) {
  const std::vector<PrefixCase> cases = {
      {"no rule", nullptr, false, kResetGroup, false},
      {"rule 0", "0", false, kResetGroup, false},
      {"rule not a number", "yes", false, kResetGroup, false},
      {"rule 1", "1", false, "{01 03 0C 00}{0E 04 01 03 0C 00}{500}", true},
      {"rule 0x1", " 0x1 ", false, "{01 03 0C 00}{0E 04 01 03 0C 00}{500}", true},
      {"rule 1 but two parameter sets", "1", true, kResetGroup, false},
  };
  for (const PrefixCase& testCase : cases) {
    SCOPED_TRACE(testCase.pszName);
    NextCase();
    if (testCase.pszNoPrefixValue != nullptr) SetRule("CustomSondrelNoTxUARTPrefix", testCase.pszNoPrefixValue);
    // A second parameter set keeps the prefix even with the rule at 1.
    if (testCase.bSecondParameterSet) m_job.sources.parameterSets.emplace_back("Second preset");
    SetRule("CustomSondrelPreloadMessages", testCase.strList);
    CChipModelConnector chip;
    ASSERT_EQ(Initialize(chip), "");
    EXPECT_EQ(State(), kStateInitialized);
    EXPECT_EQ(chip.Transmitted(), std::vector<Bytes>{kResetOnWire});
    // The prefix pointer is null exactly in the rows that drop it.
    EXPECT_EQ(chip.GetTransmitPrefix() == nullptr, testCase.bPrefixDropped);
  }
}

// Three groups separated by newlines, tabs and blanks are each sent once in order; the middle
// group expects no reply, and the other two match through leading wildcards.
TEST_F(CustomMessagesTest, WildcardsMatchAnyByteAndEveryGroupIsSentInOrder) {
  // Keeps the log file so it can be read after Initialize.
  KeepLog();
  SetRule("CustomSondrelPreloadMessages",
          "{0x03 0x0C 0x00}{* * 01 03 0C}{200}\n {03 0C 00} {} {5}\t{03 0C 00}{**01 03 0C 00}{200} ");
  CChipModelConnector chip;
  ASSERT_EQ(Initialize(chip), "");
  EXPECT_EQ(chip.Transmitted(), (std::vector<Bytes>{kResetOnWire, kResetOnWire, kResetOnWire}));
  const std::string strLog = ReadText(LogPath());
  EXPECT_NE(strLog.find("Sending custom message bytes 0x03 0x0C 0x00"), std::string::npos) << strLog;
  EXPECT_NE(strLog.find("FindBytesInBufferMatchingPattern matched RX pattern"), std::string::npos) << strLog;
}

// nPacketsSent is how many packets reached the chip before the list stopped.
struct FailureCase {
  std::string strList;
  std::string strError;
  size_t nPacketsSent;
};

// Each group's fields are checked before it is sent, so every row except the last fails with
// nothing on the wire. In the last row the reset group succeeds, the second group is sent but
// expects 77 where the chip answers 00, so two packets go out; the error then ends after "failed "
// with nothing more.
TEST_F(CustomMessagesTest, FirstFailingGroupStopsTheListAndKeepsTheDownloadFromStarting) {
  const std::string kLater = "{03 0C 00}{}{5}";  // must never be sent
  const std::vector<FailureCase> cases = {
      {"{}{}{100}" + kLater, kErrorHead + "TX and RX sequences cannot both be empty", 0},
      {"{ }{\t}{100}" + kLater, kErrorHead + "TX and RX sequences cannot both be empty", 0},
      {"{01 2}{}{0}" + kLater, kErrorHead + "Invalid MAX TIME TO WAIT: 0", 0},
      {"{01 2}{}{-20}" + kLater, kErrorHead + "Invalid MAX TIME TO WAIT: -20", 0},
      {"{01 2}{}{soon}" + kLater, kErrorHead + "Invalid MAX TIME TO WAIT: soon", 0},
      {"{123}{}{100}" + kLater, kErrorHead + "Invalid BYTES TO SEND: 123", 0},
      {"{ 0x }{}{100}" + kLater, kErrorHead + "Invalid BYTES TO SEND:  0x ", 0},
      {"{03 0C 00}{0E 1FF}{100}" + kLater, kErrorHead + "Invalid BYTES EXPECTED BACK: 0E 1FF", 0},
      {"{03 0C 00}{" + std::string(129, '*') + "}{100}" + kLater,
       kErrorHead + "Invalid BYTES EXPECTED BACK: " + std::string(129, '*'), 0},
      // Checked in this order: bad bytes to send before a bad reply or limit.
      {"{1FF}{0E 1FF}{0}", kErrorHead + "Invalid BYTES TO SEND: 1FF", 0},
      {kResetGroup + std::string("{03 0C 00}{0E 04 01 03 0C 77}{50}") + kLater,
       kErrorHead + "SendCommandAndWaitForCompletion call failed ", 2},
  };
  // Each row gets a fresh job and chip, so packet counts start at zero.
  for (const FailureCase& testCase : cases) {
    SCOPED_TRACE(testCase.strList);
    NextCase();
    SetRule("CustomSondrelPreloadMessages", testCase.strList);
    CChipModelConnector chip;
    // Initialize returns the same text it stores as LastError.
    EXPECT_EQ(Initialize(chip), testCase.strError);
    EXPECT_EQ(State(), kStateTerminatedWithError);
    EXPECT_EQ(LastError(), testCase.strError);
    EXPECT_EQ(chip.Transmitted().size(), testCase.nPacketsSent);
  }
}

// pszParameter names which list receives the bad text; the opening list is always set to the reset
// group beside it.
struct UnreadableListCase {
  const char* pszParameter;
  std::string strList;
  std::string strError;
};

// Both lists are read whole when the download is prepared: a list that is not whole groups, or
// a closing list with a field that cannot be read, keeps anything from being sent.
TEST_F(CustomMessagesTest, ListsThatCannotBeReadWholeAreRefusedBeforeAnythingIsSent) {
  const std::string kPre = "CustomSondrelPreloadMessages";
  const std::string kPost = "CustomSondrelPostloadMessages";
  // Appended only to the messages for a missing field, not to those for an unclosed one.
  const std::string kShape = " (a message is {bytes to send}{bytes expected back}{time limit})";
  // Each error has two lines: where reading stopped, naming the parameter and message number, then
  // the error the per-group check gives for the text found there. For example "{01 10 00}{0E 04}"
  // after the reset group stops at message 2 with no time limit, so the second line ends with an
  // empty limit. Closing-list groups that split whole but fail their field checks say "cannot be
  // read".
  const std::vector<UnreadableListCase> cases = {
      {"CustomSondrelPreloadMessages", std::string(kResetGroup) + "{01 10 00}{0E 04}",
       kPre + ", message 2: no time limit field" + kShape + "\n" + kErrorHead + "Invalid MAX TIME TO WAIT: "},
      {"CustomSondrelPreloadMessages", std::string(kResetGroup) + "{01 10 00}{0E 04}{100",
       kPre + ", message 2: the time limit field has no closing brace\n" + kErrorHead +
           "Invalid MAX TIME TO WAIT: 100"},
      {"CustomSondrelPreloadMessages", "{01 10 00",
       kPre + ", message 1: the bytes to send field has no closing brace\n" + kErrorHead +
           "Invalid BYTES TO SEND: 01 10 00"},
      {"CustomSondrelPreloadMessages", std::string(kResetGroup) + "{01 10 00} 100",
       kPre + ", message 2: no bytes expected back field" + kShape + "\n" + kErrorHead +
           "Invalid BYTES EXPECTED BACK: 100"},
      {"CustomSondrelPreloadMessages", std::string(kResetGroup) + " 01 10 00",
       kPre + ": text outside the braces after message 1\n" + kErrorHead + "Invalid BYTES TO SEND: 01 10 00"},
      {"CustomSondrelPreloadMessages", "reset: " + std::string(kResetGroup),
       kPre + ": text outside the braces before the first message\n" + kErrorHead + "Invalid BYTES TO SEND: reset:"},
      {"CustomSondrelPostloadMessages", std::string(kResetGroup) + "{03 0C 00}{}",
       kPost + ", message 2: no time limit field" + kShape + "\n" + kErrorHead + "Invalid MAX TIME TO WAIT: "},
      {"CustomSondrelPostloadMessages", std::string(kResetGroup) + "{123}{}{100}",
       kPost + ", message 2: cannot be read\n" + kErrorHead + "Invalid BYTES TO SEND: 123"},
      {"CustomSondrelPostloadMessages", "{}{}{100}",
       kPost + ", message 1: cannot be read\n" + kErrorHead + "TX and RX sequences cannot both be empty"},
  };
  for (const UnreadableListCase& testCase : cases) {
    SCOPED_TRACE(std::string(testCase.pszParameter) + " = " + testCase.strList);
    NextCase();
    // A good opening list beside a bad closing one: not even the opening list goes out.
    SetRule("CustomSondrelPreloadMessages", kResetGroup);
    SetRule(testCase.pszParameter, testCase.strList);
    CChipModelConnector chip;
    EXPECT_EQ(Initialize(chip), testCase.strError);
    EXPECT_EQ(State(), kStateTerminatedWithError);
    // Nothing reaches the chip, not even the valid opening list.
    EXPECT_TRUE(chip.Transmitted().empty());
  }
}

// A misspelled write-verify mode stops Initialize before the opening list; rfind with position 0
// checks that the error starts with the quoted text.
TEST_F(CustomMessagesTest, UnreadableWriteVerifyModeIsRefusedBeforeTheOpeningList) {
  SetRule("DLWriteVerifyMode", "Write and Verfy");
  SetRule("CustomSondrelPreloadMessages", kResetGroup);
  CChipModelConnector chip;
  const std::string strError = Initialize(chip);
  EXPECT_EQ(strError.rfind("Invalid DLWriteVerifyMode \"Write and Verfy\"", 0), 0u) << strError;
  EXPECT_EQ(State(), kStateTerminatedWithError);
  EXPECT_TRUE(chip.Transmitted().empty());
}

// The scripted connector sends the first group and then reports "RxOverflow" while waiting for its
// reply; that text is appended to the error, and the second group is never sent.
TEST_F(CustomMessagesTest, ReceiveErrorEndsTheWaitWithItsText) {
  SetRule("CustomSondrelPreloadMessages", std::string(kResetGroup) + "{03 0C 00}{}{5}");
  CFakeChipConnector connector;
  connector.FailReceive("RxOverflow");
  EXPECT_EQ(Initialize(connector), kErrorHead + "SendCommandAndWaitForCompletion call failed RxOverflow");
  EXPECT_EQ(connector.Transmitted().size(), 1u);
}

// Calls the send step directly. In the closing phase the first group expects nothing and passes,
// the reset group fails on the receive error, and the same error is both returned and recorded as
// a warning naming message 2. The pause is set to 0 so the test does not wait.
TEST_F(CustomMessagesTest, ClosingListWarningNamesTheMessageAndTheExchangeError) {
  SetRule("CustomSondrelPostResetPause", "0");
  SetRule("CustomSondrelPostloadMessages", std::string("{01 10 00}{}{5}") + kResetGroup);
  CFakeChipConnector connector;
  connector.FailReceive("RxOverflow");
  // Built without the fixture's m_sondrel argument, since only this one step runs.
  CChipDownloader downloader(m_job, &connector);
  const std::string strError = kErrorHead + "SendCommandAndWaitForCompletion call failed RxOverflow";
  EXPECT_EQ(SondrelPreOrPostDownloadSendMessages(downloader, CustomMessagePhase::kPostDownload), strError);
  EXPECT_EQ(
      downloader.GetWarnings(),
      std::vector<std::string>{"CustomSondrelPostloadMessages, message 2, failed after the download: " + strError});
  // The opening list's failure is the run's error, not a warning.
  SetRule("CustomSondrelPreloadMessages", kResetGroup);
  // A fresh downloader so its warning list starts empty; the connector still fails every receive.
  CChipDownloader opening(m_job, &connector);
  EXPECT_EQ(SondrelPreOrPostDownloadSendMessages(opening, CustomMessagePhase::kPreDownload), strError);
  EXPECT_TRUE(opening.GetWarnings().empty());
}

// With bSondrelCompatible false, preparation refuses with this error and sends nothing, even
// though a list is set.
TEST_F(CustomMessagesTest, OnlyASondrelCompatibleJobIsPrepared) {
  SetRule("CustomSondrelPreloadMessages", kResetGroup);
  m_job.bSondrelCompatible = false;
  CChipModelConnector chip;
  CChipDownloader downloader(m_job, &chip);
  EXPECT_EQ(PrepareForSondrelDownload(downloader),
            "CChipDownloader::PrepareForSondrelDownload ERROR: NOT SONDREL MODE");
  EXPECT_TRUE(chip.Transmitted().empty());
}

// nAtLeastMs and nBelowMs bound the measured pause in milliseconds.
struct PauseCase {
  const char* pszPause;  // null: parameter absent
  uint32_t nAtLeastMs;
  uint32_t nBelowMs;  // 0: no upper bound
};

// An absent, negative or non-numeric pause rule gives 500 ms; "700" gives at least 700 ms, and "0"
// gives less than 500 ms. The time is measured from the call until the connector receives the
// single packet.
TEST_F(CustomMessagesTest, ClosingListWaitsThePauseTheRuleGivesOrHalfASecond) {
  constexpr uint32_t kDefaultPauseMs = 500;
  const std::vector<PauseCase> cases = {
      {nullptr, kDefaultPauseMs, 0}, {"-3", kDefaultPauseMs, 0}, {"later", kDefaultPauseMs, 0}, {"700", 700, 0},
      {"0", 0, kDefaultPauseMs},
  };
  for (const PauseCase& testCase : cases) {
    SCOPED_TRACE(testCase.pszPause == nullptr ? "absent" : testCase.pszPause);
    NextCase();
    SetRule("CustomSondrelPostloadMessages", "{03 0C 00}{}{5}");
    if (testCase.pszPause != nullptr) SetRule("CustomSondrelPostResetPause", testCase.pszPause);
    CFakeChipConnector connector;
    Clock::time_point sentAt{};
    // The responder records the moment the connector receives the bytes, which closes the measured
    // pause.
    connector.SetResponder([&sentAt](CFakeChipConnector&, const Bytes&) { sentAt = Clock::now(); });
    CChipDownloader downloader(m_job, &connector);
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(SondrelPreOrPostDownloadSendMessages(downloader, CustomMessagePhase::kPostDownload), "");
    ASSERT_EQ(connector.Transmitted(), std::vector<Bytes>{kResetOnWire});
    // Whole milliseconds from the start of the call to the send.
    const auto nWaitedMs = std::chrono::duration_cast<std::chrono::milliseconds>(sentAt - start).count();
    EXPECT_GE(nWaitedMs, testCase.nAtLeastMs);
    if (testCase.nBelowMs > 0) {
      EXPECT_LT(nWaitedMs, testCase.nBelowMs);
    }
  }
}

// With neither list set, neither phase sends anything, and the 5000 ms pause is not waited: both
// calls together finish in under 5000 ms.
TEST_F(CustomMessagesTest, NoListNoPauseAndNothingSent) {
  SetRule("CustomSondrelPostResetPause", "5000");
  CFakeChipConnector connector;
  CChipDownloader downloader(m_job, &connector);
  const Clock::time_point start = Clock::now();
  for (CustomMessagePhase ePhase : {CustomMessagePhase::kPreDownload, CustomMessagePhase::kPostDownload}) {
    EXPECT_EQ(SondrelPreOrPostDownloadSendMessages(downloader, ePhase), "");
  }
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(5000));
  EXPECT_TRUE(connector.Transmitted().empty());
}

// A full run: the closing list's first message expects 77 and gets no match, so the message behind
// it is not sent; the download still ends completed, with one launch and the images held by the
// chip.
TEST_F(CustomMessagesTest, FailingClosingListStillCompletesTheDownloadAfterTheLaunch) {
  KeepLog();
  SetRule("CustomSondrelPostResetPause", "0");
  SetRule("CustomSondrelPostloadMessages", "{03 0C 00}{0E 04 01 03 0C 77}{50}{03 0C 00}{}{5}");
  CChipModelConnector chip;
  // LastError is printed only if the run reports failure.
  ASSERT_TRUE(Run(chip)) << LastError();
  EXPECT_EQ(State(), kStateCompleted);
  EXPECT_EQ(chip.Launches(), std::vector<uint32_t>{kLaunch});
  // The failing message went out after the launch; the one behind it did not.
  EXPECT_EQ(chip.Transmitted().back(), kResetOnWire);
  EXPECT_EQ(chip.CommandsWithKey(0x0C03).size(), 2u);  // the sequence's own reset and the message
  ExpectChipHoldsImages(chip);
  // The run reports it as a warning, and the log file tells why the closing list stopped.
  const std::string strWarning =
      "CustomSondrelPostloadMessages, message 1, failed after the download (no matching reply in time): " + kErrorHead +
      "SendCommandAndWaitForCompletion call failed ";
  EXPECT_EQ(m_pDownloader->GetWarnings(), std::vector<std::string>{strWarning});
  const std::string strLog = ReadText(LogPath());
  // The log line carries the same warning text behind " WARNING: " and ends with a newline.
  EXPECT_NE(strLog.find(" WARNING: " + strWarning + "\n"), std::string::npos) << strLog;
}

}  // namespace

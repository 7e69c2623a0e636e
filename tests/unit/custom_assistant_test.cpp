// The secure patch download against a scripted chip in-process: the preparation's checks, the
// secure-mode step, B3 in every pacing and B4 with its reset notification, and every failure
// text, with the records the chip received compared with the file's.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "fake_chip_connector.h"
#include "ferrowind/cli/download_runner.h"
#include "ferrowind/cli/procedure_choice.h"
#include "ferrowind/engine/chip_downloader.h"
#include "ferrowind/engine/downloader_tunables.h"
#include "ferrowind/secure/b3_patch_assistant.h"
#include "ncd_test_builder.h"
#include "patch_test_files.h"
#include "test_bytes.h"

namespace {

using test_bytes::Bytes;
using test_bytes::Hex;

// Answers like the chip: SET_SECURE_MODE_CMD, each record (whole or reassembled from chunks)
// with its response, a signature with the notification, and (B4) the reset notification; or
// leaves out what a test asks.
struct CScriptedSecureChip {
  // When set, Framed leaves out the 0x10, both when matching sent packets and when building
  // replies.
  bool bPlain = false;    // replies without the leading 0x10
  bool bChunked = false;  // records come in chunks
  // Tells OnPacket where the record type byte sits: index 4 with the PID, index 3 without. It also
  // decides whether a reassembled record gets its 0x10 back.
  bool bRecordsHavePid = true;
  bool bAnswerSecureMode = true;
  bool bAnswerPatches = true;
  // Answers patch records with status 01 in place of 00.
  bool bWrongPatchReply = false;
  bool bAnswerSignature = true;
  // Only the inner 0x10 is dropped; Framed still decides the leading one.
  bool bNotificationWithoutPrefix = false;  // plain framing that drops the 0x10 inside the reply
  bool bResetNotification = false;          // B4
  // Delivered 20 ms after the signature reply when non-empty; it may carry bytes around the
  // expected message.
  Bytes successMessage;
  // Compared with the file's records, so chunked transfers are stored reassembled.
  std::vector<Bytes> arRecords;  // as received
  std::vector<Bytes> arOther;    // every other packet
  // Collects chunk payloads across packets until the chunk that closes a record arrives.
  Bytes pendingChunks;

  Bytes Framed(const std::string& strHex) const { return bPlain ? Hex(strHex) : Hex("10 " + strHex); }

  void OnPacket(CFakeChipConnector& connector, const Bytes& packet) {
    // The secure-mode command is recognised by its exact bytes and logged in arOther, so arOther
    // counts these commands. It is answered with status 00 unless bAnswerSecureMode is off.
    if (packet == Framed("2F 23 01 00")) {
      arOther.push_back(packet);
      if (bAnswerSecureMode) connector.Deliver(Framed("4F 23 01 00"));
      return;
    }
    Bytes record = packet;
    if (bChunked) {
      // Each chunk's first four bytes are its header, and only the payload after them is kept.
      pendingChunks.insert(pendingChunks.end(), packet.begin() + 4, packet.end());
      // A second byte of 0x3F means more chunks follow, so nothing is answered yet.
      if (packet[1] == 0x3F) return;
      // The record is rebuilt with a 2F 2E header and a length byte that keeps only the low 8 bits
      // of the collected size.
      record = {0x2F, 0x2E, static_cast<uint8_t>(pendingChunks.size())};
      if (bRecordsHavePid) record.insert(record.begin(), 0x10);
      record.insert(record.end(), pendingChunks.begin(), pendingChunks.end());
      pendingChunks.clear();
    }
    arRecords.push_back(record);
    // The type byte follows 0x10 2F 2E and the length with a PID, or 2F 2E and the length without
    // one.
    const bool bSignature = record[bRecordsHavePid ? 4 : 3] == ncd_test::kSignatureType;
    if (!bSignature) {
      // Each patch record gets exactly one reply, or none when bAnswerPatches is off.
      if (bAnswerPatches) connector.Deliver(bWrongPatchReply ? Framed("4F 2E 01 01") : Framed("4F 2E 01 00"));
      return;
    }
    if (bAnswerSignature) {
      // The signature reply and its notification come in a single delivery, the notification after
      // an inner 0x10.
      connector.Deliver(Framed(bNotificationWithoutPrefix ? "4F 2E 01 00 6F 2E 01 00" : "4F 2E 01 00 10 6F 2E 01 00"));
    }
    // The chip restarts after the signature, a moment after its reply.
    if (bResetNotification) connector.Deliver(Framed("60 00 02 00 01"), 20);
    // Delayed like the reset notification, so it arrives after the signature reply.
    if (!successMessage.empty()) connector.Deliver(successMessage, 20);
  }
};

class CustomAssistantTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Resetting first keeps tunables loaded by an earlier test from leaking in; TearDown resets
    // them again.
    ResetTunables();
    // Reply limits shrink twentyfold: a missing reply costs 25 ms, a missing notification 250 ms.
    ASSERT_EQ(LoadTunables(" DL_TIMEOUT_MULTIPLIER=0.05\n"), "");
    ASSERT_TRUE(m_dir.Valid());
    // SetRule writes into the front parameter set, so exactly one set is kept here.
    m_job.sources.parameterSets.emplace_back("Secure preset");
    SetRule("CustomDownload", "37410B3");
    // Keeps the pause after the patch set down to 1 ms.
    SetRule("CustomB3TimeOutAfterPatchMS", "1");
    // Every packet the downloader transmits goes to the scripted chip, which answers through
    // Deliver.
    m_connector.SetResponder(
        [this](CFakeChipConnector& connector, const Bytes& packet) { m_chip.OnPacket(connector, packet); });
  }
  void TearDown() override {
    m_pDownloader.reset();
    ResetTunables();
  }

  void SetRule(const std::string& strName, const std::string& strValue) {
    ASSERT_EQ(m_job.sources.parameterSets.front().SetParameter(strName, strValue, true), "");
  }
  // A patch set of three patch records and one signature record in the layout.
  void UsePatchSet(uint8_t nRfu, size_t nPatchBytes = 40) {
    // Record sizes differ, so a swapped, cut or merged record shows up in the comparison with
    // arRecords.
    m_records = {ncd_test::PatchRecord(nRfu, nPatchBytes, 1), ncd_test::PatchRecord(nRfu, nPatchBytes + 9, 2),
                 ncd_test::PatchRecord(nRfu, 3, 3), ncd_test::SignatureRecord(nRfu, 64, 4)};
    // Whether records carry the PID follows the RFU value, and the chip is told so it can find the
    // type byte.
    m_chip.bRecordsHavePid = ncd_test::HasPid(nRfu);
    m_job.sources.configFiles = {m_dir.Write("patch.ncd", ncd_test::File(nRfu, m_records))};
  }
  std::string Initialize() {
    // Re-reads CustomDownload, so rules set after SetUp choose the assistant.
    m_job.PickCustomDownloadType();
    // The old downloader is destroyed before m_pAssistant is replaced, so the procedure it drove
    // outlives it.
    m_pDownloader.reset();
    Result<std::unique_ptr<CDownloadProcedure>> choice = ChooseDownloadProcedure(m_job);
    // The downloader is built even when the choice failed, and Initialize then reports the
    // failure. Only a successful choice replaces m_pAssistant.
    m_pDownloader = std::make_unique<CChipDownloader>(m_job, &m_connector, ProcedureForDownloader(choice));
    if (choice) m_pAssistant = std::move(choice).Value();
    return m_pDownloader->Initialize();
  }
  // Prepares and runs the download on this thread.
  void Download() {
    ASSERT_EQ(Initialize(), "");
    ASSERT_EQ(State(), kStateInitialized);
    // Run is called on the test thread, so every reply and message is in place when it returns.
    m_pAssistant->Run(*m_pDownloader);
  }
  const CCustom37410B3DownloadAssistant* Assistant() const {
    // Null when the chosen procedure is not this assistant.
    return dynamic_cast<const CCustom37410B3DownloadAssistant*>(m_pAssistant.get());
  }
  int32_t State() const { return m_pDownloader->GetStatus(); }
  uint32_t ConfigWritten() const {
    uint32_t nWritten = 0;
    // The second output is the count of configuration bytes written.
    m_pDownloader->GetStatus(nullptr, &nWritten);
    return nWritten;
  }
  std::vector<std::string> Messages() {
    std::vector<std::string> arNew;
    // TakeNewMessages hands over only messages since the last call. Gathering them in m_arMessages
    // lets CountOf see everything since the test last cleared it.
    m_pDownloader->TakeNewMessages(arNew);
    m_arMessages.insert(m_arMessages.end(), arNew.begin(), arNew.end());
    return m_arMessages;
  }
  size_t CountOf(const std::string& strText) {
    const auto messages = Messages();
    return static_cast<size_t>(std::count(messages.begin(), messages.end(), strText));
  }

  CPatchScratchDir m_dir;
  CDownloadJob m_job{CDownloadSourceSet{}};
  CFakeChipConnector m_connector;
  CScriptedSecureChip m_chip;
  std::vector<Bytes> m_records;
  std::unique_ptr<CDownloadProcedure> m_pAssistant;  // outlives the downloader that drives it
  std::unique_ptr<CChipDownloader> m_pDownloader;
  std::vector<std::string> m_arMessages;
};

TEST_F(CustomAssistantTest, PreparationRefusesJobsItCannotServe) {
  struct Case {
    const char* pszWhat;
    size_t nConfigFiles;
    bool bMinidriver;
    bool bFirmware;
    bool bWithoutSignature;
    std::string strError;
  };
  // Each case rebuilds the file lists. The file holds either only a signature record or two patch
  // records without one, so only the last case lacks a signature.
  const Case arCases[] = {
      {"no config file", 0, false, false, false, "Must load exactly one config file."},
      {"two config files", 2, false, false, false, "Must load exactly one config file."},
      {"a minidriver", 1, true, false, false, "Cannot load minidrivers in SPD mode."},
      {"firmware", 1, false, true, false, "Cannot load firmware in SPD mode."},
      {"no signature record", 1, false, false, true, "No signature records found!"},
  };
  for (const Case& c : arCases) {
    m_job.sources.configFiles.clear();
    m_job.sources.minidriverFiles.clear();
    m_job.sources.firmwareFiles.clear();
    const std::vector<Bytes> records = {ncd_test::PatchRecord(ncd_test::kRfuWithPid, 8, 1),
                                        ncd_test::PatchRecord(ncd_test::kRfuWithPid, 8, 2)};
    const std::string strPath = m_dir.Write(
        "set.ncd", c.bWithoutSignature ? ncd_test::File(ncd_test::kRfuWithPid, records)
                                       : ncd_test::File(ncd_test::kRfuWithPid, {ncd_test::SignatureRecord(4, 8, 1)}));
    for (size_t i = 0; i < c.nConfigFiles; ++i) m_job.sources.configFiles.push_back(strPath);
    if (c.bMinidriver) m_job.sources.minidriverFiles.push_back(strPath);
    if (c.bFirmware) m_job.sources.firmwareFiles.push_back(strPath);
    EXPECT_EQ(Initialize(), c.strError) << c.pszWhat;
    // A refusal must end in the error state and keep the same text as GetLastError.
    EXPECT_EQ(State(), kStateTerminatedWithError) << c.pszWhat;
    EXPECT_EQ(m_pDownloader->GetLastError(), c.strError) << c.pszWhat;
  }
  // A file that is no NCD file: the loader's text.
  m_job.sources.configFiles = {m_dir.Path("missing.ncd")};
  EXPECT_EQ(Initialize(), "Failed to open NCD file " + m_dir.Path("missing.ncd"));
  // No refusal may transmit anything.
  EXPECT_TRUE(m_connector.Transmitted().empty());
}

TEST_F(CustomAssistantTest, APatchSetWithoutRecordsIsNamed) {
  const std::string strPath = m_dir.Write("header.ncd", ncd_test::Header(ncd_test::kRfuWithPid));
  m_job.sources.configFiles = {strPath};
  // The loader's line about the empty file comes first, then the missing-signature text.
  EXPECT_EQ(Initialize(), "Config file holds no data -- " + strPath + "\nNo signature records found!");
  EXPECT_TRUE(m_connector.Transmitted().empty());
}

TEST_F(CustomAssistantTest, PreparationLoadsThePatchSetAndDropsThePrefix) {
  UsePatchSet(ncd_test::kRfuWithPid);
  // The fake connector starts with a transmit prefix, which preparation removes.
  ASSERT_NE(m_connector.GetTransmitPrefix(), nullptr);
  ASSERT_EQ(Initialize(), "");
  EXPECT_EQ(m_connector.GetTransmitPrefix(), nullptr);
  // The patch set stays with the assistant and is not added to the job's images.
  EXPECT_EQ(m_pDownloader->Job().ImageCount(), 0u) << "the job stays as it was built";
  const CCustom37410B3DownloadAssistant* pAssistant = Assistant();
  ASSERT_NE(pAssistant, nullptr);
  const CMemoryBlockCollection* pPatchSet = pAssistant->PatchSet();
  ASSERT_NE(pPatchSet, nullptr);
  EXPECT_EQ(pPatchSet->Tag(), "CONFIG");
  EXPECT_EQ(pPatchSet->Description(), "Configuration data");
  ASSERT_EQ(pPatchSet->BlockCount(), m_records.size());
  for (size_t i = 0; i < m_records.size(); ++i) EXPECT_EQ(pPatchSet->Block(i).data, m_records[i]);
  // Starting at 1 shows that GetWriteProgress wrote the 0.
  uint32_t nFirmwareTotal = 1;
  uint32_t nConfigTotal = 0;
  m_pDownloader->GetWriteProgress(nFirmwareTotal, nConfigTotal);
  EXPECT_EQ(nFirmwareTotal, 0u);
  EXPECT_EQ(nConfigTotal, pPatchSet->TotalSize()) << "the patch set counts as configuration data";
  EXPECT_EQ(pAssistant->SignatureRecordCount(), 1u);
  EXPECT_EQ(CountOf("A total of 4 NCD records will be loaded..."), 1u);
  EXPECT_TRUE(m_connector.Transmitted().empty());  // secure mode stays on: nothing is sent
}

TEST_F(CustomAssistantTest, SecureModeDisabledInEitherFraming) {
  for (bool bPlain : {false, true}) {
    m_chip = CScriptedSecureChip();
    m_chip.bPlain = bPlain;
    m_arMessages.clear();
    // The prefix 01 is set, but the expected packets below lack it, so preparation drops it before
    // sending.
    m_connector.SetPrefix({0x01});
    UsePatchSet(bPlain ? ncd_test::kRfuWithoutPid : ncd_test::kRfuWithPid);
    SetRule("CustomB3EnableSecure", "0");
    // Value 2 goes with plain framing and 1 with the 0x10 framing, as in the other tests here.
    SetRule("CustomDLMinidriverNCI", bPlain ? "2" : "1");
    ASSERT_EQ(Initialize(), "");
    ASSERT_EQ(m_chip.arOther.size(), 1u);
    EXPECT_EQ(m_chip.arOther[0], bPlain ? Hex("2F 23 01 00") : Hex("10 2F 23 01 00"));
    EXPECT_EQ(CountOf("Issuing SET_SECURE_MODE_CMD (DISABLE)"), 1u);
    EXPECT_EQ(CountOf("SET_SECURE_MODE_CMD (DISABLE) succeeded"), 1u);
  }
  // The rules of the last, plain pass still hold; only the chip stops answering the secure-mode
  // command.
  m_chip.bAnswerSecureMode = false;
  m_arMessages.clear();
  EXPECT_EQ(Initialize(), "SET_SECURE_MODE_CMD (DISABLE) failed");
  EXPECT_EQ(State(), kStateTerminatedWithError);
  EXPECT_EQ(CountOf("SET_SECURE_MODE_CMD (DISABLE) failed"), 1u);
}

// Every way of pacing the transfer delivers exactly the file's records, counts their bytes and
// ends in state 10.
TEST_F(CustomAssistantTest, DownloadsSendTheRecordsAndCountTheirBytes) {
  struct Case {
    const char* pszWhat;
    const char* pszType;
    uint8_t nRfu;
    std::vector<std::pair<std::string, std::string>> rules;
  };
  const Case arCases[] = {
      {"B3", "37410B3", ncd_test::kRfuWithPid, {}},
      {"B3 plain framing", "37410B3", ncd_test::kRfuWithoutPid, {{"CustomDLMinidriverNCI", "2"}}},
      {"B3 chunked",
       "37410B3",
       ncd_test::kRfuWithPid,
       {{"CustomB3ChunkedBusTxMaxPayloadSize", "16"},
        {"CustomB3ChunkedTxTimeoutMS", "1"},
        {"CustomB3ChunkedRxTimeoutMS", "2"}}},
      // The chunks replace a 4-byte header: a record without the PID byte must not lose its type.
      {"B3 chunked, records without PID",
       "37410B3",
       ncd_test::kRfuWithoutPid,
       {{"CustomB3ChunkedBusTxMaxPayloadSize", "16"},
        {"CustomB3ChunkedTxTimeoutMS", "1"},
        {"CustomB3ChunkedRxTimeoutMS", "2"}}},
      {"B3 without replies", "37410B3", ncd_test::kRfuWithPid, {{"CustomB3TxPatchWithoutResponseAndWaitMS", "5"}}},
      {"B3 success message",
       "37410B3",
       ncd_test::kRfuWithPid,
       {{"CustomB3SuccessMessageExpected", "6F 01 0xA5"}, {"CustomB3SuccessMessageMaxWaitMS", "2000"}}},
      {"B3 pause before signature", "SPD", ncd_test::kRfuWithPid, {{"CustomB3TimeoutBeforeSignatureMS", "3"}}},
      {"B4", "37410B4", ncd_test::kRfuWithPid, {}},
      {"B4 plain framing", "37410B4", ncd_test::kRfuWithoutPid, {{"CustomDLMinidriverNCI", "3"}}},
  };
  // The parameter set is rebuilt each pass so that rules from an earlier case do not carry over.
  for (const Case& c : arCases) {
    SCOPED_TRACE(c.pszWhat);
    m_job.sources.parameterSets.clear();
    m_job.sources.parameterSets.emplace_back("Secure preset");
    SetRule("CustomDownload", c.pszType);
    SetRule("CustomB3TimeOutAfterPatchMS", "1");
    for (const auto& [strName, strValue] : c.rules) SetRule(strName, strValue);
    m_chip = CScriptedSecureChip();
    // The chip's framing and chunking follow from which rules the case sets.
    m_chip.bPlain = std::any_of(c.rules.begin(), c.rules.end(),
                                [](const auto& rule) { return rule.first == "CustomDLMinidriverNCI"; });
    m_chip.bChunked = std::any_of(c.rules.begin(), c.rules.end(),
                                  [](const auto& rule) { return rule.first == "CustomB3ChunkedBusTxMaxPayloadSize"; });
    // The chip stays silent here; CustomB3TxPatchWithoutResponseAndWaitMS makes the sender wait
    // instead of expecting a reply.
    m_chip.bAnswerPatches = std::string(c.pszWhat) != "B3 without replies";
    m_chip.bResetNotification = std::string(c.pszType) == "37410B4";
    // The expected bytes 6F 01 A5 arrive between zero bytes, and the rule spells A5 as 0xA5.
    if (std::string(c.pszWhat) == "B3 success message") m_chip.successMessage = Hex("00 6F 01 A5 00");
    m_arMessages.clear();
    UsePatchSet(c.nRfu);

    Download();
    EXPECT_EQ(State(), kStateCompleted) << m_pDownloader->GetLastError();
    // Chunked cases are compared as reassembled, so every record must arrive whole and in order.
    EXPECT_EQ(m_chip.arRecords, m_records);
    EXPECT_EQ(ConfigWritten(), ncd_test::TotalBytes(m_records));
    EXPECT_EQ(CountOf("Patch record successfully sent"), 3u);
    EXPECT_EQ(CountOf("Signature record successfully sent"), 1u);
    // B4 waits for the reset notification in place of the pause after the set, and only type SPD
    // pauses before the signature.
    EXPECT_EQ(CountOf("Waiting to receive NCI_RESET_NTF"), m_chip.bResetNotification ? 1u : 0u);
    EXPECT_EQ(CountOf("Pausing after completing the patch set and verifying signature"),
              m_chip.bResetNotification ? 0u : 1u);
    EXPECT_EQ(CountOf("Pausing before signature step"), std::string(c.pszType) == "SPD" ? 1u : 0u);
    EXPECT_EQ(CountOf("Will wait for a custom success message 6F 01 0xA5"), m_chip.successMessage.empty() ? 0u : 1u);
  }
}

TEST_F(CustomAssistantTest, FailuresAreReportedWithTheirTexts) {
  struct Case {
    const char* pszWhat;
    const char* pszType;
    void (*fnBreak)(CScriptedSecureChip&);
    std::vector<std::pair<std::string, std::string>> rules;
    size_t nRecordsCounted;
    std::string strError;
  };
  // nRecordsCounted is how many records were acknowledged before the failure. Leading spaces in
  // the texts are part of the expected error.
  const Case arCases[] = {
      {"no reply to a patch record",
       "37410B3",
       [](CScriptedSecureChip& chip) { chip.bAnswerPatches = false; },
       {},
       0,
       " patch record transmission failed"},
      {"wrong reply to a patch record",
       "37410B4",
       [](CScriptedSecureChip& chip) { chip.bWrongPatchReply = true; },
       {},
       0,
       " patch record transmission failed"},
      {"no reply to the signature",
       "37410B3",
       [](CScriptedSecureChip& chip) { chip.bAnswerSignature = false; },
       {},
       3,
       "Signature record transmission failed"},
      {"plain framing without the notification's 0x10",
       "37410B3",
       [](CScriptedSecureChip& chip) { chip.bNotificationWithoutPrefix = true; },
       {{"CustomDLMinidriverNCI", "2"}},
       3,
       "Signature record transmission failed"},
      {"no reply to a chunked patch record",
       "37410B3",
       [](CScriptedSecureChip& chip) {
         chip.bChunked = true;
         chip.bAnswerPatches = false;
       },
       {{"CustomB3ChunkedBusTxMaxPayloadSize", "16"},
        {"CustomB3ChunkedRxMaxTries", "3"},
        {"CustomB3ChunkedRxTimeoutMS", "2"},
        {"CustomB3ChunkedTxTimeoutMS", "1"}},
       0,
       " patch record transmission failed"},
      {"no custom success message",
       "37410B3",
       [](CScriptedSecureChip&) {},
       {{"CustomB3SuccessMessageExpected", "6F 01"}, {"CustomB3SuccessMessageMaxWaitMS", "100"}},
       4,
       "  Failed to receive the expected custom success message 6F 01"},
      {"B4 without the reset notification",
       "37410B4",
       [](CScriptedSecureChip&) {},
       {},
       4,
       "  Failure waiting for the NCI_RESET_NTF notification"},
  };
  for (const Case& c : arCases) {
    SCOPED_TRACE(c.pszWhat);
    m_job.sources.parameterSets.clear();
    m_job.sources.parameterSets.emplace_back("Secure preset");
    SetRule("CustomDownload", c.pszType);
    SetRule("CustomB3TimeOutAfterPatchMS", "1");
    for (const auto& [strName, strValue] : c.rules) SetRule(strName, strValue);
    m_chip = CScriptedSecureChip();
    // Applied to a fresh chip before bPlain is set, so the chunked case can also switch bChunked
    // on.
    c.fnBreak(m_chip);
    // Only the case whose single rule is CustomDLMinidriverNCI uses plain framing; the chunked
    // case has several rules.
    const bool bPlain = c.rules.size() == 1 && c.rules[0].first == "CustomDLMinidriverNCI";
    m_chip.bPlain = bPlain;
    UsePatchSet(bPlain ? ncd_test::kRfuWithoutPid : ncd_test::kRfuWithPid);

    Download();
    EXPECT_EQ(State(), kStateTerminatedWithError);
    EXPECT_EQ(m_pDownloader->GetLastError(), c.strError);
    uint32_t nCounted = 0;
    // The bytes counted are the sizes of the acknowledged records only.
    for (size_t i = 0; i < c.nRecordsCounted; ++i) nCounted += static_cast<uint32_t>(m_records[i].size());
    EXPECT_EQ(ConfigWritten(), nCounted);
    // The first failure ends the sequence.
    EXPECT_EQ(m_chip.arRecords.size(), std::min(c.nRecordsCounted + 1, m_records.size()));
  }
}

// A success message that does not read is reported, and the download goes on without it.
TEST_F(CustomAssistantTest, InvalidSuccessMessageIsReportedAndIgnored) {
  UsePatchSet(ncd_test::kRfuWithPid);
  // "GG" is not hex, so the message cannot be read.
  SetRule("CustomB3SuccessMessageExpected", "6F GG");
  SetRule("CustomB3SuccessMessageMaxWaitMS", "100");
  const std::string strInvalid = "Invalid custom success message bytes 6F GG or timeout 100";
  Download();
  EXPECT_EQ(CountOf(strInvalid), 1u);
  // The text stays as the last error even though the download completes.
  EXPECT_EQ(m_pDownloader->GetLastError(), strInvalid);
  EXPECT_EQ(State(), kStateCompleted);
  // No wait is announced for a message that could not be read.
  EXPECT_EQ(CountOf("Will wait for a custom success message 6F GG"), 0u);
}

// A success message may hold up to 256 bytes, more than an ordinary reply buffer: it is still
// found, behind other bytes.
TEST_F(CustomAssistantTest, LongSuccessMessageIsWaitedForWhole) {
  UsePatchSet(ncd_test::kRfuWithPid);
  std::string strText;
  Bytes message;
  for (int i = 0; i < 200; ++i) {
    // i * 3 wraps past 255, so the bytes cover many values without repeating a simple run.
    message.push_back(static_cast<uint8_t>(i * 3));
    char arByte[4];
    // Each byte becomes two hex digits and a space, exactly filling the four-byte buffer with its
    // terminator; the text therefore ends in a space.
    std::snprintf(arByte, sizeof(arByte), "%02X ", message.back());
    strText += arByte;
  }
  SetRule("CustomB3SuccessMessageExpected", strText);
  SetRule("CustomB3SuccessMessageMaxWaitMS", "2000");
  m_chip.successMessage = message;
  Download();
  EXPECT_EQ(State(), kStateCompleted) << m_pDownloader->GetLastError();

  // The rules stay as set; only the chip is replaced, now sending all but the last byte.
  m_chip = CScriptedSecureChip();
  m_chip.successMessage = Bytes(message.begin(), message.end() - 1);  // the last byte never comes
  Download();
  EXPECT_EQ(State(), kStateTerminatedWithError);
  // The failure text repeats the rule text as given, trailing space included.
  EXPECT_EQ(m_pDownloader->GetLastError(), "  Failed to receive the expected custom success message " + strText);
}

// A wait of 1000 ms or more after each patch record sent without reply means no pause at all.
TEST_F(CustomAssistantTest, LongNoReplyWaitDoesNotPause) {
  UsePatchSet(ncd_test::kRfuWithPid);
  // 2000 is at least the 1000 ms limit, so no pause is taken after each of the three silent patch
  // records.
  SetRule("CustomB3TxPatchWithoutResponseAndWaitMS", "2000");
  m_chip.bAnswerPatches = false;
  const auto start = std::chrono::steady_clock::now();
  Download();
  // The whole run must finish in under the 2000 ms a single pause would take.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));  // three pauses: 6 s
  EXPECT_EQ(State(), kStateCompleted);
  EXPECT_EQ(m_chip.arRecords, m_records);
}

// A download that cannot clear the receive buffer, or whose job lost its single config file, is
// reported, so the runner ends with the text instead of waiting on an active state.
TEST_F(CustomAssistantTest, EarlyExecuteFailuresAreReportedAndEndTheRunner) {
  UsePatchSet(ncd_test::kRfuWithPid);
  ASSERT_EQ(Initialize(), "");
  // Every receive now fails with this text, which must become the downloader's error.
  m_connector.FailReceive("RxUnknownError");
  // Run returns 1 when it ends with an error.
  EXPECT_EQ(m_pAssistant->Run(*m_pDownloader), 1u);
  EXPECT_EQ(State(), kStateTerminatedWithError);
  EXPECT_EQ(m_pDownloader->GetLastError(), "RxUnknownError");

  // The assistant prepared for one job, then driven by a download whose job has two config files.
  CFakeChipConnector healthy;
  // Re-preparing replaces m_pAssistant, so the assistant below is a freshly prepared one.
  ASSERT_EQ(Initialize(), "");
  CDownloadJob twoFiles = m_job;
  twoFiles.sources.configFiles.push_back("second.ncd");
  // A second downloader with a healthy connector, so only the job's two config files can cause the
  // failure.
  CChipDownloader downloader(twoFiles, &healthy);
  EXPECT_EQ(m_pAssistant->Run(downloader), 1u);
  EXPECT_EQ(downloader.GetStatus(), kStateTerminatedWithError);
  EXPECT_EQ(downloader.GetLastError(), "Must have exactly one config file to load in SPD mode");
  // The check on the config files comes before any transmission.
  EXPECT_TRUE(healthy.Transmitted().empty());

  // Through the runner, on the worker thread.
  std::FILE* pOut = std::tmpfile();
  std::FILE* pErr = std::tmpfile();
  ASSERT_NE(pOut, nullptr);
  ASSERT_NE(pErr, nullptr);
  CFakeChipConnector broken;
  broken.FailReceive("RxOverflow");
  // The watched downloader borrows the assistant that m_pAssistant still owns.
  CChipDownloader watched(m_job, &broken, m_pAssistant.get());
  CConsoleOutput console(pOut, pErr);
  // RunDownloader returns the error text once the worker ends, instead of waiting on an active
  // state.
  EXPECT_EQ(RunDownloader(watched, console), "RxOverflow");
  EXPECT_EQ(watched.GetStatus(), kStateTerminatedWithError);
  std::fclose(pOut);
  std::fclose(pErr);
}

}  // namespace

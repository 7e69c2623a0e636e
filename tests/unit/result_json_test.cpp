#include "ferrowind/cli/result_json.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ResultJsonTest, ThePathIsTheFirstRESULTJSONLineWhateverElseTheTextHolds) {
  struct Case {
    const char* pszText;
    const char* pszPath;
  };
  const Case arCases[] = {
      {"", ""},
      {" PORT=COM3\n BAUDRATE=115200\n", ""},
      {" PORT=COM3\n RESULTJSON=out/r.json\n", "out/r.json"},
      {" resultjson =  spaced name.json \n", "spaced name.json"},
      {" RESULTJSON=a=b.json\n", "a=b.json"},
      // A repeated PORT fails the run; its result file must still be written.
      {" PORT=COM3\n PORT=COM4\n RESULTJSON=r.json\n", "r.json"},
      {" RESULTJSON=first.json\n RESULTJSON=second.json\n", "first.json"},
  };
  for (const Case& c : arCases) {
    EXPECT_EQ(ResultJsonPath(c.pszText), c.pszPath) << c.pszText;
  }
}

TEST(ResultJsonTest, ShellStatusIsTheExitCodeModulo256) {
  const std::pair<int, int> arCases[] = {{0, 0}, {-1, 255}, {-2, 254}, {-9999, 241}, {1, 1}};
  for (const auto& [nCode, nStatus] : arCases) {
    EXPECT_EQ(ShellExitStatus(nCode), nStatus) << nCode;
  }
}

RunResult CompletedDownload() {
  RunResult r;
  r.strVersion = "0.1.0";
  r.strConnectionParameters = " PORT=/dev/pts/7\n BAUDRATE=115200\n RESULTJSON=r.json\n";
  DownloadSummary s;
  s.eState = kStateCompleted;
  s.nFirmwareTotal = 2048;
  s.nConfigTotal = 16;
  s.nFirmwareWritten = 2048;
  s.nConfigWritten = 16;
  s.nFirmwareVerified = 2048;
  s.nConfigVerified = 16;
  s.arAreas = {{0x00004000, 2048, true}, {0x00200000, 16, false}};
  r.summary = s;
  r.nTotalMs = 1532;
  r.nDownloadMs = 1210;
  r.arMinidriverFiles = {"md.hex"};
  r.arConfigFiles = {"cfg.hex"};
  r.arFirmwareFiles = {"fw.hex"};
  r.arRuleFiles = {"chip.nwp"};
  r.nBaudRateUsed = 115200;
  return r;
}

// The whole document once: the field names and their order are what docs/result-json.md promises.
TEST(ResultJsonTest, ACompletedDownloadReportsEveryField) {
  EXPECT_EQ(FormatResultJson(CompletedDownload()),
            R"({
  "format": 1,
  "program": "ferrowind",
  "version": "0.1.0",
  "request": "download",
  "outcome": "success",
  "exit_code": 0,
  "exit_status": 0,
  "stage": null,
  "error": "",
  "warnings": [],
  "state": {
    "number": 10,
    "name": "Completed successfully"
  },
  "bytes": {
    "firmware": {
      "total": 2048,
      "written": 2048,
      "verified": 2048
    },
    "config": {
      "total": 16,
      "written": 16,
      "verified": 16
    }
  },
  "areas": [
    {
      "start": 16384,
      "length": 2048,
      "kind": "CODE"
    },
    {
      "start": 2097152,
      "length": 16,
      "kind": "DATA"
    }
  ],
  "timing_ms": {
    "total": 1532,
    "download": 1210
  },
  "port": "/dev/pts/7",
  "baud_rate": 115200,
  "baud_rate_used": 115200,
  "autobaud": false,
  "files": {
    "minidriver": [
      "md.hex"
    ],
    "config": [
      "cfg.hex"
    ],
    "firmware": [
      "fw.hex"
    ],
    "rules": [
      "chip.nwp"
    ],
    "log": null
  },
  "simple_test": null,
  "station": null
}
)");
}

// The station's part: the database shown without its password, where the record went, and the
// pool address with its state after the run.
TEST(ResultJsonTest, AStationRunReportsItsDatabaseRecordAndPoolAddress) {
  RunResult r = CompletedDownload();
  r.station = StationOutcome{"postgresql://line:***@db/factory", "0011223344A0", "spoiled", "spooled"};
  const std::string strJson = FormatResultJson(r);
  EXPECT_NE(strJson.find(R"("station": {
    "database": "postgresql://line:***@db/factory",
    "record": "spooled",
    "pool_address": {
      "address": "0011223344A0",
      "state": "spoiled"
    }
  })"),
            std::string::npos)
      << strJson;
  r.stage = RunStage::kStation;
  EXPECT_NE(FormatResultJson(r).find(R"("stage": "station")"), std::string::npos);
}

bool Holds(const std::string& strText, const std::string& strPart) {
  return strText.find(strPart) != std::string::npos;
}

TEST(ResultJsonTest, AFailedDownloadCarriesItsStageErrorAndState) {
  RunResult r = CompletedDownload();
  r.nExitCode = -9999;
  r.stage = RunStage::kDownload;
  r.strError = "Verify failed at 0x00004000 \"bad\"";
  r.summary->eState = kStateTerminatedWithError;
  const std::string strJson = FormatResultJson(r);
  EXPECT_TRUE(Holds(strJson,
                    "\"outcome\": \"failure\",\n  \"exit_code\": -9999,\n  \"exit_status\": 241,\n"
                    "  \"stage\": \"download\",\n  \"error\": \"Verify failed at 0x00004000 \\\"bad\\\"\",\n"))
      << strJson;
  EXPECT_TRUE(Holds(strJson, "\"number\": 11,\n    \"name\": \"Terminated with error\"")) << strJson;
}

// A download that succeeded with a failed closing list: still a success, the warning beside it.
TEST(ResultJsonTest, WarningsOfASuccessfulDownloadAreListedInOrder) {
  RunResult r = CompletedDownload();
  r.summary->arWarnings = {"first \"one\"", "second"};
  const std::string strJson = FormatResultJson(r);
  EXPECT_TRUE(Holds(strJson, "\"outcome\": \"success\",")) << strJson;
  EXPECT_TRUE(Holds(strJson, "\"error\": \"\",\n  \"warnings\": [\n    \"first \\\"one\\\"\",\n    \"second\"\n  ],\n"))
      << strJson;
}

// The operator stopped the run: neither a success nor a failure of the chip, and the signal's
// exit code.
TEST(ResultJsonTest, AnInterruptedRunSaysSoWithTheSignalsExitCode) {
  RunResult r = CompletedDownload();
  r.summary->eState = kStateCanceled;
  r.bInterrupted = true;
  r.nExitCode = 143;
  r.stage = RunStage::kDownload;
  r.strError = "Interrupted";
  const std::string strJson = FormatResultJson(r);
  EXPECT_TRUE(Holds(strJson,
                    "\"outcome\": \"interrupted\",\n  \"exit_code\": 143,\n  \"exit_status\": 143,\n"
                    "  \"stage\": \"download\",\n  \"error\": \"Interrupted\",\n"))
      << strJson;
  // Stopped before the port was open: no download, still "interrupted".
  RunResult early;
  early.bInterrupted = true;
  early.nExitCode = 130;
  EXPECT_TRUE(Holds(FormatResultJson(early), "\"outcome\": \"interrupted\",\n  \"exit_code\": 130,"));
}

// The rate the line ended at is reported beside the rate asked for (AUTO and REBAUDRATE change
// it); without a downloader on a serial line there is none.
TEST(ResultJsonTest, TheRateUsedStandsBesideTheRateAskedFor) {
  RunResult r = CompletedDownload();
  r.nBaudRateUsed = 921600;
  EXPECT_TRUE(Holds(FormatResultJson(r), "\"baud_rate\": 115200,\n  \"baud_rate_used\": 921600,\n"));
  r.nBaudRateUsed.reset();
  EXPECT_TRUE(Holds(FormatResultJson(r), "\"baud_rate_used\": null,"));
}

// The run's own troubles (log file, timing file) follow the downloader's, and also stand where no
// downloader ran.
TEST(ResultJsonTest, TheRunsOwnWarningsFollowTheDownloadersOnes) {
  RunResult r = CompletedDownload();
  r.summary->arWarnings = {"post-load list"};
  r.arWarnings = {"Could not create the log file: x", "Could not record the download time: y"};
  EXPECT_TRUE(Holds(FormatResultJson(r),
                    "\"warnings\": [\n    \"post-load list\",\n    \"Could not create the log "
                    "file: x\",\n    \"Could not record the download time: y\"\n  ],"))
      << FormatResultJson(r);
  r.summary.reset();
  EXPECT_TRUE(Holds(FormatResultJson(r), "\"warnings\": [\n    \"Could not create the log file: x\","));
}

// Runs that ended before any download: no state, no counts, no areas, no download time.
TEST(ResultJsonTest, ARunWithoutADownloaderHasNullsWhereTheDownloadWouldBe) {
  RunResult r;
  r.nExitCode = -2;
  r.stage = RunStage::kTransport;
  r.strError = "Failed to open the specified port!";
  r.strConnectionParameters = " PORT=/dev/none\n BAUDRATE=fast\n";
  const std::string strJson = FormatResultJson(r);
  for (const char* pszPart :
       {"\"stage\": \"transport\"", "\"warnings\": []", "\"state\": null", "\"bytes\": null", "\"areas\": []",
        "\"download\": null", "\"port\": \"/dev/none\"", "\"baud_rate\": null"}) {
    EXPECT_TRUE(Holds(strJson, pszPart)) << pszPart << "\n" << strJson;
  }
  RunResult noPort;
  noPort.nExitCode = -1;
  noPort.stage = RunStage::kCommandLine;
  EXPECT_TRUE(Holds(FormatResultJson(noPort), "\"port\": null,\n  \"baud_rate\": null,"));
}

// -TEST exits with 0 whatever happened; the file says whether the chip answered.
TEST(ResultJsonTest, TheConnectionTestSucceedsOnlyWhenTheChipAnswered) {
  struct Case {
    SimpleTestOutcome outcome;
    const char* pszOutcome;
  };
  const Case arCases[] = {{{true, true}, "success"}, {{true, false}, "failure"}, {{false, false}, "failure"}};
  for (const Case& c : arCases) {
    RunResult r;
    r.request = RunRequest::kTest;
    r.simpleTest = c.outcome;
    const std::string strJson = FormatResultJson(r);
    EXPECT_TRUE(Holds(
        strJson, "\"request\": \"test\",\n  \"outcome\": \"" + std::string(c.pszOutcome) + "\",\n  \"exit_code\": 0,"))
        << strJson;
    EXPECT_TRUE(Holds(strJson, std::string("\"connected\": ") + (c.outcome.bConnected ? "true" : "false") +
                                   ",\n    \"hci_reset\": " + (c.outcome.bHciResetOk ? "true" : "false")))
        << strJson;
  }
}

TEST(ResultJsonTest, AFileThatCannotBeWrittenIsReportedWithItsCause) {
  const std::string strError = WriteResultJson("/nonexistent-folder/r.json", RunResult());
  EXPECT_EQ(strError.rfind("Could not write the result file: Cannot create /nonexistent-folder/.r.json.", 0), 0u)
      << strError;
}

}  // namespace

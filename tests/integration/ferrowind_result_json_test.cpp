// ferrowind -RESULTJSON against chipsim: the file is valid JSON holding exactly the fields that
// docs/result-json.md documents, with the right values for a completed download, a failed one and
// the runs that end before any download; the console output does not change.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "ferrowind_run.h"

namespace {

using namespace ferrowind_test;
using Args = std::vector<std::string>;

// These tests run beside others on a shared machine: longer reply limits keep a slow moment
// from turning into a failure that is not the one under test.
constexpr const char* kStretch = "5";
const std::string kFieldsDoc = (SourceRoot() / "docs" / "result-json.md").string();

// Reads the field table of the document (`path` | type | meaning) and the result file, checks that
// every field of the file is documented with one of its documented types and that every documented
// field whose parent is present is there too, then prints each leaf as path=value (values in
// JSON), or the problems found.
const char* const kValidator = R"PY(
import json, re, sys
doc = open(sys.argv[1], encoding="utf-8").read()
fields = dict(re.findall(r"^\| `([^`]+)` \| ([^|]+?) \|", doc, re.M))
kinds = {"string": str, "integer": int, "boolean": bool, "object": dict, "array": list, "null": type(None)}
data = json.load(open(sys.argv[2], encoding="utf-8"))
problems, leaves = [], []
def walk(value, path, shown):
    if path:
        if path not in fields:
            problems.append("undocumented field " + path)
        elif type(value) not in [kinds[w] for w in fields[path].split(" or ")]:
            problems.append(path + " is not " + fields[path])
    if isinstance(value, dict):
        for name in fields:
            parent, _, key = name.rpartition(".")
            if parent == path and "[" not in key and key not in value:
                problems.append("missing field " + name)
        for key, item in value.items():
            walk(item, path + "." + key if path else key, shown + "." + key if shown else key)
    elif isinstance(value, list):
        for i, item in enumerate(value):
            walk(item, path + "[]", shown + "[%d]" % i)
    else:
        leaves.append(shown + "=" + json.dumps(value))
    if isinstance(value, list):
        leaves.append(shown + ".count=%d" % len(value))
walk(data, "", "")
print("\n".join(problems) if problems else "VALID\n" + "\n".join(leaves))
)PY";

bool Contains(const std::string& strText, const std::string& strPart) {
  return strText.find(strPart) != std::string::npos;
}

// Each "path=value" is one line of the validator's listing.
void ExpectLeaves(const std::string& strLeaves, const std::vector<std::string>& arLeaves, const char* pszWhat = "") {
  for (const std::string& strLeaf : arLeaves) {
    EXPECT_TRUE(Contains(strLeaves, "\n" + strLeaf + "\n")) << pszWhat << ": " << strLeaf << "\n" << strLeaves;
  }
}

class ResultJsonTest : public ::testing::Test {
 protected:
  ProcessResult RunWithChip(const Args& arChipOptions, const Args& arFerrowindArgs) {
    ProcessResult result =
        RunProcess(ChipsimCommand(kChipsim, m_folder.File("dump.txt"), arChipOptions, kFerrowind, arFerrowindArgs),
                   m_folder.Path().string());
    EXPECT_FALSE(result.bTimedOut) << result.strOut << result.strErr;
    m_strPort = TakePortLine(result.strOut);
    return result;
  }

  ProcessResult RunAlone(const Args& arFerrowindArgs) {
    Args arArgs{kFerrowind};
    arArgs.insert(arArgs.end(), arFerrowindArgs.begin(), arFerrowindArgs.end());
    ProcessResult result = RunProcess(arArgs, m_folder.Path().string());
    EXPECT_FALSE(result.bTimedOut);
    return result;
  }

  // "VALID" and the leaves of the file, or what is wrong with it.
  std::string Validate(const std::string& strName = "result.json") {
    const ProcessResult check = RunProcess({"/usr/bin/python3", "-c", kValidator, kFieldsDoc, m_folder.File(strName)});
    return check.strOut + check.strErr;
  }

  static Args ExampleDownload() {
    Args arArgs{"-SONDRELMODE", "-PORT", "{port}", "-BAUDRATE", "115200"};
    const Args arImages = ExampleImageArgs();
    arArgs.insert(arArgs.end(), arImages.begin(), arImages.end());
    arArgs.insert(arArgs.end(), {"-CHECKCRC", "-LAUNCHADDRESS", "0x00004000", "-DL_TIMEOUT_MULTIPLIER", kStretch});
    return arArgs;
  }

  void SetUp() override {
    if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "python3 is needed to read the JSON";
  }

  CTempFolder m_folder;
  std::string m_strPort;
};

// The timing figures differ from run to run; everything else must be byte for byte the same.
std::string WithoutTimings(const std::string& strOut) {
  return std::regex_replace(strOut, std::regex("[0-9]+\\.[0-9]{2} seconds"), "N seconds");
}

TEST_F(ResultJsonTest, ACompletedDownloadIsReportedAndTheConsoleIsUnchanged) {
  const ProcessResult plain = RunWithChip({}, ExampleDownload());
  ASSERT_EQ(plain.nExitCode, 0) << plain.strErr;
  Args arArgs = ExampleDownload();
  arArgs.insert(arArgs.begin() + 1, {"-RESULTJSON", "result.json"});
  const ProcessResult result = RunWithChip({}, arArgs);
  ASSERT_EQ(result.nExitCode, 0) << result.strErr;
  EXPECT_EQ(result.strErr, "");
  EXPECT_EQ(WithoutTimings(result.strOut), WithoutTimings(plain.strOut));

  const std::string strLeaves = Validate();
  ASSERT_EQ(strLeaves.rfind("VALID\n", 0), 0u) << strLeaves;
  ExpectLeaves(strLeaves, {"request=\"download\"",
                           "outcome=\"success\"",
                           "exit_code=0",
                           "exit_status=0",
                           "stage=null",
                           "error=\"\"",
                           "state.number=10",
                           "state.name=\"Completed successfully\"",
                           "bytes.firmware.total=6144",
                           "bytes.firmware.written=6144",
                           "bytes.firmware.verified=6144",
                           "areas.count=3",
                           "areas[0].start=16384",
                           "areas[0].length=4096",
                           "areas[0].kind=\"CODE\"",
                           "areas[2].start=0",
                           "areas[2].kind=\"DATA\"",
                           "port=\"" + m_strPort + "\"",
                           "baud_rate=115200",
                           "autobaud=false",
                           "files.minidriver[0]=\"" + Example("minidriver.hex") + "\"",
                           "files.rules[0]=\"" + Example("example.nwp") + "\"",
                           "files.log=null",
                           "simple_test=null"});
  // Data bytes: as many written and verified as the configuration image holds.
  std::smatch total;
  ASSERT_TRUE(std::regex_search(strLeaves, total, std::regex("\nbytes\\.config\\.total=([1-9][0-9]*)\n")));
  EXPECT_TRUE(Contains(strLeaves, "\nbytes.config.verified=" + total[1].str() + "\n")) << strLeaves;
  EXPECT_TRUE(Contains(strLeaves, "\nareas[2].length=" + total[1].str() + "\n")) << strLeaves;
  // No temporary file is left beside it.
  size_t nFiles = 0;
  for (const auto& entry : std::filesystem::directory_iterator(m_folder.Path())) nFiles += entry.is_regular_file();
  EXPECT_EQ(nFiles, 2u);  // the dump and the result
}

TEST_F(ResultJsonTest, AFailedDownloadReportsItsErrorStateAndWhatWasWritten) {
  const std::string strFirmware = m_folder.Write("fw.hex", IntelHex({{0x00100000, Filler(1000, 7)}}));
  const std::string strNwp = m_folder.Write(
      "test.nwp", "DevicePreset = \"test\"\nDLWriteVerifyMode = \"Write\"\nDLSectorEraseMode = \"No erase\"\n");
  const ProcessResult result =
      RunWithChip({"--flip-after-write", "2"}, {"-SONDRELMODE", "-RESULTJSON", "result.json", "-PORT", "{port}",
                                                "-BAUDRATE", "921600NFC", "-FIRMWARE", strFirmware, "-NWP", strNwp,
                                                "-NODLMINIDRIVER", "-CHECKCRC", "-DL_TIMEOUT_MULTIPLIER", kStretch});
  ASSERT_EQ(result.nExitCode, 241) << result.strOut << result.strErr;
  ASSERT_EQ(result.strErr.rfind("CRC mismatch while checking 1000 bytes", 0), 0u) << result.strErr;

  const std::string strLeaves = Validate();
  ASSERT_EQ(strLeaves.rfind("VALID\n", 0), 0u) << strLeaves;
  const std::string strError = result.strErr.substr(0, result.strErr.size() - 1);  // without its line feed
  ExpectLeaves(strLeaves,
               {"outcome=\"failure\"", "exit_code=-9999", "exit_status=241", "stage=\"download\"",
                "error=\"" + strError + "\"", "state.number=11", "state.name=\"Terminated with error\"",
                "bytes.firmware.total=1000", "bytes.firmware.written=1000", "bytes.firmware.verified=0",
                "bytes.config.total=0", "areas.count=1", "areas[0].start=1048576", "areas[0].length=1000",
                "baud_rate=921600", "files.minidriver.count=0", "files.firmware[0]=\"" + strFirmware + "\""});
  std::smatch times;
  ASSERT_TRUE(
      std::regex_search(strLeaves, times, std::regex("\ntiming_ms\\.total=([0-9]+)\ntiming_ms\\.download=([0-9]+)\n")))
      << strLeaves;
  EXPECT_LE(std::stoul(times[2].str()), std::stoul(times[1].str()));
}

// Runs that end before a download, each with its exit code as before and a file that says why.
TEST_F(ResultJsonTest, RunsThatEndEarlyAreReportedToo) {
  struct Case {
    const char* pszWhat;
    Args arArgs;
    int nShellStatus;
    std::vector<std::string> arLeaves;
  };
  const Case arCases[] = {
      {"missing firmware file",
       {"-RESULTJSON", "result.json", "-FIRMWARE", "missing.hex"},
       255,
       {"outcome=\"failure\"", "exit_code=-1", "stage=\"command_line\"",
        "error=\"Firmware file not found -- missing.hex\"", "state=null", "bytes=null", "timing_ms.download=null",
        "port=null"}},
      {"port that cannot be opened",
       {"-SONDRELMODE", "-PORT", "/nonexistent/tty", "-BAUDRATE", "AUTO", "-RESULTJSON", "result.json"},
       254,
       {"exit_code=-2", "exit_status=254", "stage=\"transport\"", "error=\"Failed to open the specified port!\"",
        "port=\"/nonexistent/tty\"", "baud_rate=115200", "autobaud=true", "areas.count=0"}},
      {"version",
       {"-RESULTJSON", "result.json", "-VERSION"},
       0,
       {"request=\"version\"", "outcome=\"success\"", "exit_code=0", "stage=null", "error=\"\""}},
      {"connection test without a port",
       {"-RESULTJSON", "result.json", "-TEST"},
       0,
       {"request=\"test\"", "outcome=\"failure\"", "exit_code=0", "simple_test.connected=false",
        "simple_test.hci_reset=false"}},
  };
  for (const Case& c : arCases) {
    std::filesystem::remove(m_folder.File("result.json"));
    const ProcessResult result = RunAlone(c.arArgs);
    EXPECT_EQ(result.nExitCode, c.nShellStatus) << c.pszWhat << "\n" << result.strErr;
    const std::string strLeaves = Validate();
    ASSERT_EQ(strLeaves.rfind("VALID\n", 0), 0u) << c.pszWhat << "\n" << strLeaves;
    ExpectLeaves(strLeaves, c.arLeaves, c.pszWhat);
  }
}

TEST_F(ResultJsonTest, TheConnectionTestWithAChipSucceeds) {
  const ProcessResult result = RunWithChip({}, {"-PORT", "{port}", "-RESULTJSON", "result.json", "-TEST"});
  ASSERT_EQ(result.nExitCode, 0) << result.strErr;
  EXPECT_TRUE(Contains(result.strErr, "HCI Reset OK\n")) << result.strErr;
  const std::string strLeaves = Validate();
  ExpectLeaves(strLeaves, {"request=\"test\"", "outcome=\"success\"", "simple_test.connected=true",
                           "simple_test.hci_reset=true", "state=null"});
}

// A name with a quote, a line feed and a byte that is not UTF-8 still gives a file any JSON reader
// takes, the byte kept as \u00ff.
TEST_F(ResultJsonTest, FileNamesWithAnyBytesGiveValidJson) {
  const std::string strOdd = m_folder.Write("fw \"new\"\n\xFF.hex", IntelHex({{0, {1, 2, 3}}}));
  const ProcessResult result = RunAlone({"-RESULTJSON", "result.json", "-FIRMWARE", strOdd, "-PORT", "/nonexistent"});
  EXPECT_EQ(result.nExitCode, 254);
  const std::string strLeaves = Validate();
  ASSERT_EQ(strLeaves.rfind("VALID\n", 0), 0u) << strLeaves;
  EXPECT_TRUE(Contains(strLeaves, "\nfiles.firmware[0]=\"" + m_folder.File("fw \\\"new\\\"\\n\\u00ff.hex") + "\"\n"))
      << strLeaves;
}

// The exit code is the run's own when the file cannot be written; one line on standard error says so.
TEST_F(ResultJsonTest, AFileThatCannotBeWrittenLeavesTheExitCodeAlone) {
  std::filesystem::create_directory(m_folder.File("taken"));
  struct Case {
    std::string strPath;
    std::string strCause;
  };
  const Case arCases[] = {{"no-such-folder/result.json", "Cannot create no-such-folder/.result.json."},
                          {"taken", "Cannot rename the temporary file to taken: Is a directory"}};
  for (const Case& c : arCases) {
    const ProcessResult result = RunAlone({"-PORT", "/nonexistent", "-RESULTJSON", c.strPath});
    EXPECT_EQ(result.nExitCode, 254);
    EXPECT_TRUE(Contains(result.strErr,
                         "   Failed to open the specified port!\nCould not write the result file: " + c.strCause))
        << result.strErr;
  }
  EXPECT_TRUE(std::filesystem::is_empty(m_folder.File("taken")));
}

}  // namespace

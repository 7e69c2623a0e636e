/*
 * Checks ParseCommandLine, which walks argv once and fills three outputs: a CDownloadSourceSet
 * with rule or NWP parameter sets, file lists and the log name, a CommandLineOptions of switches,
 * numbers and the connection text, and a list of override memory blocks. It returns an empty
 * string on success, "VERSION", "TEST_" followed by the connection text, or an error, and for most
 * errors it also prints "ERROR!", the error and the usage to the stream it is given. Also checked
 * here are the helpers that expand and number log file names and create the log, that build
 * override blocks and that make the default parameter set.
 */
#include "ferrowind/cli/command_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ferrowind/cli/log_file_name.h"
#include "ferrowind/job/override_data.h"
#include "ferrowind/job/param_defaults.h"
#include "unit/intel_hex_test_support.h"

namespace {

// The usage text line by line, "%s" standing for the program path.
const char* const kUsageLines[] = {
    "Calling format (2 variations): ",
    " either",
    "    %s -RULES rulefile [-RULES rulefile2] ... [-RULES rulefileN] [-PORT portid] [-BAUDRATE nnnn] [-MINIDRIVER "
    "minidriverfile] [-CONFIG configdatafile] [-FIRMWARE firmwarefile] [-LOGTO optionallogfile] "
    "[-DLMINIDRIVERCHUNKSIZE bytesize] [more options]",
    " or",
    "    %s -SONDRELMODE [-BAUDRATE nnnn] [-MINIDRIVER minidriverfile] [-CONFIG configdatafile] [-FIRMWARE "
    "firmwarefile] [-NWP nwpfilename] [-ENTERDOWNLOADMODE] [-NODLMINIDRIVER] [-LOGTO[X] optionallogfile] "
    "[-DLMINIDRIVERCHUNKSIZE bytesize] [more options]",
    "  where ",
    "",
    "    For the first variation, at least one rulefile is mandatory -- ",
    "    it provides the information controlling the download process.",
    "    This can be a NWP file or some other future file format.",
    "    When multiple rule files are specified, then they will be processed",
    "    in the order listed on the command line, with later files overriding",
    "    the earlier ones, if the same information exists in more than one place.",
    "    Some of the fields stored in a rule file may be identical to",
    "    those specified on the command line.",
    "    In general, command-line arguments will override rule file entries.",
    "",
    "    For the second variation (-SONDRELMODE) no rules are specified and the downloading proceeds ",
    "    in the same way as in Sondrel. In the simplest case, the NWP file is not specified",
    "    and the config and firmware are in the Intel hex format.",
    "",
    "    PORT is a standard platform-specific transport specifier, e.g. COM3 or USB1",
    "    In the Sondrel-compatible case, PORT must be specified. However, with some",
    "    future setups, the PORT information may be stored in the rulefile as well.",
    "",
    // clang-format off
    ("    BAUDRATE, just like PORT, is a platform-specific speed spec" "ification, e.g. 115200"),
    // clang-format on
    "    In the Sondrel-compatible case with UART, BAUDRATE must be specified. However, in other",
    "    setups, the BAUDRATE may be stored in the rulefile.",
    "",
    "    LOGTO (or LOGTOX) is an optional parameter allowing to print stdout info to a text file, LOGTOX prints more "
    "information",
    "",
    "    NODLMINIDRIVER is an optional parameter that prevents the DownloadMinidriver command from being issued",
    "",
    "    ERASE is an optional parameter that forces the CHIP ERASE execution REGARDLESS of what is specified in the "
    "NWP file (overriding the NWP setting)",
    "",
    "    NOERASE is an optional parameter that prevents the CHIP ERASE execution REGARDLESS of what is specified in "
    "the NWP file (overriding the NWP setting)",
    "",
    "    WRITE is an optional parameter that forces the writing of bytes to the device REGARDLESS of what is specified "
    "in the NWP file (overriding the NWP setting)",
    "",
    "    NOWRITE is an optional parameter that prevents writing of the bytes REGARDLESS of what is specified in the "
    "NWP file (overriding the NWP setting)",
    "",
    "    VERIFY is an optional parameter that forces verification of the bytes REGARDLESS of what is specified in the "
    "NWP file (overriding the NWP setting)",
    "",
    "    CHECKCRC is an optional parameter that directs the Ferrowinder to do CRC checks on loaded areas",
    "",
    "    NOVERIFY is an optional parameter that prevents verification of the bytes REGARDLESS of what is specified in "
    "the NWP file (overriding the NWP setting)",
    "",
    "    REPROGRAMONERROR is an optional parameter that reprograms the flash one time if verification fails",
    "",
    "    ENTERDOWNLOADMODE is an optional parameter that sends HCI Enter Download Mode command after optional "
    "HCI_RESET and prior to performing the download",
    "",
    "    DLMINIDRIVERCHUNKSIZE is an optional parameter to override the download chunk size (1..251) for the "
    "minidriver downloading phase",
    "    By default it uses the same size as specified by the DLMaxWriteSize parameter in the NWP file",
    "",
    "    SHIFTADDRESS is an optional parameter (hexadecimal with 0x prefix) that tells to shift config data addresses "
    "for downloading.",
    "    Should be used in very rare cases when the hex file for some reason does not have the correct absolute "
    "addresses.",
    "",
    "    LAUNCHADDRESS is an optional parameter (hexadecimal with 0x prefix) that tells where to jump after reset (the "
    "default is 0xFFFFFFFF).",
    "",
    "    VERSION parameter prints program version and exits",
    "",
    "    There must be at least one configuration data file or firmware file",
    "    specified since these files provide the actual data bytes to be loaded.",
    "    In the Sondrel-compatible case, there can be at most one of each.",
    "    Moreover, in this case, these files can be specified inside the NWP.",
    "    For some future configurations, multiple config and/or firmware files",
    "    may be used as long as the RULES explain how these files are to be loaded.",
    "    The firmware will be in the intel hex format or some other format that",
    "    has the address information.",
    "",
    "    the minidriver file is optional, and there can be at most one.",
    "    Just like firmware, it will be in the intel hex or similar format.",
    "",
    "",
    "    Note that text files with rules or payload data such as CGS, NWP, etc. may",
    "    be provided in the raw text form or in the binary encrypted form.",
    "",
    "",
    "",
    "",
};

// Builds the usage by replacing the first "%s" of a line through string replacement and not
// printf, so a program path with percent signs stays literal. Every line, the empty ones at the
// end included, gets its own "\n".
std::string ExpectedUsage(const std::string& strProgram) {
  std::string strText;
  for (const char* pszLine : kUsageLines) {
    std::string strLine = pszLine;
    const size_t nMarker = strLine.find("%s");
    if (nMarker != std::string::npos) {
      strLine.replace(nMarker, 2, strProgram);
    }
    strText += strLine + "\n";
  }
  return strText;
}

// argv[0] of every Parse; error output shows it inside the expected usage.
constexpr char kProgram[] = "./ferrowind";

// One parse with its outputs and what it printed on the error stream.
class CommandLineTest : public ::testing::Test {
 protected:
  // The two globals are set by -RECORDDLTIME and -QUIET and outlive a test, so each test starts
  // them false. data.hex holds one two-byte data record and an end record; chip.nwp has preset
  // "A", DLMaxWriteSize 64 and CustomX 1.
  void SetUp() override {
    ASSERT_TRUE(m_scratch.Valid());
    g_bRecordDownloadTime = false;
    g_bQuietMessages = false;
    m_strData = m_scratch.Write("data.hex", hex_test::Lines({hex_test::DataLine(0, {1, 2}), ":00000001FF"}));
    m_strNwp = m_scratch.Write("chip.nwp", "DevicePreset = \"A\"\nDLMaxWriteSize = 64\nCustomX = 1\n");
  }

  // Takes args by value and puts the program name first. argv holds c_str pointers into args,
  // which stays alive and unchanged until the parse has finished.
  std::string Parse(std::vector<std::string> args) {
    args.insert(args.begin(), kProgram);
    std::vector<const char*> argv;
    for (const std::string& strArg : args) {
      argv.push_back(strArg.c_str());
    }
    // The outputs are reset before each parse, so results of an earlier Parse in the same test
    // cannot be mistaken for this one's.
    m_sources = CDownloadSourceSet();
    m_options = CommandLineOptions();
    m_overrides.clear();
    // A temporary file stands in for the error stream; after the parse it is rewound and read back
    // byte by byte into m_strPrinted, then closed.
    std::FILE* pStream = std::tmpfile();
    EXPECT_NE(pStream, nullptr);
    const std::string strResult =
        ParseCommandLine(static_cast<int>(argv.size()), argv.data(), m_sources, m_options, m_overrides, pStream);
    m_strPrinted.clear();
    std::rewind(pStream);
    for (int c = std::fgetc(pStream); c != EOF; c = std::fgetc(pStream)) {
      m_strPrinted += static_cast<char>(c);
    }
    std::fclose(pStream);
    return strResult;
  }

  hex_test::CScratchDir m_scratch;
  std::string m_strData;
  std::string m_strNwp;
  CDownloadSourceSet m_sources;
  CommandLineOptions m_options;
  std::vector<MemoryBlock> m_overrides;
  std::string m_strPrinted;
};

TEST_F(CommandLineTest, UsageTextIsExact) { EXPECT_EQ(UsageText("prog"), ExpectedUsage("prog")); }

// No arguments at all is not an error: the usage is printed and an empty string returned.
TEST_F(CommandLineTest, NoArgumentsPrintsUsageAndSucceeds) {
  EXPECT_EQ(Parse({}), "");
  EXPECT_EQ(m_strPrinted, ExpectedUsage(kProgram));
}

TEST_F(CommandLineTest, ProgramPathWithPercentSignIsPrintedAsGiven) {
  std::vector<const char*> argv = {"./fw%s%n"};
  std::FILE* pStream = std::tmpfile();
  ASSERT_NE(pStream, nullptr);
  ParseCommandLine(1, argv.data(), m_sources, m_options, m_overrides, pStream);
  // The stream position after writing equals the number of bytes written, which must match the
  // usage with the path put in literally, so "%s%n" in the path is printed as plain text.
  EXPECT_EQ(static_cast<size_t>(std::ftell(pStream)), ExpectedUsage("./fw%s%n").size());
  std::fclose(pStream);
}

TEST_F(CommandLineTest, SuccessPrintsNothing) {
  // A full valid command prints nothing at all to the stream, neither usage nor warnings.
  EXPECT_EQ(Parse({"-SONDRELMODE", "-PORT", "COM3", "-BAUDRATE", "115200", "-CONFIG", m_strData}), "");
  EXPECT_EQ(m_strPrinted, "");
  EXPECT_TRUE(m_options.bSondrelMode);
  EXPECT_EQ(m_sources.configFiles, std::vector<std::string>{m_strData});
}

TEST_F(CommandLineTest, OptionsWithoutValue) {
  struct Case {
    std::vector<std::string> args;
    // A pointer to member lets one table check several int fields; these switches hold -1 when not
    // given, 0 for the NO form and 1 for the forced form.
    int CommandLineOptions::*pField;
    int nExpected;
  };
  using O = CommandLineOptions;
  // When both forms are given, the last one wins. Names are matched in any case and may start with
  // '/' as well as '-'. The last case shows that -ERASE leaves nWrite at -1.
  const Case cases[] = {
      {{"-ERASE"}, &O::nErase, 1},
      {{"-NOERASE"}, &O::nErase, 0},
      {{"-WRITE"}, &O::nWrite, 1},
      {{"-NOWRITE"}, &O::nWrite, 0},
      {{"-WRITE", "-NOWRITE"}, &O::nWrite, 0},
      {{"-NOWRITE", "-WRITE"}, &O::nWrite, 1},
      {{"-VERIFY"}, &O::nVerify, 1},
      {{"/noverify"}, &O::nVerify, 0},
      {{"-CheckCrc"}, &O::nCheckCrc, 1},
      {{"-REPROGRAMONERROR"}, &O::nReprogramOnError, 1},
      {{"-ENTERDOWNLOADMODE"}, &O::nEnterDownloadMode, 1},
      {{"-ERASE"}, &O::nWrite, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Parse(c.args), "") << c.args[0];
    EXPECT_EQ(m_options.*c.pField, c.nExpected) << c.args[0];
    // Switches without a value never go into the connection text.
    EXPECT_EQ(m_options.strConnectionParameters, "") << c.args[0];
  }
  // Two of these switches set globals rather than fields of m_options.
  EXPECT_EQ(Parse({"-NODLMINIDRIVER", "-NOHCIRESET", "-RECORDDLTIME", "-QUIET"}), "");
  EXPECT_FALSE(m_options.bDownloadMinidriver);
  EXPECT_TRUE(m_options.bSkipInitialHciReset);
  EXPECT_TRUE(g_bRecordDownloadTime);
  EXPECT_TRUE(g_bQuietMessages);
}

TEST_F(CommandLineTest, DefaultsWhenNothingIsGiven) {
  EXPECT_EQ(Parse({"-PORT", "COM1"}), "");
  EXPECT_FALSE(m_options.bSondrelMode);
  EXPECT_TRUE(m_options.bDownloadMinidriver);
  EXPECT_EQ(m_options.nErase, -1);
  EXPECT_EQ(m_options.nMinidriverChunkSize, 0u);
  EXPECT_EQ(m_options.nWpValue, -1);
  // With no LAUNCHADDRESS the launch address is 0xFFFFFFFF, the default the usage text names.
  EXPECT_EQ(m_options.nLaunchAddress, 0xFFFFFFFFu);
  EXPECT_EQ(m_options.nShiftAddress, 0u);
  EXPECT_EQ(m_options.nRtsReset, 0);
  EXPECT_FALSE(m_options.bAutobaud);
  EXPECT_FALSE(g_bQuietMessages);
  EXPECT_TRUE(m_sources.parameterSets.empty());
}

// Errors that stop the parse and print "ERROR!" with the usage, and those that return at once.
TEST_F(CommandLineTest, ErrorTexts) {
  // bPrinted says whether the error is also printed with the usage. Errors for REBAUDRATE, BDADDR,
  // SHIFTADDRESS and LAUNCHADDRESS are only returned.
  struct Case {
    std::vector<std::string> args;
    std::string strError;
    bool bPrinted;
  };
  // A path in the scratch folder that is never created; strDirectory exists but is a folder, which
  // the file options treat as not found.
  const std::string strMissing = m_scratch.Path("missing.hex");
  const std::string strDirectory = m_scratch.Dir();
  // A trailing -PORT without a value is reported as unrecognized, while RTS_DELAY, CONFIG and
  // LAUNCHADDRESS read a missing value as empty. Limits shown: WP decimal only, chunk size at most
  // 251, addresses within 32 bits, override data at most kMaxOverrideBytes.
  const Case cases[] = {
      {{"file.hex"}, "Unexpected argument file.hex", true},
      {{""}, "Unexpected argument ", true},
      {{"-FOO"}, "Unrecognized command-line argument FOO", true},
      {{"-foo", ""}, "Unrecognized command-line argument FOO", true},
      {{"-PORT", "COM1", "-PORT"}, "Unrecognized command-line argument PORT", true},
      {{"-SONDRELMODE", "-RULES", m_strNwp}, "RULES files not allowed with SONDRELMODE option!", true},
      {{"-RULES", strMissing}, "Failed to open file " + strMissing, true},
      {{"-SONDRELMODE", "-NWP", strMissing}, "Failed to open file " + strMissing, true},
      {{"-REBAUDRATE", "921600"}, "REBAUDRATE option can only be used in SONDRELMODE", false},
      {{"-SONDRELMODE", "-REBAUDRATE", "fast"}, "Invalid rebaud rate fast", false},
      {{"-SONDRELMODE", "-REBAUDRATE", "-5"}, "Invalid rebaud rate -5", false},
      {{"-SONDRELMODE", "-REBAUDRATE", "921600x"}, "Invalid rebaud rate 921600x", false},
      {{"-SONDRELMODE", "-REBAUDRATE", "4294967295"}, "Invalid rebaud rate 4294967295", false},
      {{"-SONDRELMODE", "-BDADDR", "11:22:33:44:55:6G"},
       "BDADDR must be specified as exactly 12 contiguous hexadecimal digits",
       false},
      {{"-BAUDRATE", "fast"}, "Invalid BAUDRATE value fast", true},
      {{"-BAUDRATE", "115200baud"}, "Invalid BAUDRATE value 115200baud", true},
      {{"-BAUDRATE", "0"}, "Invalid BAUDRATE value 0", true},
      {{"-BAUDRATE", "-9600"}, "Invalid BAUDRATE value -9600", true},
      {{"-BAUDRATE", ""}, "Invalid BAUDRATE value ", true},
      {{"-BAUDRATE", "nfc115200NFC"}, "Invalid BAUDRATE value nfc115200NFC", true},
      {{"-BAUDRATE", "115200NFCx"}, "Invalid BAUDRATE value 115200NFCx", true},
      {{"-BAUDRATE", "NFC"}, "Invalid BAUDRATE value NFC", true},
      {{"-BAUDRATE", "autonfc"}, "Invalid BAUDRATE value autonfc", true},
      {{"-WP", "256"}, "Invalid WP value 256", true},
      {{"-wp", "0x01"}, "Invalid WP value 0x01", true},
      {{"-RTSRESET", "yes"}, "Invalid RTSRESET value yes", true},
      {{"-RTS_DELAY", "300ms"}, "Invalid RTS_DELAY value 300ms", true},
      {{"-RTS_DELAY", "-5"}, "Invalid RTS_DELAY value -5", true},
      {{"-RTS_DELAY"}, "Invalid RTS_DELAY value ", true},
      {{"-DLMINIDRIVERCHUNKSIZE", "-0"}, "Invalid UINT value for DLMINIDRIVERCHUNKSIZE argument -0", true},
      {{"-DLMINIDRIVERCHUNKSIZE", "64 "}, "Invalid UINT value for DLMINIDRIVERCHUNKSIZE argument 64 ", true},
      {{"-BDADDR", "001122334455"}, "BDADDR override option can only be used in SONDRELMODE", false},
      {{"-SONDRELMODE", "-BDADDR", "00112233445G"},
       "BDADDR must be specified as exactly 12 contiguous hexadecimal digits",
       false},
      {{"-SONDRELMODE", "-BDADDR", "00112233445"},
       "BDADDR must be specified as exactly 12 contiguous hexadecimal digits",
       false},
      {{"-SONDRELMODE", "-BDADDR", "0011223344556"},
       "BDADDR must be specified as exactly 12 contiguous hexadecimal digits",
       false},
      {{"-SHIFTADDRESS", "1000"}, "Invalid shift hex address 1000", false},
      {{"-SHIFTADDRESS", "0x100000000"}, "Invalid shift hex address 0x100000000", false},
      {{"-LAUNCHADDRESS", "0x"}, "Invalid launch hex address 0x", false},
      {{"-LAUNCHADDRESS"}, "Invalid launch hex address ", false},
      {{"-DLMINIDRIVERCHUNKSIZE", "252"}, "Invalid UINT value for DLMINIDRIVERCHUNKSIZE argument 252", true},
      {{"-DLMINIDRIVERCHUNKSIZE", "-1"}, "Invalid UINT value for DLMINIDRIVERCHUNKSIZE argument -1", true},
      {{"-DLMINIDRIVERCHUNKSIZE", "big"}, "Invalid UINT value for DLMINIDRIVERCHUNKSIZE argument big", true},
      {{"-MINIDRIVER", strMissing}, "Minidriver file not found -- " + strMissing, true},
      {{"-MINIDRIVER", strDirectory}, "Minidriver file not found -- " + strDirectory, true},
      {{"-FIRMWARE", strMissing}, "Firmware file not found -- " + strMissing, true},
      {{"-CONFIG", ""}, "Config file not found -- ", true},
      {{"-CONFIG"}, "Config file not found -- ", true},
      {{"-OVERRIDEDLDATA", "0x200000"}, "2 arguments (address and data expected) for overrides", true},
      {{"-OVERRIDEDLDATA", "200000", "A5"}, "Invalid override hex address 200000", true},
      {{"-OVERRIDEDLDATA", "0x1FFFFFFFF", "A5"}, "Invalid override hex address 0x1FFFFFFFF", true},
      {{"-OVERRIDEDLDATA", "0x200000", "A5R"},
       "The override byte string must contain an even number of hex digits (integral number of bytes)",
       true},
      {{"-OVERRIDEDLDATA", "0x200000", "A5G1"}, "Failed to parse override bytes A5G1", true},
      {{"-OVERRIDEDLDATA", "0x200000", ""}, "Failed to parse override bytes ", true},
      {{"-OVERRIDEDLDATA", "0x200000", std::string(2 * (kMaxOverrideBytes + 1), 'A')},
       "Failed to parse override bytes " + std::string(2 * (kMaxOverrideBytes + 1), 'A'),
       true},
      {{"-PARAMOVERRIDE", "DLMaxWriteSize:"}, "empty override value DLMaxWriteSize:", true},
      {{"-PARAMOVERRIDE", "DLMaxWriteSize"}, "invalid override DLMaxWriteSize", true},
      {{"-PARAMOVERRIDE", ":128"}, "invalid override :128", true},
      {{"-PARAMOVERRIDE", "A:1", "-PARAMOVERRIDE", "B", "-PARAMOVERRIDE", "C:"}, "invalid override B", true},
  };
  for (const Case& c : cases) {
    // Every case has at least one argument; the second is added when present, to tell cases with
    // the same option apart.
    const std::string strContext = c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : "");
    EXPECT_EQ(Parse(c.args), c.strError) << strContext;
    // A printed error is "ERROR! ", the error, a newline and two empty lines, then the whole
    // usage.
    const std::string strExpected = c.bPrinted ? "ERROR! " + c.strError + "\n\n\n" + ExpectedUsage(kProgram) : "";
    EXPECT_EQ(m_strPrinted, strExpected) << strContext;
  }
}

TEST_F(CommandLineTest, FirstErrorStopsTheParse) {
  const std::string strMissing = m_scratch.Path("missing.hex");
  // The missing minidriver stops the parse at once, so -VERSION after it is never reached and the
  // error is returned.
  EXPECT_EQ(Parse({"-ERASE", "-MINIDRIVER", strMissing, "-NOWRITE", "-VERSION"}),
            "Minidriver file not found -- " + strMissing);
  // Options before the error keep their effect, while -NOWRITE after it is never applied.
  EXPECT_EQ(m_options.nErase, 1);
  EXPECT_EQ(m_options.nWrite, -1);
}

TEST_F(CommandLineTest, ConnectionText) {
  struct Case {
    std::vector<std::string> args;
    std::string strText;
  };
  // Each unknown option with a value, and each PORT or BAUDRATE, becomes a line " NAME=value" in
  // the order given, the name in capitals and repeats kept. A baud rate ending in "nfc" adds three
  // flow-control lines before the plain rate, "auto" becomes 115200, and "-NWP" without
  // -SONDRELMODE is passed through too.
  const Case cases[] = {
      {{"-PORT", "COM3", "-BAUDRATE", "115200"}, " PORT=COM3\n BAUDRATE=115200\n"},
      {{"-PORT", "/dev/ttyUSB0"}, " PORT=/dev/ttyUSB0\n"},
      {{"-BAUDRATE", "921600nfc"}, " RTS=1\n  CTS=0\n  NOFLOWCONTROL=1\n BAUDRATE=921600\n"},
      {{"-BAUDRATE", "0x1C200"}, " BAUDRATE=0X1C200\n"},
      {{"-FOO", "7", "-Fast_Reset", "1"}, " FOO=7\n FAST_RESET=1\n"},
      {{"-PORT", "COM3", "-PORT", "COM4"}, " PORT=COM3\n PORT=COM4\n"},
      {{"-BAUDRATE", "auto", "-BAUDRATE", "9600"}, " BAUDRATE=115200\n BAUDRATE=9600\n"},
      {{"-DLMINIDRIVERCHUNKSIZE", "100", "-DLMINIDRIVERCHUNKSIZE", "50"}, " DLMINIDRIVERCHUNKSIZE=50\n"},
      {{"-PORT", "COM3", "-SONDRELMODE", "-ERASE"}, " PORT=COM3\n SONDRELMODE=-ERASE\n"},
      {{"-NWP", "chip.nwp"}, " NWP=chip.nwp\n"},
  };
  for (const Case& c : cases) {
    // Every case has a second argument, so c.args[1] is safe to index here.
    EXPECT_EQ(Parse(c.args), "") << c.args[0] << " " << c.args[1];
    EXPECT_EQ(m_options.strConnectionParameters, c.strText) << c.args[0] << " " << c.args[1];
  }
  EXPECT_EQ(m_options.nErase, -1);  // the last case: -ERASE was SONDRELMODE's value
}

TEST_F(CommandLineTest, BaudRateAutoStartsAt115200) {
  // "auto" sets bAutobaud and starts the connection text at 115200, while the rate file is kept
  // only as a name.
  EXPECT_EQ(Parse({"-PORT", "COM3", "-BAUDRATE", "auto", "-BAUDRATEFILE", "rates.txt"}), "");
  EXPECT_EQ(m_options.strConnectionParameters, " PORT=COM3\n BAUDRATE=115200\n");
  EXPECT_TRUE(m_options.bAutobaud);
  EXPECT_EQ(m_options.strBaudRateFileName, "rates.txt");
}

TEST_F(CommandLineTest, ChunkSizeLimits) {
  EXPECT_EQ(Parse({"-DLMINIDRIVERCHUNKSIZE", "251"}), "");
  EXPECT_EQ(m_options.nMinidriverChunkSize, 251u);
  // 0 means "not given", so a later one still counts as the option.
  EXPECT_EQ(Parse({"-DLMINIDRIVERCHUNKSIZE", "0", "-DLMINIDRIVERCHUNKSIZE", "0x20"}), "");
  EXPECT_EQ(m_options.nMinidriverChunkSize, 32u);
  EXPECT_EQ(m_options.strConnectionParameters, "");
}

TEST_F(CommandLineTest, VersionAndTestEndTheParse) {
  struct Case {
    std::vector<std::string> args;
    std::string strResult;
  };
  // -VERSION returns at once and ignores what follows, even a -BDADDR that is otherwise refused.
  // -TEST returns "TEST_" and the connection text so far, ignoring later options. "-FOO" alone is
  // refused because an unknown option needs a value to be passed on.
  const Case cases[] = {
      {{"-PORT", "COM3", "-VERSION", "stray", "-BDADDR", "x"}, "VERSION"},
      {{"/version"}, "VERSION"},
      {{"-PORT", "COM3", "-BAUDRATE", "9600", "-TEST", "-FOO", "1"}, "TEST_ PORT=COM3\n BAUDRATE=9600\n"},
      {{"-TEST", "-PORT", "COM3"}, "TEST_"},
      {{"-FOO"}, "Unrecognized command-line argument FOO"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Parse(c.args), c.strResult) << c.args[0];
  }
  EXPECT_EQ(Parse({"-VERSION"}), "VERSION");
  // -VERSION prints nothing; only its result tells the caller what to do.
  EXPECT_EQ(m_strPrinted, "");
}

TEST_F(CommandLineTest, ValueOptions) {
  // REBAUDRATE and SHIFTADDRESS take hex with "0x", LAUNCHADDRESS also with "0X"; 0x1C200 is
  // 115200. None of these goes into the connection text.
  EXPECT_EQ(Parse({"-SONDRELMODE", "-REBAUDRATE", "0x1C200", "-BDADDR", "0123456789ab", "-SHIFTADDRESS", "0x10",
                   "-LAUNCHADDRESS", "0X00200400", "-BAUDRATEFILE", "r.txt"}),
            "");
  EXPECT_EQ(m_options.nRebaudRate, 115200u);
  EXPECT_EQ(m_options.strBdAddrOverride, "0123456789ab");
  EXPECT_EQ(m_options.nShiftAddress, 0x10u);
  EXPECT_EQ(m_options.nLaunchAddress, 0x200400u);
  EXPECT_EQ(m_options.strBaudRateFileName, "r.txt");
  EXPECT_EQ(m_options.strConnectionParameters, "");
  // The colon form is the same address in the same order.
  EXPECT_EQ(Parse({"-SONDRELMODE", "-BDADDR", "01:23:45:67:89:ab"}), "");
  // Colons are removed, and the digits keep their order and letter case.
  EXPECT_EQ(m_options.strBdAddrOverride, "0123456789ab");
}

// WP (a byte), RTSRESET and RTS_DELAY (0 to 32767) take a whole decimal number; anything else is
// refused rather than read in part or ignored.
TEST_F(CommandLineTest, SmallNumbers) {
  struct Case {
    const char* pszOption;
    const char* pszValue;
    int16_t CommandLineOptions::*pField;
    std::optional<int16_t> value;
  };
  using O = CommandLineOptions;
  const Case cases[] = {
      {"-WP", "0", &O::nWpValue, 0},
      {"-WP", "255", &O::nWpValue, 255},
      {"-WP", "+7", &O::nWpValue, 7},
      {"-WP", "256", &O::nWpValue, std::nullopt},
      {"-WP", "-1", &O::nWpValue, std::nullopt},
      {"-WP", "7ms", &O::nWpValue, std::nullopt},
      {"-WP", " 30", &O::nWpValue, std::nullopt},
      {"-WP", "abc", &O::nWpValue, std::nullopt},
      {"-RTSRESET", "1", &O::nRtsReset, 1},
      {"-RTSRESET", "-0", &O::nRtsReset, 0},
      {"-RTSRESET", "-1", &O::nRtsReset, std::nullopt},
      {"-RTSRESET", "", &O::nRtsReset, std::nullopt},
      {"-RTS_DELAY", "32767", &O::nRtsDelay, 32767},
      {"-RTS_DELAY", "32768", &O::nRtsDelay, std::nullopt},
      {"-RTS_DELAY", "99999999999999999999", &O::nRtsDelay, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::string strContext = std::string(c.pszOption) + " " + c.pszValue;
    // The expected error uses the option name without its dash and the raw value, so "-WP 256"
    // gives "Invalid WP value 256". A leading '+' or "-0" is accepted, a leading space is not, and
    // a 20-digit value is refused instead of wrapping.
    const std::string strExpected = c.value ? "" : "Invalid " + std::string(c.pszOption + 1) + " value " + c.pszValue;
    EXPECT_EQ(Parse({c.pszOption, c.pszValue}), strExpected) << strContext;
    if (c.value) {
      EXPECT_EQ(m_options.*c.pField, *c.value) << strContext;
    }
  }
}

// Extra options that the serial line or the downloader reads as numbers: a value that is not
// wholly a number in range would be taken as a default or in part without a word.
TEST_F(CommandLineTest, NumericExtraOptions) {
  struct Case {
    const char* pszName;
    const char* pszValue;
    bool bValid;
  };
  // Each known name has its own range and number form: XONCHAR accepts hex, XONLIM binary,
  // THREAD_SLEEP_INTERVAL_MS decimal only, and DL_TIMEOUT_MULTIPLIER a positive decimal without
  // exponent or comma. Names with no numeric rule take any value.
  const Case cases[] = {
      {"BYTESIZE", "8", true},
      {"BYTESIZE", "9", false},
      {"BYTESIZE", "eight", false},
      {"PARITY", "4", true},
      {"PARITY", "5", false},
      {"STOPBITS", "2", true},
      {"STOPBITS", "-1", false},
      {"DTR", "2", true},
      {"DTR", "3", false},
      {"RTS", "3", true},
      {"CTS", "0", true},
      {"CTS", "2", false},
      {"FLOWINX", "1", true},
      {"XONCHAR", "0x11", true},
      {"XOFFCHAR", "256", false},
      {"XONLIM", "0b101", true},
      {"XOFFLIM", "65536", false},
      {"READBUFSIZE", "0", false},
      {"WRITEBUFSIZE", "0x1000", true},
      {"RX_THREAD_SIZE", "1024", true},
      {"RX_THREAD_SIZE", "2000", false},
      {"THREAD_SLEEP_INTERVAL_MS", "4", true},
      {"THREAD_SLEEP_INTERVAL_MS", "0", false},
      {"THREAD_SLEEP_INTERVAL_MS", "0x10", false},  // read as a decimal number: 0x10 would be 0
      {"FAST_RESET", "1", true},
      {"FAST_RESET", "yes", false},
      {"AUTOBAUD", "2", false},
      {"MAX_DLOP_RETRIES", "5", true},
      {"MAX_DLOP_RETRIES", "5x", false},
      {"DL_TIMEOUT_MULTIPLIER", "2.5", true},
      {"DL_TIMEOUT_MULTIPLIER", "3", true},
      {"DL_TIMEOUT_MULTIPLIER", ".5", true},
      {"DL_TIMEOUT_MULTIPLIER", "0", false},
      {"DL_TIMEOUT_MULTIPLIER", "0.0", false},
      {"DL_TIMEOUT_MULTIPLIER", "2,5", false},
      {"DL_TIMEOUT_MULTIPLIER", "1.2.3", false},
      {"DL_TIMEOUT_MULTIPLIER", "-2", false},
      {"DL_TIMEOUT_MULTIPLIER", "1e3", false},
      {"DL_TIMEOUT_MULTIPLIER", ".", false},
      {"FOO", "anything", true},  // not a numeric setting: passed on as before
      {"TXPREFIXBYTES", "01 02", true},
  };
  for (const Case& c : cases) {
    const std::string strContext = std::string(c.pszName) + " " + c.pszValue;
    const std::string strExpected = c.bValid ? "" : "Invalid " + std::string(c.pszName) + " value " + c.pszValue;
    EXPECT_EQ(Parse({std::string("-") + c.pszName, c.pszValue}), strExpected) << strContext;
    if (c.bValid) {
      // A valid value goes into the connection text exactly as written, so "0x11" stays in hex.
      EXPECT_EQ(m_options.strConnectionParameters, " " + std::string(c.pszName) + "=" + c.pszValue + "\n")
          << strContext;
    } else {
      // A bad extra value is a printed error, with the usage shown after it.
      EXPECT_EQ(m_strPrinted, "ERROR! " + strExpected + "\n\n\n" + ExpectedUsage(kProgram)) << strContext;
    }
  }
}

// No output file may be an input file (by any path to it) or another output.
TEST_F(CommandLineTest, OutputsNeverOverwriteInputs) {
  // A link and a path with "/./" reach the same file by another route, and both count as that
  // file.
  const std::string strLink = m_scratch.Path("link.hex");
  std::filesystem::create_symlink(m_strData, strLink);
  const std::string strDotted = m_scratch.Dir() + "/./data.hex";
  const std::string strNew = m_scratch.Path("new.out");
  // The baud rate file is an input too, and must not be overwritten either.
  const std::string strRates = m_scratch.Write("rates.txt", "115200\n");
  struct Case {
    std::vector<std::string> args;
    std::string strError;
  };
  // The message names the output option and its path as given, then the input option and the
  // input's own path. In the last case the download-time file in the current folder is named as
  // the clashing one, although its option comes first.
  const Case cases[] = {
      {{"-FIRMWARE", m_strData, "-LOGTO", m_strData},
       "LOGTO " + m_strData + " would overwrite the FIRMWARE file " + m_strData},
      {{"-LOGTOX", strLink, "-CONFIG", m_strData},
       "LOGTOX " + strLink + " would overwrite the CONFIG file " + m_strData},
      {{"-MINIDRIVER", m_strData, "-RESULTJSON", strDotted},
       "RESULTJSON " + strDotted + " would overwrite the MINIDRIVER file " + m_strData},
      {{"-RULES", m_strNwp, "-BTSNOOP", m_strNwp},
       "BTSNOOP " + m_strNwp + " would overwrite the RULES file " + m_strNwp},
      {{"-SONDRELMODE", "-NWP", m_strNwp, "-LOGTO", m_strNwp},
       "LOGTO " + m_strNwp + " would overwrite the NWP file " + m_strNwp},
      {{"-BAUDRATEFILE", strRates, "-LOGTO", strRates},
       "LOGTO " + strRates + " would overwrite the BAUDRATEFILE file " + strRates},
      // Outputs that do not exist yet are compared by folder and name.
      {{"-LOGTO", strNew, "-RESULTJSON", m_scratch.Dir() + "/./new.out"},
       "RESULTJSON " + m_scratch.Dir() + "/./new.out would overwrite the LOGTO file " + strNew},
      {{"-RESULTJSON", "x.json", "-BTSNOOP", "./x.json"},
       "BTSNOOP ./x.json would overwrite the RESULTJSON file x.json"},
      {{"-RECORDDLTIME", "-LOGTO", "DLTIMES.TXT"},
       "RECORDDLTIME ./DLTIMES.TXT would overwrite the LOGTO file DLTIMES.TXT"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Parse(c.args), c.strError) << c.strError;
    EXPECT_EQ(m_strPrinted, "ERROR! " + c.strError + "\n\n\n" + ExpectedUsage(kProgram)) << c.strError;
    // The -RECORDDLTIME case sets this global, and Parse does not reset it, so it is cleared after
    // each case.
    g_bRecordDownloadTime = false;
  }
  // A preset after the rule file's name still names that file.
  const std::string strNwpPreset = m_scratch.Write("p.nwp", "DevicePreset = \"A\"\nDLMaxWriteSize = 64\n");
  // The "@A" preset suffix is removed before paths are compared.
  EXPECT_EQ(Parse({"-RULES", strNwpPreset + "@A", "-LOGTO", strNwpPreset}),
            "LOGTO " + strNwpPreset + " would overwrite the RULES file " + strNwpPreset);
  // Different files are fine, and so is an output next to its inputs.
  EXPECT_EQ(Parse({"-FIRMWARE", m_strData, "-LOGTO", strNew, "-RESULTJSON", m_scratch.Path("r.json"), "-BTSNOOP",
                   m_scratch.Path("c.btsnoop"), "-RECORDDLTIME"}),
            "");
  // The last parse gave -RECORDDLTIME, so the global is cleared again.
  g_bRecordDownloadTime = false;
}

TEST_F(CommandLineTest, FilesAndRuleSetsInOrder) {
  // b.hex holds a single "x" and no hex records, yet it is accepted: the parse checks only that
  // these files exist.
  const std::string strSecond = m_scratch.Write("b.hex", "x");
  const std::string strRules2 = m_scratch.Write("r2.nwp", "DevicePreset = \"B\"\nDLMaxWriteSize = 16\n");
  EXPECT_EQ(Parse({"-RULES", m_strNwp, "-RULES", strRules2, "-MINIDRIVER", m_strData, "-FIRMWARE", m_strData,
                   "-FIRMWARE", strSecond, "-CONFIG", strSecond, "-CONFIG", m_strData}),
            "");
  // One parameter set per -RULES, in command-line order, so index 1 is r2.nwp's DLMaxWriteSize 16.
  ASSERT_EQ(m_sources.parameterSets.size(), 2u);
  EXPECT_EQ(m_sources.parameterSets[0].Parameters().Find("DLMaxWriteSize"), "64");
  EXPECT_EQ(m_sources.parameterSets[1].Parameters().Find("DLMaxWriteSize"), "16");
  EXPECT_EQ(m_sources.minidriverFiles, std::vector<std::string>{m_strData});
  // Each list keeps command-line order, and one file may appear in several lists.
  EXPECT_EQ(m_sources.firmwareFiles, (std::vector<std::string>{m_strData, strSecond}));
  EXPECT_EQ(m_sources.configFiles, (std::vector<std::string>{strSecond, m_strData}));
}

TEST_F(CommandLineTest, NwpOnlyInSondrelMode) {
  // With -SONDRELMODE the NWP file is read into one parameter set, and its name is kept in
  // strNwpFileName.
  EXPECT_EQ(Parse({"-SONDRELMODE", "-NWP", m_strNwp}), "");
  EXPECT_EQ(m_options.strNwpFileName, m_strNwp);
  ASSERT_EQ(m_sources.parameterSets.size(), 1u);
  EXPECT_EQ(m_sources.parameterSets[0].Parameters().Find("CustomX"), "1");
  // A preset that is not in the file is refused and no set is kept.
  const std::string strSpec = m_strNwp + "@B";
  // A preset named after '@' that is not in the file gives this error.
  EXPECT_EQ(Parse({"-SONDRELMODE", "-NWP", strSpec}),
            "In the NWP file " + m_strNwp + " could not find a specified set of download parameters \"B\"");
  // After the error, neither the set nor the file name is kept.
  EXPECT_TRUE(m_sources.parameterSets.empty());
  EXPECT_EQ(m_options.strNwpFileName, "");
}

TEST_F(CommandLineTest, LogFileNames) {
  EXPECT_EQ(Parse({"-LOGTOX", "first.log", "-LOGTO", "run.log"}), "");
  // The later log option replaces the earlier one, extended flag included.
  EXPECT_EQ(m_sources.logFileName, "run.log");
  EXPECT_FALSE(m_sources.bExtendedLog);
  EXPECT_FALSE(m_options.bOwnLogFile);
  EXPECT_EQ(Parse({"-LOGTOX", "run_TIMESTAMP.log"}), "");
  EXPECT_TRUE(m_options.bOwnLogFile);  // a time-stamped log never replaces an existing file
  EXPECT_TRUE(m_sources.bExtendedLog);
  // The marker is replaced while parsing, so the name kept already holds the time.
  EXPECT_EQ(m_sources.logFileName.find("TIMESTAMP"), std::string::npos);
  // The time itself is unknown, so only the length is checked, against a name whose stamp has
  // every field zero-padded.
  EXPECT_EQ(m_sources.logFileName.size(), std::string("run_2024-09-16_101530.log").size());
}

TEST(LogFileName, TimeStampMarker) {
  TimeStamp now;
  now.year = 2024;
  now.month = 9;
  now.day = 16;
  now.hour = 10;
  now.minute = 15;
  now.second = 3;
  now.millisecond = 999;
  // Only the first upper-case marker is replaced. Seconds are zero-padded and milliseconds
  // dropped, so second 3 with 999 ms gives 03 and is not rounded up.
  EXPECT_EQ(ExpandLogFileName("run_TIMESTAMP.log", now), "run_2024-09-16_101503.log");
  EXPECT_EQ(ExpandLogFileName("TIMESTAMP_TIMESTAMP", now), "2024-09-16_101503_TIMESTAMP");
  EXPECT_EQ(ExpandLogFileName("run_timestamp.log", now), "run_timestamp.log");
  EXPECT_EQ(ExpandLogFileName("", now), "");
}

TEST(LogFileName, NumberedNamesKeepTheExtension) {
  // "-N" goes before the last extension of the final path part; a dot in a folder name, or a
  // leading dot, starts no extension.
  const std::pair<std::string, std::string> cases[] = {
      {"run.log", "run-2.log"}, {"logs/run_2024-09-16_101503.log", "logs/run_2024-09-16_101503-2.log"},
      {"run", "run-2"},         {"logs.d/run", "logs.d/run-2"},  // a dot in a folder is no extension
      {".hidden", ".hidden-2"}, {"a.b.txt", "a.b-2.txt"},
  };
  for (const auto& [strName, strNumbered] : cases) {
    EXPECT_EQ(NumberedLogFileName(strName, 2), strNumbered) << strName;
  }
}

// A time-stamped log is always a new file: a name that is taken gets the next free number.
TEST(LogFileName, OwnLogFileIsNeverOneThatExists) {
  hex_test::CScratchDir scratch;
  ASSERT_TRUE(scratch.Valid());
  const std::string strName = scratch.Path("run_2024-09-16_101503.log");
  std::string strCreated;
  // With bOwnFile true the first call takes the name as it is and creates the file.
  ASSERT_EQ(CreateLogFile(strName, true, strCreated), "");
  EXPECT_EQ(strCreated, strName);
  scratch.Write("run_2024-09-16_101503-2.log", "earlier run");
  // The name now exists, and so does "-2", so the first free one is "-3".
  ASSERT_EQ(CreateLogFile(strName, true, strCreated), "");
  EXPECT_EQ(strCreated, scratch.Path("run_2024-09-16_101503-3.log"));
  // The earlier logs are untouched.
  EXPECT_EQ(std::filesystem::file_size(scratch.Path("run_2024-09-16_101503-2.log")), 11u);

  // A plain name is opened as it is, its content left for the log writer to replace.
  const std::string strPlain = scratch.Write("plain.log", "old");
  // With bOwnFile false the existing file is opened as it is and not truncated, so its 3 bytes
  // remain.
  ASSERT_EQ(CreateLogFile(strPlain, false, strCreated), "");
  EXPECT_EQ(strCreated, strPlain);
  EXPECT_EQ(std::filesystem::file_size(strPlain), 3u);

  // A file that cannot be made names its path and the system's reason.
  const std::string strMissing = scratch.Path("no/such/folder/run.log");
  // A marker value shows that a failed call leaves strCreated alone, in both modes.
  strCreated = "unchanged";
  for (bool bOwnFile : {false, true}) {
    EXPECT_EQ(CreateLogFile(strMissing, bOwnFile, strCreated),
              "Cannot create " + strMissing + ": No such file or directory");
    EXPECT_EQ(strCreated, "unchanged");
  }
}

TEST_F(CommandLineTest, DataOverrides) {
  // The address needs "0x" or "0X". Data is hex digits, where R or r stands for a random digit, so
  // "A5RR" is two bytes starting with A5. "0011r2" is three bytes whose last has low nibble 2.
  // 0xFFFFFFFF and exactly kMaxOverrideBytes bytes are allowed.
  EXPECT_EQ(Parse({"-OVERRIDEDLDATA", "0x200000", "A5RR", "-ERASE", "-OVERRIDEDLDATA", "0X10", "0011r2",
                   "-OVERRIDEDLDATA", "0xFFFFFFFF", std::string(2 * kMaxOverrideBytes, 'f')}),
            "");
  EXPECT_EQ(m_options.nErase, 1);  // the data argument was consumed, the next option still counts
  ASSERT_EQ(m_overrides.size(), 3u);
  EXPECT_EQ(m_overrides[0].loadAddress, 0x200000u);
  ASSERT_EQ(m_overrides[0].Size(), 2u);
  EXPECT_EQ(m_overrides[0].data[0], 0xA5);
  EXPECT_EQ(m_overrides[1].loadAddress, 0x10u);
  ASSERT_EQ(m_overrides[1].Size(), 3u);
  EXPECT_EQ(m_overrides[1].data[0], 0x00);
  EXPECT_EQ(m_overrides[1].data[1], 0x11);
  // Only the low nibble is fixed; the high nibble came from the random 'r'.
  EXPECT_EQ(m_overrides[1].data[2] & 0x0F, 0x02);
  EXPECT_EQ(m_overrides[2].Size(), kMaxOverrideBytes);
  EXPECT_TRUE(m_sources.overrideData.empty());  // the driver copies the raw list over
}

TEST(OverrideData, RandomDigitsAreDrawnAfresh) {
  // 64 random bytes that all came out equal would mean one draw was reused.
  MemoryBlock block;
  // 128 'R' digits give 64 bytes, each digit drawn on its own.
  ASSERT_EQ(BuildOverrideBlock("0x0", std::string(128, 'R'), block), "");
  ASSERT_EQ(block.Size(), 64u);
  bool bVaried = false;
  for (uint8_t nByte : block.data) {
    bVaried = bVaried || nByte != block.data[0];
  }
  EXPECT_TRUE(bVaried);
}

TEST_F(CommandLineTest, ParameterOverridesInstallDefaultsWithoutRuleFile) {
  // Names match in any case, and the first value given for a name is kept. The value is everything
  // after the first colon, so "Custom:a:b" gives "a:b". An empty override is skipped.
  EXPECT_EQ(Parse({"-SONDRELMODE", "-PARAMOVERRIDE", "DLMaxWriteSize:128", "-PARAMOVERRIDE", "dlmaxwritesize:64",
                   "-PARAMOVERRIDE", "Custom:a:b", "-PARAMOVERRIDE", ""}),
            "");
  EXPECT_EQ(m_options.parameterOverrides.Count(), 2u);
  EXPECT_EQ(m_options.parameterOverrides.Find("DLMaxWriteSize"), "128");  // the first of a name stays
  EXPECT_EQ(m_options.parameterOverrides.Find("Custom"), "a:b");
  // In -SONDRELMODE without an NWP, non-empty overrides install the 38-entry default set, and that
  // set is left as it is.
  ASSERT_EQ(m_sources.parameterSets.size(), 1u);
  EXPECT_EQ(m_sources.parameterSets[0].Parameters().Count(), 38u);
  EXPECT_EQ(m_sources.parameterSets[0].Parameters().Find("DLMaxWriteSize"), "240");  // the job applies overrides

  EXPECT_EQ(Parse({"-SONDRELMODE", "-NWP", m_strNwp, "-PARAMOVERRIDE", "DLMaxWriteSize:128"}), "");
  ASSERT_EQ(m_sources.parameterSets.size(), 1u);
  // With an NWP given, its set is used instead of the defaults, and the overrides are again not
  // applied here.
  EXPECT_EQ(m_sources.parameterSets[0].Parameters().Find("DLMaxWriteSize"), "64");

  EXPECT_EQ(Parse({"-SONDRELMODE", "-PARAMOVERRIDE", ""}), "");
  // Only an empty override was given, so no default set is installed.
  EXPECT_TRUE(m_sources.parameterSets.empty());
}

TEST(ParamDefaults, PlainSondrelDownload) {
  // The default set has no name and 38 entries; a few values are checked as spot checks.
  const CDownloadParameterSet defaults = MakeDefaultParameterSet();
  EXPECT_EQ(defaults.SetName(), "");
  EXPECT_EQ(defaults.Parameters().Count(), 38u);
  struct Entry {
    const char* pszName;
    const char* pszValue;
  };
  const Entry spotChecks[] = {
      {"ConfigFSOffset", "0"},
      {"DLReadWriteMode", "ARM HCI"},
      {"DLWriteVerifyMode", "Write and Verify"},
      {"DLMaxWriteSize", "240"},
      {"DLSectorEraseMode", "Chip erase"},
      {"DLConfigTargeting", "Flash absolute"},
      {"DLConfigDFUKey", "3172645098"},
      {"DLConfigBD_ADDRBase", "51736A1*****"},
      {"DLConfigFixedBD_ADDRFlag", "Can change"},
      {"ConfigDS2Location", "270336"},
  };
  for (const Entry& entry : spotChecks) {
    EXPECT_EQ(defaults.Parameters().Find(entry.pszName), entry.pszValue) << entry.pszName;
  }
}

}  // namespace

namespace {

// The database address may carry a password: it must stay out of the connection text, which
// error lines print. POOL (any case) asks for the pool; a later literal address replaces it.
TEST_F(CommandLineTest, StationDatabaseAndPoolAddressAreOptionsOfTheirOwn) {
  // STATIONDB is kept in its own field, so it never reaches the connection text printed with
  // errors. "Pool" in any case sets bBdAddrFromPool and leaves the override empty.
  ASSERT_EQ(Parse({"-SONDRELMODE", "-PORT", "COM3", "-STATIONDB", "postgresql://u:pw@h/db", "-BDADDR", "Pool"}), "");
  EXPECT_EQ(m_options.strStationDb, "postgresql://u:pw@h/db");
  EXPECT_TRUE(m_options.bBdAddrFromPool);
  EXPECT_EQ(m_options.strBdAddrOverride, "");
  EXPECT_EQ(m_options.strConnectionParameters.find("pw"), std::string::npos) << m_options.strConnectionParameters;

  // A later literal address turns the pool off and is kept as given.
  ASSERT_EQ(Parse({"-SONDRELMODE", "-BDADDR", "POOL", "-BDADDR", "0123456789AB"}), "");
  EXPECT_FALSE(m_options.bBdAddrFromPool);
  EXPECT_EQ(m_options.strBdAddrOverride, "0123456789AB");

  // The pool form, like a literal address, is refused without -SONDRELMODE.
  EXPECT_EQ(Parse({"-BDADDR", "POOL"}), "BDADDR override option can only be used in SONDRELMODE");
}

}  // namespace

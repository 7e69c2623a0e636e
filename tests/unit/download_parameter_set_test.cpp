/*
 * Tests for CDownloadParameterSet. They cover loading an NWP file whose path may carry an "@name"
 * suffix that picks a preset, turning its lines into name/value parameters, and SetParameter's
 * checks. The fixture gives each test its own temporary directory and writes the file content in
 * binary mode. Load returns the loader's error text together with Parameters().ToText(). The
 * expected texts show that names come out upper-cased and trimmed, one "NAME=value" line per
 * parameter, in sorted order.
 */
#include "ferrowind/job/download_parameter_set.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Middle part of every not-found error: "In the NWP file <path>" comes first, then this text, then
// the requested preset name in quotes when one was given.
const char kNotFound[] = " could not find a specified set of download parameters";

class DownloadParameterSetTest : public testing::Test {
 protected:
  void SetUp() override {
    // The random seed and the test name make the directory unique to each test, so files left by
    // one test can never be read by another.
    m_dir = std::filesystem::path(testing::TempDir()) /
            ("download_parameter_set_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
             testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(m_dir);
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }

  // Writes the bytes as they are (binary), so CR, NUL and long lines reach the reader unchanged.
  std::string WriteFile(const std::string& strContent, const std::string& strName = "rules.nwp") {
    const std::filesystem::path path = m_dir / strName;
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before its path is handed to the loader.
    std::ofstream(path, std::ios::binary) << strContent;
    return path.string();
  }

  // Loads strContent (plus strPresetSuffix after the path) and gives the result and ToText().
  std::pair<std::string, std::string> Load(const std::string& strContent, const std::string& strPresetSuffix = "") {
    CDownloadParameterSet set;
    // The loader takes the path and the preset choice as one string, so the suffix is appended
    // straight onto the path.
    const std::string strError = set.LoadFromDownloadParametersFile(WriteFile(strContent) + strPresetSuffix);
    return {strError, set.Parameters().ToText()};
  }

  std::filesystem::path m_dir;
};

// Two presets share DLMaxWriteSize but differ in their other names. This shows that a preset's
// parameters end at the next DevicePreset line and that nothing carries over from A into B.
const char kTwoPresets[] =
    "DevicePreset = \"A\"\n"
    "DLMaxWriteSize = 240\n"
    "Shared = from A\n"
    "DevicePreset = \"B\"\n"
    "DLMaxWriteSize = 32\n"
    "OnlyInB = yes\n";

TEST_F(DownloadParameterSetTest, PresetSelection) {
  const std::string strPath = WriteFile(kTwoPresets);
  struct Case {
    std::string suffix;
    std::string error;
    std::string parameters;
  };
  // No suffix selects the first preset. Quotes around the name are optional, and even an unmatched
  // leading quote is accepted. Names are matched with their case. A bare "@" asks for an empty
  // name and fails, with "" in the message.
  const Case cases[] = {
      {"", "", "DLMAXWRITESIZE=240\nSHARED=from A\n"},  // the first preset only
      {"@A", "", "DLMAXWRITESIZE=240\nSHARED=from A\n"},
      {"@B", "", "DLMAXWRITESIZE=32\nONLYINB=yes\n"},
      {"@\"B\"", "", "DLMAXWRITESIZE=32\nONLYINB=yes\n"},
      {"@\"B", "", "DLMAXWRITESIZE=32\nONLYINB=yes\n"},
      {"@C", "In the NWP file " + strPath + kNotFound + " \"C\"", ""},
      {"@b", "In the NWP file " + strPath + kNotFound + " \"b\"", ""},  // preset names keep their case
      {"@", "In the NWP file " + strPath + kNotFound + " \"\"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.suffix);
    CDownloadParameterSet set;
    EXPECT_EQ(set.LoadFromDownloadParametersFile(strPath + c.suffix), c.error);
    EXPECT_EQ(set.Parameters().ToText(), c.parameters);
    // Loading a preset does not give the set a name; SetName stays empty whichever preset was
    // chosen.
    EXPECT_EQ(set.SetName(), "");
  }
}

TEST_F(DownloadParameterSetTest, FilesWithoutPresets) {
  struct Case {
    const char* content;
    const char* suffix;
    const char* messageEnd;
  };
  // A file counts as having no presets unless its first line is the marker, written exactly, with
  // its case, starting in column 0; a marker further down does not help. For a zero-byte file the
  // message adds the quoted name only when one was requested.
  const Case cases[] = {
      {"DLMaxWriteSize = 240\nDevicePreset = \"A\"\nX = 1\n", "", ""},  // first line is a parameter
      {"", "", ""},                                                     // zero-byte file
      {"", "@A", " \"A\""},
      {" DevicePreset = \"A\"\nX = 1\n", "", ""},  // the marker must open the line
      {"devicepreset = \"A\"\nX = 1\n", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    const auto [strError, strParameters] = Load(c.content, c.suffix);
    EXPECT_EQ(strError, "In the NWP file " + (m_dir / "rules.nwp").string() + kNotFound + c.messageEnd);
    EXPECT_EQ(strParameters, "");
  }
}

TEST_F(DownloadParameterSetTest, UnopenablePaths) {
  CDownloadParameterSet set;
  const std::string strMissing = (m_dir / "missing.nwp").string();
  // Every open failure names the path with any "@" suffix removed. A directory fails to open as
  // well, and "@A" alone leaves an empty path.
  EXPECT_EQ(set.LoadFromDownloadParametersFile(strMissing), "Failed to open file " + strMissing);
  EXPECT_EQ(set.LoadFromDownloadParametersFile(strMissing + "@A"), "Failed to open file " + strMissing);
  EXPECT_EQ(set.LoadFromDownloadParametersFile(m_dir.string()), "Failed to open file " + m_dir.string());
  EXPECT_EQ(set.LoadFromDownloadParametersFile("@A"), "Failed to open file ");
}

TEST_F(DownloadParameterSetTest, ParameterLines) {
  // The expected text shows each rule. Lines split at the first '='. Names and values are trimmed
  // and the name is upper-cased. Quotes are stripped only when both ends have one. Lines with no
  // '=', an empty name or an empty value (even after quotes are stripped) are dropped. A later
  // duplicate name, compared without case, is ignored.
  const auto [strError, strParameters] = Load(
      "DevicePreset = \"A\"\r\n"
      "Erase = \"Chip erase\"\r\n"  // CR LF lines, quotes removed
      "Left = \"open\n"             // a quote at one end only stays
      "Right = open\"\n"
      "Lone = \"\n"
      "Inner = a = b\n"
      "no equals sign here\n"
      "Empty = \n"
      "EmptyQuoted = \"\"\n"
      " = nameless\n"
      "# Comment = is a parameter like any other\n"
      "left = second value is ignored\n"
      "  Spaced Name\t=\t 7 \n"
      "Last = no newline");
  EXPECT_EQ(strError, "");
  EXPECT_EQ(strParameters,
            "# COMMENT=is a parameter like any other\n"
            "ERASE=Chip erase\n"
            "INNER=a = b\n"
            "LAST=no newline\n"
            "LEFT=\"open\n"
            "LONE=\"\n"
            "RIGHT=open\"\n"
            "SPACED NAME=7\n");
}

TEST_F(DownloadParameterSetTest, LongLinesAreReadWhole) {
  // Lines far past any fixed read buffer, in LF and CR LF files, keep their whole value and do not
  // spill into lines of their own.
  const std::string strPreset = "DevicePreset = \"A\"" + std::string(300, ' ');
  // If the reader cut this line at a buffer boundary, the tail would look like a new "K=1"
  // parameter and a new preset marker. The expected text proves it stays inside X's value. The 300
  // trailing spaces also show that the marker line is still recognised.
  const std::string strLong = std::string(5000, 'a') + "K=1DevicePreset = \"B\"";
  for (const char* pszNewline : {"\n", "\r\n"}) {
    const std::string strNewline = pszNewline;
    const auto [strError, strParameters] =
        Load(strPreset + strNewline + "X=" + strLong + strNewline + "Z=end" + strNewline);
    EXPECT_EQ(strError, "");
    EXPECT_EQ(strParameters, "X=" + strLong + "\nZ=end\n");
  }
}

TEST_F(DownloadParameterSetTest, BinaryGarbageIsReadSafely) {
  // A NUL ends the text of its line; the following lines are read normally.
  std::string strContent = "DevicePreset = \"A\"\nA=1";
  // The line reads "A=1", then NUL, then "=junk"; only "1" must survive as A's value. The 256-byte
  // run that follows contains every byte value, including CR and LF.
  strContent += std::string(1, '\0') + "=junk\nB=2\n";
  for (int c = 0; c < 256; ++c) {
    strContent += static_cast<char>(c);
  }
  strContent += "\nC=3\n";
  CDownloadParameterSet set;
  EXPECT_EQ(set.LoadFromDownloadParametersFile(WriteFile(strContent)), "");
  EXPECT_EQ(set.Parameters().Find("A"), "1");
  EXPECT_EQ(set.Parameters().Find("B"), "2");
  EXPECT_EQ(set.Parameters().Find("C"), "3");
  // No NUL byte may reach the stored names or values.
  EXPECT_EQ(set.Parameters().ToText().find('\0'), std::string::npos);
}

TEST(DownloadParameterSet, SetParameter) {
  struct Case {
    const char* name;
    const char* value;
    bool replace;
    std::string error;
    const char* storedValue;  // value of DLMaxWriteSize afterwards
  };
  // Null or empty names and values are rejected before anything changes. A name that trims to
  // nothing gets its own message. An existing name is found without regard to case, and it is
  // overwritten only when replace is true. Replace on a new name just adds it.
  const Case cases[] = {
      {nullptr, "1", false, "NULL or empty parameter name", "240"},
      {"", "1", false, "NULL or empty parameter name", "240"},
      {"X", nullptr, false, "NULL or empty parameter value", "240"},
      {"X", "", false, "NULL or empty parameter value", "240"},
      {" ", "1", false, "Empty name supplied!", "240"},
      {"dlmaxwritesize", "64", false, "Parameter dlmaxwritesize already exists", "240"},
      {"dlmaxwritesize", "64", true, "", "64"},
      {"Other", "64", false, "", "240"},
      {"Other", "64", true, "", "240"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    CDownloadParameterSet set;
    // Each case starts from DLMaxWriteSize=240, so the stored value afterwards shows whether that
    // case changed it.
    ASSERT_EQ(set.SetParameter("DLMaxWriteSize", "240", false), "");
    EXPECT_EQ(set.SetParameter(c.name, c.value, c.replace), c.error);
    EXPECT_EQ(set.Parameters().Find("DLMAXWRITESIZE"), c.storedValue);
  }
  CDownloadParameterSet named("Defaults");
  EXPECT_EQ(named.SetName(), "Defaults");
  // The std::string overload rejects an empty value with the same message as the pointer form.
  EXPECT_EQ(named.SetParameter(std::string("A"), std::string(), false), "NULL or empty parameter value");
}

}  // namespace

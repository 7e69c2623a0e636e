/*
 * Checks that a RunRecord becomes a single JSON line and comes back without loss, and that
 * RunRecordFromJson refuses malformed input. An empty returned string means success, and any other
 * text is the refusal. OddRecord fills every field with awkward values, and the tests encode,
 * decode and compare them.
 */
#include "station/run_record_json.h"

#include <gtest/gtest.h>

namespace {

RunRecord OddRecord() {
  RunRecord record;
  record.strRunId = "0123abcd";
  record.strTime = "2025-01-01T00:00:00.000000Z";
  // Every byte value, so nothing a run carries is lost or breaks the line.
  for (int c = 0; c < 256; ++c) record.strCommand += static_cast<char>(c);
  record.strErrorText = "line one\nline \"two\"\\";
  record.nExitCode = -9999;
  // The value is 2^53 + 1, so reading it through a double would yield 2^53 instead.
  record.nBytesWritten = 9007199254740993LL;  // beyond a double's exact range
  // The second input has an empty path and an empty second string, to check that empty members
  // survive the round trip.
  record.arInputs = {{"dir/f\xC3\xA9.hex", std::string(64, 'c')}, {"", ""}};
  record.strAddress = "0123456789AB";
  record.strAddressOutcome = "spoiled";
  return record;
}

TEST(RunRecordJsonTest, EveryFieldAndByteRoundTripsOnOneLine) {
  const RunRecord record = OddRecord();
  const std::string strLine = RunRecordToJson(record);
  EXPECT_EQ(strLine.find('\n'), std::string::npos);
  RunRecord back;
  ASSERT_EQ(RunRecordFromJson(strLine, back), "");
  EXPECT_EQ(back.strCommand, record.strCommand);
  EXPECT_EQ(back.strErrorText, record.strErrorText);
  EXPECT_EQ(back.nExitCode, record.nExitCode);
  EXPECT_EQ(back.nBytesWritten, record.nBytesWritten);
  ASSERT_EQ(back.arInputs.size(), 2u);
  EXPECT_EQ(back.arInputs[0].strPath, record.arInputs[0].strPath);
  EXPECT_EQ(back.strAddress, record.strAddress);
  EXPECT_EQ(back.strAddressOutcome, record.strAddressOutcome);
  // Re-encoding the decoded record must give the same line byte for byte, which also covers the
  // fields not compared one by one above.
  EXPECT_EQ(RunRecordToJson(back), strLine);
}

// A spool line cut short (a crash, a full disk) is refused at every length, never misread.
TEST(RunRecordJsonTest, EveryTruncationIsRefused) {
  const std::string strLine = RunRecordToJson(OddRecord());
  // n runs from 0 to size minus 1, so every proper prefix, including the empty string, must
  // produce an error.
  for (size_t n = 0; n < strLine.size(); ++n) {
    RunRecord back;
    EXPECT_NE(RunRecordFromJson(strLine.substr(0, n), back), "") << "cut at " << n;
  }
}

TEST(RunRecordJsonTest, UnknownNamesAreSkippedAndBadValuesRefused) {
  RunRecord back;
  // An unknown name whose value nests an object and an array is skipped, and the known field after
  // it still applies.
  EXPECT_EQ(RunRecordFromJson(R"({"run_id":"r","later":{"a":[1,"x"]},"exit_code":-2})", back), "");
  EXPECT_EQ(back.nExitCode, -2);
  const char* arBad[] = {
      R"({"exit_code":"text","run_id":"r"})", R"({"run_id":"r","exit_code":99999999999999999999})",
      R"({"run_id":"r","error":"\u0100"})",   R"({"exit_code":1})",
      R"({"run_id":"r"} trailing)",           R"({"run_id":"r","inputs":[{"path":1}]})",
  };
  for (const char* pszLine : arBad) EXPECT_NE(RunRecordFromJson(pszLine, back), "") << pszLine;
}

}  // namespace

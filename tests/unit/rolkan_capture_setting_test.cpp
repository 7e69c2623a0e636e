// Rolkan names its capture file in an environment variable; it reaches the connection text as one
// BTSNOOP line, and only a value that cannot break the text does.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "rolkan/hci_exchange.h"

namespace {

TEST(RolkanCaptureSettingTest, TheVariableBecomesOneConnectionLine) {
  struct Case {
    const char* pszValue;  // null: unset
    std::string strLine;
  };
  const Case arCases[] = {
      {nullptr, ""},
      {"", ""},
      {"/tmp/run.btsnoop", " BTSNOOP=/tmp/run.btsnoop\n"},
      {"name with blanks.log", " BTSNOOP=name with blanks.log\n"},
      // A line feed would end the setting and smuggle in another (a PORT, say).
      {"a.log\n PORT=/dev/other", ""},
      {"a.log\r", ""},
  };
  for (const Case& c : arCases) {
    SCOPED_TRACE(c.pszValue != nullptr ? c.pszValue : "(unset)");
    if (c.pszValue != nullptr) {
      setenv(kCaptureVariable, c.pszValue, 1);
    } else {
      unsetenv(kCaptureVariable);
    }
    EXPECT_EQ(CaptureParameterLine(), c.strLine);
  }
  unsetenv(kCaptureVariable);
}

}  // namespace

#include "platform/serial_port.h"

#include <gtest/gtest.h>
#include <termios.h>

#include "platform/posix/serial_termios.h"

namespace {

TEST(SerialPortPathTest, MapsPortNames) {
  struct Case {
    const char* pszName;
    const char* pszPath;
  };
  for (const Case& c : {Case{"COM1", "/dev/ttyS0"}, Case{"com12", "/dev/ttyS11"},
                        Case{"\\\\.\\COM3", "/dev/ttyS2"}, Case{"/dev/pts/7", "/dev/pts/7"},
                        Case{"ttyUSB0", "/dev/ttyUSB0"}, Case{"COM0", "/dev/COM0"},
                        Case{"COMX", "/dev/COMX"}, Case{"", ""}, Case{"\\\\.\\", ""}}) {
    EXPECT_EQ(SerialPortPath(c.pszName), c.pszPath) << c.pszName;
  }
}

// What a pseudo-terminal cannot show (it forces CS8 and drops PARENB) is checked on the mapping.
TEST(MapLineSettingsTest, DataBitsAndParityFlags) {
  struct Case {
    uint32_t nByteSize;
    uint32_t nParity;
    tcflag_t expected;  // within CSIZE | PARENB | PARODD | CMSPAR
  };
  for (const Case& c : {Case{8, 0, CS8}, Case{7, 1, CS7 | PARENB | PARODD}, Case{6, 2, CS6 | PARENB},
                        Case{5, 3, CS5 | PARENB | PARODD | CMSPAR}, Case{8, 4, CS8 | PARENB | CMSPAR}}) {
    SerialLineSettings settings;
    settings.nByteSize = c.nByteSize;
    settings.nParity = c.nParity;
    termios t{};
    t.c_cflag = PARENB | PARODD | CMSPAR | CS5 | CSTOPB;  // stale bits must go
    bool bCustom = true;
    ASSERT_TRUE(MapLineSettings(settings, t, bCustom));
    EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | PARODD | CMSPAR), c.expected) << c.nByteSize << c.nParity;
    EXPECT_EQ(t.c_cflag & CSTOPB, 0u);
    EXPECT_FALSE(bCustom);
  }
}

TEST(MapLineSettingsTest, RateWithoutConstantIsCustomAndInvalidValuesLeaveSettingsAlone) {
  SerialLineSettings settings;
  settings.nBaudRate = 123456;
  termios t{};
  bool bCustom = false;
  ASSERT_TRUE(MapLineSettings(settings, t, bCustom));
  EXPECT_TRUE(bCustom);

  settings.nBaudRate = 115200;
  settings.nStopBits = 3;
  termios before{};
  before.c_cflag = CS7;
  termios after = before;
  EXPECT_FALSE(MapLineSettings(settings, after, bCustom));
  EXPECT_EQ(after.c_cflag, before.c_cflag);
}

}  // namespace

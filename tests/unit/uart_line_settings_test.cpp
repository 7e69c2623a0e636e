#include "transport/uart_line_settings.h"

#include <gtest/gtest.h>

#include <string>

namespace {

SerialLineSettings From(const std::string& strLines) {
  CCommunicationParameters parameters;
  EXPECT_EQ(parameters.SetParameters(" PORT=COM1\n" + strLines), "");
  return LineSettingsFrom(parameters);
}

TEST(UartLineSettings, DefaultsAreThoseOfAPlainHciLine) {
  const SerialLineSettings s = From("");
  EXPECT_EQ(s.nBaudRate, 115200u);
  EXPECT_EQ(s.nByteSize, 8u);
  EXPECT_EQ(s.nParity, 0u);
  EXPECT_EQ(s.nStopBits, 0u);
  EXPECT_EQ(s.nDtrControl, 1u);
  EXPECT_EQ(s.nRtsControl, 1u);
  EXPECT_TRUE(s.bCtsFlow);
  EXPECT_TRUE(s.bHardwareFlow);
  EXPECT_FALSE(s.bDsrFlow);
  EXPECT_FALSE(s.bDsrSensitivity);
  EXPECT_FALSE(s.bXonXoffOutput);
  EXPECT_FALSE(s.bXonXoffInput);
  EXPECT_FALSE(s.bTxContinueOnXoff);
  EXPECT_EQ(s.nXonChar, 0x11);
  EXPECT_EQ(s.nXoffChar, 0x13);
  EXPECT_EQ(s.nXonLimit, 0u);
  EXPECT_EQ(s.nXoffLimit, 0u);
  EXPECT_EQ(s.nInputQueueSize, 12288u);
  EXPECT_EQ(s.nOutputQueueSize, 4096u);
}

TEST(UartLineSettings, EverySettingReachesItsField) {
  const SerialLineSettings s =
      From(" BAUDRATE=3000000\n BYTESIZE=7\n PARITY=2\n STOPBITS=2\n DTR=2\n RTS=3\n CTS=0\n DSR=1\n"
           " DSRSENSITIVITY=1\n FLOWOUTX=1\n FLOWINX=1\n FLOWTXCONTINUEXOFF=1\n XONCHAR=0x21\n XOFFCHAR=0x23\n"
           " XONLIM=2048\n XOFFLIM=512\n READBUFSIZE=65536\n WRITEBUFSIZE=8192\n");
  EXPECT_EQ(s.nBaudRate, 3000000u);
  EXPECT_EQ(s.nByteSize, 7u);
  EXPECT_EQ(s.nParity, 2u);
  EXPECT_EQ(s.nStopBits, 2u);
  EXPECT_EQ(s.nDtrControl, 2u);
  EXPECT_EQ(s.nRtsControl, 3u);
  EXPECT_FALSE(s.bCtsFlow);
  EXPECT_FALSE(s.bHardwareFlow);
  EXPECT_TRUE(s.bDsrFlow);
  EXPECT_TRUE(s.bDsrSensitivity);
  EXPECT_TRUE(s.bXonXoffOutput);
  EXPECT_TRUE(s.bXonXoffInput);
  EXPECT_TRUE(s.bTxContinueOnXoff);
  EXPECT_EQ(s.nXonChar, 0x21);
  EXPECT_EQ(s.nXoffChar, 0x23);
  EXPECT_EQ(s.nXonLimit, 2048u);
  EXPECT_EQ(s.nXoffLimit, 512u);
  EXPECT_EQ(s.nInputQueueSize, 65536u);
  EXPECT_EQ(s.nOutputQueueSize, 8192u);
}

// Values a driver field cannot hold are brought into range rather than wrapped into another
// meaning.
TEST(UartLineSettings, OutOfRangeValuesAreBounded) {
  struct Case {
    const char* pszLines;
    uint32_t nRtsControl;
    bool bHardwareFlow;
    uint16_t nXonLimit;
    uint16_t nXoffLimit;
    uint32_t nInputQueueSize;
    uint32_t nBaudRate;
  };
  for (const Case& c : {
           // RTS handshake alone still means a hardware handshake on a terminal.
           Case{" CTS=0\n RTS=2\n", 2, true, 0, 0, 12288, 115200},
           // Only the two low bits of RTS count.
           Case{" CTS=0\n RTS=5\n", 1, false, 0, 0, 12288, 115200},
           Case{" XONLIM=70000\n XOFFLIM=-1\n", 1, true, 0xFFFF, 0, 12288, 115200},
           Case{" READBUFSIZE=0\n", 1, true, 0, 0, 12288, 115200},
           Case{" READBUFSIZE=-5\n BAUDRATE=-9600\n", 1, true, 0, 0, 12288, 0},
       }) {
    SCOPED_TRACE(c.pszLines);
    const SerialLineSettings s = From(c.pszLines);
    EXPECT_EQ(s.nRtsControl, c.nRtsControl);
    EXPECT_EQ(s.bHardwareFlow, c.bHardwareFlow);
    EXPECT_EQ(s.nXonLimit, c.nXonLimit);
    EXPECT_EQ(s.nXoffLimit, c.nXoffLimit);
    EXPECT_EQ(s.nInputQueueSize, c.nInputQueueSize);
    EXPECT_EQ(s.nBaudRate, c.nBaudRate);
  }
}

}  // namespace

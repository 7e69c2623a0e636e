#include "transport/uart_line_settings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

SerialLineSettings From(const std::string& strLines) {
  CCommunicationParameters parameters;
  EXPECT_EQ(parameters.SetParameters(" PORT=COM1\n" + strLines), "");
  return LineSettingsFrom(parameters);
}

// Every field in one line, so that a case shows the whole result at a glance.
std::string Text(const SerialLineSettings& s) {
  char szText[256];
  std::snprintf(szText, sizeof szText,
                "%u %u%u%u dtr%u rts%u cts%d hw%d dsr%d sens%d outx%d inx%d cont%d %02X/%02X lim%u/%u q%u/%u",
                s.nBaudRate, s.nByteSize, s.nParity, s.nStopBits, s.nDtrControl, s.nRtsControl, s.bCtsFlow,
                s.UsesHardwareHandshake(), s.bDsrFlow, s.bDsrSensitivity, s.bXonXoffOutput, s.bXonXoffInput,
                s.bTxContinueOnXoff, s.nXonChar, s.nXoffChar, s.nXonLimit, s.nXoffLimit, s.nInputQueueSize,
                s.nOutputQueueSize);
  return szText;
}

TEST(UartLineSettings, EverySettingReachesItsFieldWithinTheFieldsRange) {
  struct Case {
    const char* pszLines;
    const char* pszExpected;
  };
  for (const Case& c : {
           // The defaults: a plain HCI line with RTS/CTS handshake.
           Case{"", "115200 800 dtr1 rts1 cts1 hw1 dsr0 sens0 outx0 inx0 cont0 11/13 lim0/0 q12288/4096"},
           Case{" BAUDRATE=3000000\n BYTESIZE=7\n PARITY=2\n STOPBITS=2\n DTR=2\n RTS=3\n CTS=0\n DSR=1\n"
                " DSRSENSITIVITY=1\n FLOWOUTX=1\n FLOWINX=1\n FLOWTXCONTINUEXOFF=1\n XONCHAR=0x21\n"
                " XOFFCHAR=0x23\n XONLIM=2048\n XOFFLIM=512\n READBUFSIZE=65536\n WRITEBUFSIZE=8192\n",
                "3000000 722 dtr2 rts3 cts0 hw0 dsr1 sens1 outx1 inx1 cont1 21/23 lim2048/512 q65536/8192"},
           // RTS handshake alone still means the hardware handshake of a terminal.
           Case{" CTS=0\n RTS=2\n",
                "115200 800 dtr1 rts2 cts0 hw1 dsr0 sens0 outx0 inx0 cont0 11/13 lim0/0 q12288/4096"},
           // Only the two low bits of DTR and RTS count.
           Case{" DTR=4\n RTS=5\n",
                "115200 800 dtr0 rts1 cts1 hw1 dsr0 sens0 outx0 inx0 cont0 11/13 lim0/0 q12288/4096"},
           // Limits a 16-bit field cannot hold end at its nearest end, not wrapped into another value.
           Case{" XONLIM=70000\n XOFFLIM=-1\n",
                "115200 800 dtr1 rts1 cts1 hw1 dsr0 sens0 outx0 inx0 cont0 11/13 lim65535/0 q12288/4096"},
           // Queue sizes that ask for nothing keep the defaults; a rate below 1 is 0, which the port refuses.
           Case{" READBUFSIZE=0\n WRITEBUFSIZE=-5\n BAUDRATE=-9600\n",
                "0 800 dtr1 rts1 cts1 hw1 dsr0 sens0 outx0 inx0 cont0 11/13 lim0/0 q12288/4096"},
       }) {
    SCOPED_TRACE(c.pszLines);
    EXPECT_EQ(Text(From(c.pszLines)), c.pszExpected);
  }
}

}  // namespace

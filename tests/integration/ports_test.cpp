// A port that will not open: both programs say why on a line of its own before their fixed
// error text, which stays as it was (ferrowind's last lines on standard error, rolkan's line
// on standard output).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "../unit/pty_pair.h"
#include "ferrowind_run.h"
#include "platform/serial_port.h"

namespace {

using namespace ferrowind_test;

constexpr int kShellTransportError = 254;  // ferrowind's -2 as a shell sees it

// The name the kernel shows for this process (at most 15 characters).
std::string ProcessName() {
  std::ifstream comm("/proc/self/comm");
  std::string strName;
  std::getline(comm, strName);
  return strName;
}

struct PortCase {
  const char* pszName;
  std::string strPort;
  std::string strCause;      // the whole cause line
  std::string strFixedText;  // the connector's fixed text that ferrowind prints last
};

void ExpectBothProgramsShowTheCause(const PortCase& c) {
  SCOPED_TRACE(c.pszName);
  const ProcessResult loader =
      RunProcess({kFerrowind, "-SONDRELMODE", "-PORT", c.strPort, "-FIRMWARE", Example("firmware.hex")});
  EXPECT_EQ(loader.nExitCode, kShellTransportError);
  EXPECT_EQ(loader.strErr, c.strCause + "\nError creating a transport connection ( PORT=" + c.strPort + "\n)   " +
                               c.strFixedText + "\n");

  const ProcessResult tester = RunProcess({kRolkan, "reset", c.strPort});
  EXPECT_EQ(tester.nExitCode, 0);
  EXPECT_EQ(tester.strOut, "Open " + c.strPort + " port Failed\n");
  EXPECT_EQ(tester.strErr, c.strCause + "\n");
}

TEST(PortOpenCauseTest, MissingDeviceAndNonSerialFile) {
  const std::string strNoDevice =
      ": no such device; `ferrowind -LISTPORTS` or `rolkan list_ports` lists the serial ports there are";
  const PortCase arCases[] = {
      {"a missing path", "/dev/ttyNOSUCH9", "Cannot open /dev/ttyNOSUCH9" + strNoDevice,
       "Failed to open the specified port!"},
      {"a name looked up under /dev", "ttyNOSUCH9", "Cannot open /dev/ttyNOSUCH9" + strNoDevice,
       "Failed to open the specified port!"},
      {"COMn maps to ttyS(n-1)", "COM4000", "Cannot open /dev/ttyS3999" + strNoDevice,
       "Failed to open the specified port!"},
      {"a file that is no serial port", "/dev/null",
       "/dev/null is not a serial port (it has no terminal line settings)",
       "Failed to determine original DCB settings!"},
  };
  for (const PortCase& c : arCases) ExpectBothProgramsShowTheCause(c);
}

TEST(PortOpenCauseTest, APortHeldByAnotherProgramNamesIt) {
  PtyPair pty;
  ASSERT_TRUE(pty.Ok());
  CSerialPort holder;  // this test process plays the other program
  ASSERT_TRUE(holder.Open(pty.SlavePath()));
  const std::string strCause = "Cannot open " + pty.SlavePath() +
                               ": the port is busy, held by another program: process " + std::to_string(getpid()) +
                               " (" + ProcessName() + ")";
  ExpectBothProgramsShowTheCause({"held", pty.SlavePath(), strCause, "Failed to open the specified port!"});
}

TEST(PortOpenCauseTest, AUsbControllerNumberBeyondThoseThereAreSaysHowManyThereAre) {
  const std::string strListing = RunProcess({kFerrowind, "-LISTPORTS"}).strOut;
  size_t nControllers = 0;
  for (size_t nAt = strListing.find("\tusb-bluetooth\t"); nAt != std::string::npos;
       nAt = strListing.find("\tusb-bluetooth\t", nAt + 1)) {
    ++nControllers;
  }
  const std::string strPort = "USB" + std::to_string(nControllers + 5);
  ExpectBothProgramsShowTheCause({"no such controller", strPort,
                                  "Cannot open " + strPort + ": no USB Bluetooth controller number " +
                                      std::to_string(nControllers + 5) + " (" + std::to_string(nControllers) +
                                      " found; `ferrowind -LISTPORTS` lists them)",
                                  "Failed to open the specified port!"});
}

// Both programs print the same listing, one line of eight tab-separated columns per port, and
// take it as success (ferrowind 0, rolkan 1).
TEST(ListPortsCommandTest, BothProgramsListTheSamePorts) {
  const ProcessResult loader = RunProcess({kFerrowind, "-listports"});
  EXPECT_EQ(loader.nExitCode, 0);
  EXPECT_EQ(loader.strErr, "");
  const ProcessResult tester = RunProcess({kRolkan, "LIST_PORTS"});
  EXPECT_EQ(tester.nExitCode, 1);
  EXPECT_EQ(tester.strOut, loader.strOut);
  std::istringstream lines(loader.strOut);
  for (std::string strLine; std::getline(lines, strLine);) {
    EXPECT_EQ(std::count(strLine.begin(), strLine.end(), '\t'), 7) << strLine;
  }
  // Anything after it is a mistake, not a listing.
  EXPECT_EQ(RunProcess({kRolkan, "list_ports", "COM3"}).strOut, "Usage: rolkan list_ports\n");
  EXPECT_EQ(RunProcess({kFerrowind, "-LISTPORTS", "-PORT", "COM3"}).nExitCode, 255);
}

}  // namespace

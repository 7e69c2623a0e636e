// The real ferrowind asked for a USB controller that is not there: it must fail cleanly with the
// transport error and its exit code, whatever the machine's USB (none at all in a container).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ferrowind_run.h"
#include "platform/usb_device.h"

namespace {

using namespace ferrowind_test;

// Exit code -2 as the shell sees it.
constexpr int kShellTransportError = 254;

struct MissingControllerCase {
  const char* pszPort;
  bool bNeedsNoControllerAttached;  // USB0 exists on a machine with a controller
};

TEST(FerrowindUsbTest, MissingControllerIsATransportError) {
  const MissingControllerCase arCases[] = {{"USB0", true}, {"usb999", false}, {"USB", false}};
  const bool bControllerAttached = OpenUsbController(0) != nullptr;
  for (const MissingControllerCase& c : arCases) {
    SCOPED_TRACE(c.pszPort);
    if (c.bNeedsNoControllerAttached && bControllerAttached) {
      continue;  // this machine has a controller: USB0 would connect
    }
    CTempFolder folder;
    const ProcessResult result = RunProcess({kFerrowind, "-SONDRELMODE", "-PORT", c.pszPort, "-BAUDRATE", "115200",
                                             "-FIRMWARE", folder.Write("firmware.hex", ":00000001FF\n")},
                                            folder.Path().string());
    EXPECT_FALSE(result.bTimedOut);
    EXPECT_EQ(result.nExitCode, kShellTransportError);
    // A cause line first, then the fixed error.
    const std::string strFixed = std::string("Error creating a transport connection ( PORT=") + c.pszPort +
                                 "\n BAUDRATE=115200\n)   Failed to open the specified port!\n";
    EXPECT_EQ(result.strErr.rfind("Cannot open USB", 0), 0u) << result.strErr;
    EXPECT_EQ(result.strErr.substr(result.strErr.find('\n') + 1), strFixed);
    EXPECT_EQ(result.strOut, "");
  }
}

}  // namespace

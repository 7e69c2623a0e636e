// The shared HCI status names and refusal sentence.
#include "formats/hci_status.h"

#include <gtest/gtest.h>

namespace {

TEST(HciStatus, NamesKnownStatusesAndLeavesTheRestAsNumbers) {
  EXPECT_STREQ(HciStatusName(0x0C), "Command Disallowed");
  EXPECT_STREQ(HciStatusName(0x01), "Unknown HCI Command");
  EXPECT_EQ(HciStatusName(0x00), nullptr);  // success is no refusal
  EXPECT_EQ(HciStatusName(0xFF), nullptr);
  EXPECT_EQ(HciOpcodeText(0x201F), "0x201F");
  EXPECT_EQ(HciOpcodeText(0x0003), "0x0003");
  EXPECT_EQ(RefusalText(0x0C14, 0x3A), "The chip refused command 0x0C14 with status 0x3A (Controller Busy)");
  EXPECT_EQ(RefusalText(0x0C14, 0x80), "The chip refused command 0x0C14 with status 0x80");
}

}  // namespace

/*
 * Checks the helpers that turn a chip's refusal into a message. HciCommandOpcode takes the opcode
 * from raw HCI command bytes only when the length byte matches what follows. FindRefusalStatus
 * scans the event bytes held so far for a failed Command Complete or Command Status of one awaited
 * opcode. RefusalText and DisconnectedText word the message, adding the status name when
 * HciStatusName has one.
 */
#include "ferrowind/protocol/chip_refusal.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The opcode every refusal case waits for; in the event bytes it appears little-endian as 4C FC.
constexpr uint16_t kWriteRam = 0xFC4C;

TEST(ChipRefusalTest, OpcodeIsTakenOnlyFromAWholeHciCommand) {
  struct Case {
    const char* pszName;
    Bytes command;
    std::optional<uint16_t> nOpcode;
  };
  const std::vector<Case> cases = {
      {"no parameters", {0x03, 0x0C, 0x00}, 0x0C03},
      {"with parameters", {0x4E, 0xFC, 0x04, 0x00, 0x00, 0x10, 0x00}, 0xFC4E},
      {"length byte says more than there is", {0x4C, 0xFC, 0x05, 0x00}, std::nullopt},
      {"length byte says less than there is", {0x4C, 0xFC, 0x00, 0x00}, std::nullopt},
      {"too short for a header", {0x03, 0x0C}, std::nullopt},
      {"none", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    // An empty case passes nullptr, so the call is exercised on a null pointer with length 0.
    EXPECT_EQ(HciCommandOpcode(c.command.empty() ? nullptr : c.command.data(), c.command.size()), c.nOpcode);
  }
}

TEST(ChipRefusalTest, FindsTheRefusalOfTheAwaitedOpcodeOnly) {
  struct Case {
    const char* pszName;
    Bytes held;
    std::optional<uint8_t> nStatus;
  };
  // Events are found with or without the leading 04 type byte and after other bytes. A Command
  // Complete needs a parameter length of at least 4 to hold a status, a Command Status exactly 4,
  // and status 00 never counts as a refusal.
  const std::vector<Case> cases = {
      {"command complete with an error", {0x04, 0x0E, 0x04, 0x01, 0x4C, 0xFC, 0x12}, 0x12},
      {"command complete with return parameters", {0x0E, 0x05, 0x01, 0x4C, 0xFC, 0x0C, 0xAA}, 0x0C},
      {"command status with an error", {0x04, 0x0F, 0x04, 0x0C, 0x01, 0x4C, 0xFC}, 0x0C},
      {"behind unrelated bytes",
       {0x55, 0x55, 0x0E, 0x04, 0x01, 0x2E, 0xFC, 0x00, 0x0E, 0x04, 0x01, 0x4C, 0xFC, 0x01},
       0x01},
      {"success", {0x0E, 0x04, 0x01, 0x4C, 0xFC, 0x00}, std::nullopt},
      {"command status under way", {0x0F, 0x04, 0x00, 0x01, 0x4C, 0xFC}, std::nullopt},
      {"another opcode refused", {0x0E, 0x04, 0x01, 0x4D, 0xFC, 0x12}, std::nullopt},
      {"status not yet arrived", {0x0E, 0x04, 0x01, 0x4C, 0xFC}, std::nullopt},
      {"command complete too short to carry a status", {0x0E, 0x03, 0x01, 0x4C, 0xFC, 0x12}, std::nullopt},
      {"command status of a wrong length", {0x0F, 0x05, 0x12, 0x01, 0x4C, 0xFC}, std::nullopt},
      {"nothing held", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    // In the case "behind unrelated bytes" the earlier success for 0xFC2E is passed over and the
    // later 0xFC4C event with status 01 is found.
    EXPECT_EQ(FindRefusalStatus(c.held.data(), c.held.size(), kWriteRam), c.nStatus);
  }
}

TEST(ChipRefusalTest, TextsNameTheCommandAndTheStatus) {
  EXPECT_EQ(RefusalText(kWriteRam, 0x12),
            "The chip refused command 0xFC4C with status 0x12 (Invalid HCI Command Parameters)");
  EXPECT_EQ(RefusalText(0x0C03, 0x0C), "The chip refused command 0x0C03 with status 0x0C (Command Disallowed)");
  // A status without a name here is still shown as a number.
  EXPECT_EQ(HciStatusName(0xE7), nullptr);
  EXPECT_EQ(RefusalText(kWriteRam, 0xE7), "The chip refused command 0xFC4C with status 0xE7");
  EXPECT_EQ(DisconnectedText(kWriteRam), "The device disconnected before it answered command 0xFC4C");
  // Without an opcode the sentence simply ends after "answered".
  EXPECT_EQ(DisconnectedText(std::nullopt), "The device disconnected before it answered");
}

}  // namespace

// Rolkan's HCI exchange against a scripted connector: replies that arrive late or in pieces, no
// reply, a port that goes away, receive errors, and the exact dumps printed on the way.
#include "rolkan/hci_exchange.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "fake_chip_connector.h"
#include "rolkan/rolkan_output.h"

namespace {

using Bytes = CFakeChipConnector::Bytes;

// Reset's opcode 0x0C03, little-endian, with no parameters. The 0x01 command packet type is added
// on transmit, as the Transmitted check shows.
const Bytes kReset = {0x03, 0x0C, 0x00};
// Its Command Complete: one allowed packet, opcode 0x0C03, status 0.
const Bytes kResetComplete = {0x04, 0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00};

class HciExchangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The connector is handed over to m_hci, which owns it from then on. m_pChip keeps a plain
    // pointer to it for scripting deliveries and reading back what was sent.
    auto pConnector = std::make_unique<CFakeChipConnector>();
    m_pChip = pConnector.get();
    m_pChip->SetOnePiecePerReceive(true);
    m_hci.AdoptConnector(std::move(pConnector));
    SetRolkanOutputSink([this](std::string_view text) { m_strPrinted.append(text); });
  }
  void TearDown() override { SetRolkanOutputSink(nullptr); }

  Bytes EventBytes(size_t nCount) const { return Bytes(m_hci.EventBuffer(), m_hci.EventBuffer() + nCount); }

  CHciExchange m_hci;
  CFakeChipConnector* m_pChip = nullptr;
  std::string m_strPrinted;
};

TEST_F(HciExchangeTest, ReadEventGathersAnEventThatArrivesLateAndInPieces) {
  m_pChip->Deliver({0x04}, 5);
  m_pChip->Deliver({0x0E, 0x04}, 20);
  m_pChip->Deliver({0x01, 0x03}, 40);
  m_pChip->Deliver({0x0C, 0x00, 0x99}, 60);  // the 0x99 belongs to the next packet
  // The event's length byte 0x04 makes it 3 + 4 = 7 bytes, so ReadEvent stops there and the 0x99
  // is left for ReadBytes.
  ASSERT_EQ(m_hci.ReadEvent(), 7u);
  EXPECT_EQ(EventBytes(7), kResetComplete);
  EXPECT_EQ(m_strPrinted, "Received HCI Event:\n0000 < 04 0E 04 01 03 0C 00 >\n");
  uint8_t nNext = 0;
  ASSERT_EQ(m_hci.ReadBytes(&nNext, 1), 1u);
  EXPECT_EQ(nNext, 0x99);
}

TEST_F(HciExchangeTest, AReplyWithinTheBudgetIsCaughtAndOneBeyondItIsNot) {
  // The two delivery times fall on either side of ReadPacket's wait. The late reply is not an
  // error, does not mark the port gone, and ReadPacket prints no dump.
  m_pChip->Deliver(kResetComplete, 200);
  EXPECT_EQ(m_hci.ReadPacket(), 7u);
  m_pChip->Deliver(kResetComplete, 900);
  EXPECT_EQ(m_hci.ReadPacket(), 0u);
  EXPECT_FALSE(m_hci.PortGone());
  EXPECT_EQ(m_strPrinted, "");
}

TEST_F(HciExchangeTest, NoReplyGivesNothingAndPrintsNothing) {
  EXPECT_EQ(m_hci.ReadEvent(), 0u);
  EXPECT_EQ(m_strPrinted, "");
}

TEST_F(HciExchangeTest, AShortReplyIsPrintedAsFarAsItCame) {
  m_pChip->Deliver({0x04, 0x0E, 0x04, 0x01});
  // Only four bytes ever come: ReadEvent hands out and dumps what arrived, and does not discard
  // the partial event.
  EXPECT_EQ(m_hci.ReadEvent(), 4u);
  EXPECT_EQ(m_strPrinted, "Received HCI Event:\n0000 < 04 0E 04 01 >\n");
}

TEST_F(HciExchangeTest, AnEventWithoutParametersIsThreeBytes) {
  m_pChip->Deliver({0x04, 0x10, 0x00, 0x04, 0x0E});
  // A parameter length of 0 makes the packet just the three header bytes, and the 04 0E after them
  // is left unread.
  EXPECT_EQ(m_hci.ReadPacket(), 3u);
}

TEST_F(HciExchangeTest, APortThatWentAwayEndsTheReadAtOnce) {
  m_pChip->Deliver({0x04, 0x0E});
  m_pChip->SetEndWhenDrained(true);
  EXPECT_EQ(m_hci.ReadPacket(), 2u);  // what came before is still handed out
  EXPECT_TRUE(m_hci.PortGone());
  // One wait saw the bytes, one more learned that no more can come: no slot was waited out.
  EXPECT_LE(m_pChip->WaitCalls(), 3u);
  // Once the port is gone, later waits report it at once.
  EXPECT_EQ(m_hci.WaitForBytes(100), CHciExchange::WaitResult::kPortGone);
}

TEST_F(HciExchangeTest, AReceiveErrorStopsTheCountWithoutWaitingOutTheBudget) {
  m_pChip->Deliver({0x04, 0x0E});
  m_pChip->FailReceive("RxOverflow", 10);
  // ReadPacket still returns the two bytes that came before the receive failed.
  EXPECT_EQ(m_hci.ReadPacket(), 2u);
  EXPECT_LE(m_pChip->WaitCalls(), 4u);
  // The error latches: waiting for more would return at once forever, so the port counts as gone.
  EXPECT_TRUE(m_hci.PortGone());
  EXPECT_EQ(m_hci.ReceiveWaiting(), 0u);
  EXPECT_EQ(m_hci.WaitForBytes(100), CHciExchange::WaitResult::kPortGone);
}

TEST_F(HciExchangeTest, AReceiveErrorWhileTakingWhatIsWaitingEndsTheWaitsToo) {
  m_pChip->FailReceive("RxOverflow");
  // The receive fails on the first attempt, so nothing is taken and the port counts as gone.
  EXPECT_EQ(m_hci.ReceiveWaiting(), 0u);
  EXPECT_EQ(m_hci.WaitForBytes(100), CHciExchange::WaitResult::kPortGone);
}

TEST_F(HciExchangeTest, SendCommandAndCheckSendsThePacketDumpsBothWaysAndComparesExactly) {
  m_pChip->SetResponder([](CFakeChipConnector& chip, const Bytes&) {
    chip.Deliver({0x04, 0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00, 0x04});  // and a byte of the next
  });
  // The reply is compared with the expected 7 bytes exactly. The extra byte delivered after it
  // does not cause a failure, and the printed count is 7.
  EXPECT_TRUE(m_hci.SendCommandAndCheck(kReset.data(), kReset.size(), kResetComplete.data(), kResetComplete.size()));
  ASSERT_EQ(m_pChip->Transmitted().size(), 1u);
  EXPECT_EQ(m_pChip->Transmitted()[0], (Bytes{0x01, 0x03, 0x0C, 0x00}));
  EXPECT_EQ(m_strPrinted,
            "Sending HCI Command:\n0000 < 01 03 0C 00 >\n"
            "Received HCI Event: 7\n0000 < 04 0E 04 01 03 0C 00 >\n"
            "Success\n");
}

TEST_F(HciExchangeTest, SendCommandAndCheckFailsOnAnotherStatusOrAShortReply) {
  m_pChip->SetResponder([](CFakeChipConnector& chip, const Bytes&) {
    chip.Deliver({0x04, 0x0E, 0x04, 0x01, 0x03, 0x0C, 0x01});
  });
  // Status 0x01 instead of 0x00 fails the comparison, and no Success is printed.
  EXPECT_FALSE(m_hci.SendCommandAndCheck(kReset.data(), kReset.size(), kResetComplete.data(), kResetComplete.size()));
  EXPECT_EQ(m_strPrinted.find("Success"), std::string::npos);

  m_strPrinted.clear();
  m_pChip->SetResponder(nullptr);
  EXPECT_FALSE(m_hci.SendCommandAndCheck(kReset.data(), kReset.size(), kResetComplete.data(), kResetComplete.size()));
  // With no responder nothing arrives, so the count is 0 and the dump holds no bytes.
  EXPECT_EQ(m_strPrinted, "Sending HCI Command:\n0000 < 01 03 0C 00 >\nReceived HCI Event: 0\n >\n");
}

TEST_F(HciExchangeTest, ACommandLongerThanThePacketBufferIsRefusedUnsent) {
  const Bytes arLong(CHciExchange::kMaxCommandBytes + 1, 0x00);
  // A command one byte over kMaxCommandBytes is refused before anything is transmitted.
  EXPECT_FALSE(m_hci.SendCommandAndCheck(arLong.data(), arLong.size(), kResetComplete.data(), kResetComplete.size()));
  EXPECT_TRUE(m_pChip->Transmitted().empty());
}

TEST(HciExchangeWithoutPort, EveryOperationFailsQuietly) {
  // A default CHciExchange has no connector: sends fail, reads give 0, and waits report the port
  // gone.
  CHciExchange hci;
  EXPECT_FALSE(hci.IsOpen());
  EXPECT_FALSE(hci.Transmit(kReset.data(), kReset.size()));
  EXPECT_EQ(hci.ReadPacket(), 0u);
  EXPECT_EQ(hci.ReceiveWaiting(), 0u);
  EXPECT_EQ(hci.WaitForBytes(10), CHciExchange::WaitResult::kPortGone);
  // A port name that the factory does not recognise opens nothing.
  EXPECT_FALSE(hci.OpenPort("", "NOPORT"));
  // A device path that does not exist also fails to open.
  EXPECT_FALSE(hci.OpenPort("115200", "/nonexistent/tty"));
}

}  // namespace

// The virtual chip's side of the test tool's commands: name, address, LE test modes, carrier,
// advertising with its streaming peer, the LE connection and the credits for host ACL data.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chipsim/chip_model.h"
#include "test_bytes.h"

namespace {

using test_bytes::Bytes;
using test_bytes::Concat;
using test_bytes::Hex;

// An HCI command packet: type 01, opcode 0x200D little-endian, then 0x19 = 25 parameter bytes. Its
// peer address field is what the Connection Complete event repeats when this connection is made.
const Bytes kCreateConnection =
    Hex("01 0D 20 19 10 00 10 00 00 00 11 22 33 44 55 66 00 10 00 10 00 00 00 0A 00 00 00 00 00");
// Command Status (04 0F) with status 00, one command credit and opcode 0x200D: only acceptance,
// while the connection itself arrives as a separate event.
const Bytes kCreateConnectionStatus = Hex("04 0F 04 00 01 0D 20");
// Opcode 0x200A with parameter 01 turns advertising on; with a peer configured, this is what
// brings the connection and the data stream.
const Bytes kAdvertisingEnable = Hex("01 0A 20 01 01");

// Builds an HCI ACL packet (type 02) with the 16-bit handle field and length little-endian, then
// nLength filler bytes 'A'. Flag bits above the handle pass through as given, so (0x0040, 251)
// gives 02 40 00 FB 00 and 251 filler bytes.
Bytes AclFromHost(uint16_t nHandle, size_t nLength) {
  Bytes arPacket = {0x02, static_cast<uint8_t>(nHandle), static_cast<uint8_t>(nHandle >> 8),
                    static_cast<uint8_t>(nLength), static_cast<uint8_t>(nLength >> 8)};
  arPacket.resize(arPacket.size() + nLength, 'A');
  return arPacket;
}

class ChipRadioTest : public ::testing::Test {
 protected:
  // Replaces any earlier chip, so calling Start again with new options gives a fresh state. The
  // callback appends each emission, delay included, to m_arEmissions, which is cleared first so
  // output from the old chip stays out.
  void Start(const ChipModelOptions& options = {}) {
    m_arEmissions.clear();
    m_pChip = std::make_unique<CChipModel>(options,
                                           [this](const ChipEmission& emission) { m_arEmissions.push_back(emission); });
  }
  // Feeds the bytes; returns the emissions they caused.
  std::vector<ChipEmission> Send(const Bytes& arBytes) {
    // Delayed output is reported through nDelayMs, not by waiting, so all that a command leads to,
    // even a later stream, is already recorded when Receive returns; slicing from nFirst keeps
    // only this call's part.
    const size_t nFirst = m_arEmissions.size();
    m_pChip->Receive(arBytes.data(), arBytes.size());
    return std::vector<ChipEmission>(m_arEmissions.begin() + static_cast<std::ptrdiff_t>(nFirst), m_arEmissions.end());
  }
  // The reply alone, for commands that send nothing after it.
  Bytes Reply(const Bytes& arBytes) {
    const std::vector<ChipEmission> arOut = Send(arBytes);
    EXPECT_EQ(arOut.size(), 1u);
    // With nothing emitted this returns empty bytes instead of indexing an empty list, so the
    // comparison fails after the count check.
    return arOut.empty() ? Bytes{} : arOut[0].arBytes;
  }

  std::unique_ptr<CChipModel> m_pChip;
  std::vector<ChipEmission> m_arEmissions;
};

TEST_F(ChipRadioTest, TheNameAndTheAddressAreStoredAndReadBack) {
  Start();
  Bytes arName(248, 0);
  std::copy_n("chipsim", 7, arName.begin());
  // Parameter length 0xFC = 252 is 1 credit byte, 2 opcode bytes, 1 status byte and the 248
  // zero-padded name bytes.
  EXPECT_EQ(Reply(Hex("01 14 0C 00")), Concat({Hex("04 0E FC 01 14 0C 00"), arName}));
  for (size_t i = 0; i < arName.size(); ++i) {
    // Byte values counting from 0, a zero byte first, show that all 248 raw bytes are stored and
    // that the name is not cut at a zero.
    arName[i] = static_cast<uint8_t>(i);
  }
  EXPECT_EQ(Reply(Concat({Hex("01 13 0C F8"), arName})), Hex("04 0E 04 01 13 0C 00"));
  EXPECT_EQ(Reply(Hex("01 14 0C 00")), Concat({Hex("04 0E FC 01 14 0C 00"), arName}));
  // Write Local Name needs exactly 0xF8 = 248 parameter bytes; a one-byte name gets status 0x12.
  EXPECT_EQ(Reply(Hex("01 13 0C 01 41")), Hex("04 0E 04 01 13 0C 12"));

  EXPECT_EQ(Reply(Hex("01 09 10 00")), Hex("04 0E 0A 01 09 10 00 66 55 44 33 22 11"));
  EXPECT_EQ(Reply(Hex("01 01 FC 06 11 22 33 44 55 66")), Hex("04 0E 04 01 01 FC 00"));
  // The address written through vendor opcode 0xFC01 is read back in the byte order it was sent;
  // five bytes instead of six are refused with 0x12.
  EXPECT_EQ(Reply(Hex("01 09 10 00")), Hex("04 0E 0A 01 09 10 00 11 22 33 44 55 66"));
  EXPECT_EQ(Reply(Hex("01 01 FC 05 11 22 33 44 55")), Hex("04 0E 04 01 01 FC 12"));
}

TEST_F(ChipRadioTest, TestEndReportsTheReceiverTestsPacketsAndNeedsARunningTest) {
  ChipModelOptions options;
  // The count the chip reports when a receiver test ends; it appears little-endian as 34 12.
  options.radio.nLeTestPackets = 0x1234;
  Start(options);
  // Opcode 0x201F ends a test; with none running it is refused with 0x0C.
  EXPECT_EQ(Reply(Hex("01 1F 20 00")), Hex("04 0E 04 01 1F 20 0C"));
  EXPECT_EQ(Reply(Hex("01 1D 20 01 28")), Hex("04 0E 04 01 1D 20 12"));  // channel 40
  EXPECT_EQ(Reply(Hex("01 1D 20 01 13")), Hex("04 0E 04 01 1D 20 00"));
  EXPECT_EQ(Reply(Hex("01 1E 20 03 00 25 00")), Hex("04 0E 04 01 1E 20 0C"));  // one at a time
  // Ending the receiver test returns the configured count and clears the mode, so the transmitter
  // test can start next.
  EXPECT_EQ(Reply(Hex("01 1F 20 00")), Hex("04 0E 06 01 1F 20 00 34 12"));
  EXPECT_EQ(Reply(Hex("01 1E 20 03 00 25 00")), Hex("04 0E 04 01 1E 20 00"));
  // A transmitter test ends with a count of 0: the configured count belongs only to the receiver
  // test.
  EXPECT_EQ(Reply(Hex("01 1F 20 00")), Hex("04 0E 06 01 1F 20 00 00 00"));
  EXPECT_EQ(m_pChip->Core().radio.eLeTest, LeTestMode::kNone);
}

TEST_F(ChipRadioTest, TheCarrierCommandChecksChannelModeAndPower) {
  Start();
  // Opcode 0xFC14 with seven parameter bytes: a first byte of 00 turns the carrier on at channel
  // 0x28 = 40, and the power byte F6 is read as signed, -10.
  EXPECT_EQ(Reply(Hex("01 14 FC 07 00 28 00 03 08 F6 00")), Hex("04 0E 04 01 14 FC 00"));
  EXPECT_TRUE(m_pChip->Core().radio.bCarrierOn);
  EXPECT_EQ(m_pChip->Core().radio.nCarrierChannel, 40);
  EXPECT_EQ(m_pChip->Core().radio.nCarrierPower, -10);
  EXPECT_EQ(Reply(Hex("01 14 FC 07 01 02 00 00 00 00 00")), Hex("04 0E 04 01 14 FC 00"));
  EXPECT_FALSE(m_pChip->Core().radio.bCarrierOn);
  // Each bad case changes one thing from a good one: channel 0x51 = 81, a third byte of 06, power
  // +4 or -26 (E6), or an off command six bytes long instead of seven.
  for (const char* szBad :
       {"01 14 FC 07 00 51 00 03 08 00 00", "01 14 FC 07 00 28 06 03 08 00 00", "01 14 FC 07 00 28 00 03 08 04 00",
        "01 14 FC 07 00 28 00 03 08 E6 00", "01 14 FC 06 01 02 00 00 00 00"}) {
    SCOPED_TRACE(szBad);
    EXPECT_EQ(Reply(Hex(szBad)), Hex("04 0E 04 01 14 FC 12"));
  }
}

TEST_F(ChipRadioTest, AdvertisingBringsThePeerWithItsConnectionEventAndDataStream) {
  ChipModelOptions options;
  options.radio.nStreamPackets = 8;
  options.radio.nStreamBytes = 3;
  options.radio.nStreamIntervalMs = 7;
  Start(options);
  const std::vector<ChipEmission> arOut = Send(kAdvertisingEnable);
  // Reply, connection event, data length change, 8 packets and 2 of another connection.
  ASSERT_EQ(arOut.size(), 13u);
  EXPECT_EQ(arOut[0].arBytes, Hex("04 0E 04 01 0A 20 00"));
  // The default announcement is this vendor event (04 FF) ending in handle 0x0040, and it is sent
  // after a delay, not at once.
  EXPECT_EQ(arOut[1].arBytes, Hex("04 FF 05 55 00 00 40 00"));
  EXPECT_GT(arOut[1].nDelayMs, 0u);
  // LE Meta subevent 07, Data Length Change, for handle 0x0040: 0xFB = 251 octets and 0x0848 =
  // 2120 µs each way.
  EXPECT_EQ(arOut[2].arBytes, Hex("04 3E 0B 07 40 00 FB 00 48 08 FB 00 48 08"));
  // Stream data carries handle field 0x2040, which is handle 0x0040 with flag bits, and 3 payload
  // bytes counting up from 00.
  EXPECT_EQ(arOut[3].arBytes, Hex("02 40 20 03 00 00 01 02"));
  EXPECT_GE(arOut[3].nDelayMs, 1000u);  // after the host's pause that follows the event
  EXPECT_EQ(arOut[4].nDelayMs, 7u);
  // Field 0x2140 puts the same flags on handle 0x0140, mixed in among the stream packets.
  EXPECT_EQ(arOut[7].arBytes, Hex("02 40 21 03 00 03 04 05"));  // another connection's packet
  EXPECT_EQ(arOut[12].arBytes, Hex("02 40 21 03 00 07 08 09"));
  EXPECT_TRUE(m_pChip->Core().radio.bConnected);
  // Once connected, advertising again brings nobody new.
  EXPECT_EQ(Send(kAdvertisingEnable).size(), 1u);
}

TEST_F(ChipRadioTest, AdvertisingAnnouncesThePeerTheStandardWayWhenAsked) {
  ChipModelOptions options;
  options.radio.nStreamPackets = 1;
  options.radio.eAnnouncement = ConnectionAnnouncement::kLeConnectionComplete;
  Start(options);
  std::vector<ChipEmission> arOut = Send(kAdvertisingEnable);
  ASSERT_EQ(arOut.size(), 4u);
  // Status 00, handle 0x0040, role peripheral, public peer address, interval, latency, timeout.
  EXPECT_EQ(arOut[1].arBytes, Hex("04 3E 13 01 00 40 00 01 00 06 05 04 03 02 01 10 00 00 00 0A 00 00"));
  // The data length change and the stream follow as after the vendor event.
  EXPECT_EQ(arOut[2].arBytes, Hex("04 3E 0B 07 40 00 FB 00 48 08 FB 00 48 08"));
  ASSERT_FALSE(arOut[3].arBytes.empty());
  EXPECT_EQ(arOut[3].arBytes[0], 0x02);

  options.radio.eAnnouncement = ConnectionAnnouncement::kLeEnhancedConnectionComplete;
  Start(options);
  arOut = Send(kAdvertisingEnable);
  ASSERT_EQ(arOut.size(), 4u);
  // Subevent 0A has 0x1F = 31 parameter bytes, 12 more than the 0x13 = 19 of subevent 01: two
  // zeroed six-byte fields sit between the peer address and the interval.
  EXPECT_EQ(arOut[1].arBytes, Hex("04 3E 1F 0A 00 40 00 01 00 06 05 04 03 02 01 00 00 00 00 00 00 00 00 00 00 00 00 "
                                  "10 00 00 00 0A 00 00"));
}

TEST_F(ChipRadioTest, WithoutAPeerAdvertisingAndConnectingStayUnanswered) {
  ChipModelOptions options;
  options.radio.bPeer = false;
  Start(options);
  EXPECT_EQ(Reply(kAdvertisingEnable), Hex("04 0E 04 01 0A 20 00"));
  EXPECT_EQ(Reply(kCreateConnection), kCreateConnectionStatus);
  // Set Data Length (0x2022) on handle 0 gets status 02, the same one a wrong handle gets once
  // connected.
  EXPECT_EQ(Reply(Hex("01 22 20 06 00 00 FB 00 90 42")), Hex("04 0E 04 01 22 20 02"));
  // Set PHY (0x2032) is refused through a Command Status event, not a Command Complete.
  EXPECT_EQ(Reply(Hex("01 32 20 07 00 00 00 02 02 00 00")), Hex("04 0F 04 02 01 32 20"));
}

TEST_F(ChipRadioTest, ACreatedConnectionTakesDataLengthPhyAndAclDataForItsHandle) {
  ChipModelOptions options;
  // At most two Number Of Completed Packets reports are sent in this run.
  options.radio.nCompletedLimit = 2;
  Start(options);
  // LE Read Buffer Size: 0xFB = 251-byte packets and 8 buffers; 251 is the limit the ACL checks
  // below rely on.
  EXPECT_EQ(Reply(Hex("01 02 20 00")), Hex("04 0E 07 01 02 20 00 FB 00 08"));
  std::vector<ChipEmission> arOut = Send(kCreateConnection);
  ASSERT_EQ(arOut.size(), 3u);
  EXPECT_EQ(arOut[0].arBytes, kCreateConnectionStatus);
  // Status 00, handle 0x0040, role 00 and the peer address taken from the command.
  EXPECT_EQ(arOut[1].arBytes, Hex("04 3E 13 01 00 40 00 00 00 11 22 33 44 55 66 10 00 00 00 0A 00 00"));
  // 3 header bytes plus 0x0B parameter bytes: the Data Length Change event.
  EXPECT_EQ(arOut[2].arBytes.size(), 14u);
  EXPECT_EQ(Reply(kCreateConnection), Hex("04 0F 04 0C 01 0D 20"));  // already connected

  EXPECT_EQ(Reply(Hex("01 22 20 06 40 00 FB 00 90 42")), Hex("04 0E 06 01 22 20 00 40 00"));
  EXPECT_EQ(Reply(Hex("01 22 20 06 41 00 FB 00 90 42")), Hex("04 0E 04 01 22 20 02"));
  // Set PHY is answered by a Command Status, then by subevent 0C (PHY Update Complete) for handle
  // 0x0040 with 02 in both directions.
  arOut = Send(Hex("01 32 20 07 40 00 00 02 02 00 00"));
  ASSERT_EQ(arOut.size(), 2u);
  EXPECT_EQ(arOut[0].arBytes, Hex("04 0F 04 00 01 32 20"));
  EXPECT_EQ(arOut[1].arBytes, Hex("04 3E 06 0C 00 40 00 02 02"));

  // Data for the connection is acknowledged one packet at a time, while the reports last;
  // data for another handle, or longer than the chip's buffers, is dropped.
  EXPECT_EQ(Reply(AclFromHost(0x0040, 251)), Hex("04 13 05 01 40 00 01 00"));
  EXPECT_TRUE(Send(AclFromHost(0x0041, 10)).empty());
  EXPECT_TRUE(Send(AclFromHost(0x0040, 252)).empty());
  // Only the low 12 bits select the handle, so the flagged field 0x2040 still matches; this uses
  // the second report.
  EXPECT_EQ(Reply(AclFromHost(0x2040, 10)), Hex("04 13 05 01 40 00 01 00"));
  // Taken but not reported, as both reports are used up; it still counts below.
  EXPECT_TRUE(Send(AclFromHost(0x0040, 10)).empty());
  // Three packets were taken: the 251-byte one, the flagged one and the last one; dropped packets
  // are not counted.
  EXPECT_EQ(m_pChip->Core().radio.nHostAclPackets, 3u);
}

TEST_F(ChipRadioTest, FaultsFrameCommandStatusRepliesAndSparesFollowUpsOfADroppedReply) {
  ChipModelOptions options;
  // The first LE Create Connection (nth 1) is answered with status 0x07.
  options.faults.arStatuses.push_back({kOpLeCreateConnection, 0x07, 1});
  options.faults.arDrops.push_back({kOpLeCreateConnection, 2});
  options.faults.arCorruptions.push_back({kOpReadLocalName, 2});
  Start(options);
  EXPECT_EQ(Reply(kCreateConnection), Hex("04 0F 04 07 01 0D 20"));  // refused: nothing follows
  const std::vector<ChipEmission> arOut = Send(kCreateConnection);
  ASSERT_EQ(arOut.size(), 2u);  // no Command Status, but the connection still comes
  // Byte 1 is 0x3E, so the first emission is the LE Meta Connection Complete and not the withheld
  // Command Status.
  EXPECT_EQ(arOut[0].arBytes[1], 0x3E);

  const Bytes arFirst = Reply(Hex("01 14 0C 00"));
  Bytes arSecond = Reply(Hex("01 14 0C 00"));
  ASSERT_EQ(arSecond.size(), arFirst.size());
  EXPECT_NE(arSecond, arFirst);
  // Corruption flips only the lowest bit of the reply's last byte, so flipping it back gives the
  // clean reply.
  arSecond.back() ^= 0x01;
  EXPECT_EQ(arSecond, arFirst);
}

}  // namespace

// chipsim's options for the test tool's side of the chip.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "chipsim/chipsim_options.h"

namespace {

TEST(ChipsimRadioOptions, RadioAndPeerSettingsFillTheModelOptions) {
  ChipsimOptions options;
  // --le-acl takes length:count, --acl-stream packets:bytes:interval, and --corrupt may be given
  // with or without ":N".
  ASSERT_EQ(ParseChipsimOptions({"--le-test-packets", "77", "--le-acl=27:3", "--acl-stream", "5:100:20", "--no-peer",
                                 "--completed-limit", "9", "--corrupt", "0x0C14:3", "--corrupt=0x1009"},
                                options),
            "");
  const ChipRadioSettings& radio = options.model.radio;
  EXPECT_EQ(radio.nLeTestPackets, 77);
  EXPECT_EQ(radio.nLeAclLength, 27);
  EXPECT_EQ(radio.nLeAclCount, 3);
  EXPECT_EQ(radio.nStreamPackets, 5u);
  EXPECT_EQ(radio.nStreamBytes, 100u);
  EXPECT_EQ(radio.nStreamIntervalMs, 20u);
  EXPECT_FALSE(radio.bPeer);
  EXPECT_EQ(radio.nCompletedLimit, 9u);
  ASSERT_EQ(options.model.faults.arCorruptions.size(), 2u);
  EXPECT_EQ(options.model.faults.arCorruptions[0].nKey, 0x0C14u);
  EXPECT_EQ(options.model.faults.arCorruptions[0].nNth, 3u);
  // A --corrupt without a count targets the first occurrence.
  EXPECT_EQ(options.model.faults.arCorruptions[1].nNth, 1u);

  ChipsimOptions defaults;
  // The interval may be left out; it then keeps the ChipRadioSettings default, and the peer and
  // the vendor announcement stay on.
  ASSERT_EQ(ParseChipsimOptions({"--acl-stream", "4:10"}, defaults), "");
  EXPECT_EQ(defaults.model.radio.nStreamIntervalMs, ChipRadioSettings{}.nStreamIntervalMs);
  EXPECT_TRUE(defaults.model.radio.bPeer);
  EXPECT_EQ(defaults.model.radio.eAnnouncement, ConnectionAnnouncement::kVendor);
}

TEST(ChipsimRadioOptions, TheConnectionEventIsNamedByItsKind) {
  const std::vector<std::pair<std::string, ConnectionAnnouncement>> kKinds = {
      {"vendor", ConnectionAnnouncement::kVendor},
      {"le", ConnectionAnnouncement::kLeConnectionComplete},
      {"enhanced", ConnectionAnnouncement::kLeEnhancedConnectionComplete},
  };
  for (const auto& [strKind, eExpected] : kKinds) {
    ChipsimOptions options;
    // The later --connection-event replaces the earlier "le", so each kind is checked as the last
    // one given.
    ASSERT_EQ(ParseChipsimOptions({"--connection-event", "le", "--connection-event=" + strKind}, options), "");
    EXPECT_EQ(options.model.radio.eAnnouncement, eExpected) << strKind;
  }
}

TEST(ChipsimRadioOptions, OutOfRangeValuesNameTheOption) {
  // Each one breaks a rule: a part missing, a number past its range, a word where a number
  // belongs, a value given to a flag, or a kind that is empty, absent or in capitals.
  const std::vector<std::vector<std::string>> kBad = {
      {"--le-test-packets", "65536"},
      {"--le-acl", "251"},
      {"--le-acl", "251:256"},
      {"--le-acl", "65536:1"},
      {"--acl-stream", "5"},
      {"--acl-stream", "5:1022"},
      {"--acl-stream", "100001:1"},
      {"--acl-stream", "1:1:10001"},
      {"--completed-limit", "x"},
      {"--corrupt", "0x0C14:x"},
      {"--no-peer=1"},
      {"--connection-event", "LE"},
      {"--connection-event", ""},
      {"--connection-event"},
  };
  for (const std::vector<std::string>& arArgs : kBad) {
    SCOPED_TRACE(arArgs[0] + " " + (arArgs.size() > 1 ? arArgs[1] : ""));
    ChipsimOptions options;
    const std::string strError = ParseChipsimOptions(arArgs, options);
    // The name without any "=value" part, so "--no-peer=1" only needs "--no-peer" somewhere in its
    // error.
    const std::string strName = arArgs[0].substr(0, arArgs[0].find('='));
    EXPECT_NE(strError.find(strName), std::string::npos) << strError;
  }
}

TEST(ChipsimRadioOptions, TheUsageListsEveryRadioOption) {
  // Every radio option must appear somewhere in the usage text; only presence is checked, not the
  // wording around it.
  const std::string strUsage = ChipsimUsage();
  for (const char* szOption : {"--le-test-packets", "--le-acl", "--acl-stream", "--no-peer", "--completed-limit",
                               "--corrupt", "--connection-event"}) {
    EXPECT_NE(strUsage.find(szOption), std::string::npos) << szOption;
  }
}

}  // namespace

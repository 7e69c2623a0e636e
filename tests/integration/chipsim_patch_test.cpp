// chipsim answering the secure patch download on a real pseudo-terminal: segments joined, the
// B4 reset notification sent later through the output queue, and the records in the dump.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "chipsim_process.h"
#include "formats/crc32.h"

namespace {

using chipsim_test::Bytes;
using chipsim_test::CChipsimProcess;
using chipsim_test::OpenHostPort;
using chipsim_test::ReadFor;
using chipsim_test::SendAll;

// Upper bound for each reply wait; ReadFor returns as soon as its byte count is in, so this
// deadline only costs time when chipsim fails to answer.
constexpr int kReplyTimeoutMs = 2000;
// A 600-byte signature record payload cut as the loader cuts it: 255 + 255 + 90.
constexpr size_t kPayloadBytes = 600;
// With kPayloadBytes 600, the loop below runs with nAt at 0, 255 and 510 and cuts counts of 255,
// 255 and 90.
constexpr size_t kSegmentBytes = 255;

std::string ReadFile(const std::string& strPath) {
  std::ifstream file(strPath);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(ChipsimPatch, B4JoinsSegmentsAnswersThenResetsAndDumpsTheRecord) {
  // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array and not a
  // string literal.
  char szDir[] = "/tmp/chipsim_patch_XXXXXX";
  ASSERT_NE(mkdtemp(szDir), nullptr);
  const std::string strDump = std::string(szDir) + "/dump.txt";
  CChipsimProcess chipsim;
  ASSERT_TRUE(chipsim.Start(FW_CHIPSIM_PATH, {"--patch-variant", "b4", "--dump", strDump}));
  const std::string strPort = chipsim.ReadPort();
  ASSERT_FALSE(strPort.empty()) << chipsim.ErrorOutput();
  const int fd = OpenHostPort(strPort, B115200);
  ASSERT_GE(fd, 0);

  // This exchange is completed and checked before any segment is sent, so the segments never
  // overlap its reply.
  ASSERT_TRUE(SendAll(fd, {0x10, 0x2F, 0x23, 0x01, 0x00}));
  EXPECT_EQ(ReadFor(fd, 5, kReplyTimeoutMs), (Bytes{0x10, 0x4F, 0x23, 0x01, 0x00}));

  Bytes arPayload(kPayloadBytes);
  for (size_t i = 0; i < kPayloadBytes; ++i) {
    // i * 7 is truncated to a byte, so the pattern wraps every few dozen bytes and a segment out
    // of order would change the CRC below.
    arPayload[i] = static_cast<uint8_t>(i * 7);
  }
  arPayload[0] = 0x06;  // a signature record
  Bytes arSegments;
  // bLast is true only on the third pass, where 510 + 90 equals 600; the earlier passes see 255 +
  // 255 = 510 and 0 + 255 = 255.
  for (size_t nAt = 0; nAt < kPayloadBytes; nAt += kSegmentBytes) {
    const size_t nCount = std::min(kSegmentBytes, kPayloadBytes - nAt);
    const bool bLast = nAt + nCount == kPayloadBytes;
    // Every segment but the last carries 0x3F and the last carries 0x2F; the fourth byte is the
    // segment's length, which always fits in a byte because nCount is at most 255.
    arSegments.insert(arSegments.end(), {0x10, uint8_t(bLast ? 0x2F : 0x3F), 0x2E, uint8_t(nCount)});
    arSegments.insert(arSegments.end(), arPayload.begin() + static_cast<std::ptrdiff_t>(nAt),
                      arPayload.begin() + static_cast<std::ptrdiff_t>(nAt + nCount));
  }
  // All three segments go out in one write, so chipsim has to split and join them itself.
  ASSERT_TRUE(SendAll(fd, arSegments));
  const Bytes arExpected = {0x10, 0x4F, 0x2E, 0x01, 0x00, 0x10, 0x6F, 0x2E,
                            0x01, 0x00, 0x10, 0x60, 0x00, 0x02, 0x00, 0x01};
  // ReadFor keeps reading across several arrivals until all 16 bytes are in, so the answer and the
  // later notification are checked together and in order.
  EXPECT_EQ(ReadFor(fd, arExpected.size(), kReplyTimeoutMs), arExpected);

  // The dump is written when chipsim ends, so it is read only after Wait has returned 0.
  chipsim.Signal(SIGTERM);
  EXPECT_EQ(chipsim.Wait(), 0);
  close(fd);
  char szRecord[64];
  // The 64-byte buffer holds the 21 fixed characters, eight hex digits of the CRC of the whole
  // joined payload, the newline and the terminator.
  std::snprintf(szRecord, sizeof(szRecord), "PATCHRECORD 1 06 600 %08X\n",
                static_cast<unsigned>(Crc32(arPayload.data(), arPayload.size())));
  EXPECT_EQ(ReadFile(strDump), std::string("SECUREMODE 0\n") + szRecord + "SIGNATURES 1\n");
  // rmdir only removes an empty directory, so the dump has to go first.
  std::remove(strDump.c_str());
  rmdir(szDir);
}

}  // namespace

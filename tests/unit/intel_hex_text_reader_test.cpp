/*
 * Checks that CIntelHexTextReader cuts a file into the same pieces fgets would, once every line
 * end in both is made a line feed. Each file goes to the scratch folder twice: raw bytes for the
 * reader, and a copy with translated line ends for fgets, which is the reference. The reader is
 * run with several buffer sizes, so its refills land at different points within lines. Further
 * cases check that lone carriage returns end lines, how ContinuesLine marks the rest of a cut
 * line, what Open refuses, and how Rewind and Close reset the reader.
 */
#include "formats/intel_hex_text_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "unit/intel_hex_test_support.h"

namespace {

// fgets stores at most one less than this, so a line longer than 549 characters comes back as
// several pieces.
constexpr size_t kFgetsBufferSize = 550;

// Every line end, "\r\n", "\r" or "\n", made one line feed.
std::string TranslateLineEnds(const std::string& strRaw) {
  std::string strText;
  // A carriage return followed by a line feed is dropped, leaving that line feed, while a lone one
  // becomes a line feed, so "a\r\nb\rc" gives "a\nb\nc".
  for (size_t i = 0; i < strRaw.size(); ++i) {
    if (strRaw[i] != '\r') {
      strText += strRaw[i];
    } else if (!(i + 1 < strRaw.size() && strRaw[i + 1] == '\n')) {
      strText += '\n';
    }
  }
  return strText;
}

// The reference: fgets with a 550-byte buffer on the text with every line end made a line feed.
std::vector<std::string> FgetsPieces(const std::string& strPath) {
  std::vector<std::string> pieces;
  // Binary mode keeps the C library from translating line ends of its own; if opening fails the
  // list stays empty.
  std::FILE* pFile = std::fopen(strPath.c_str(), "rb");
  char arBuffer[kFgetsBufferSize];
  // Each piece ends after a line feed, after 549 characters, or at the end of the file, and keeps
  // its line feed.
  while (pFile != nullptr && std::fgets(arBuffer, sizeof arBuffer, pFile) != nullptr) {
    pieces.emplace_back(arBuffer);
  }
  if (pFile != nullptr) {
    std::fclose(pFile);
  }
  return pieces;
}

std::vector<std::string> ReaderPieces(const std::string& strPath, size_t nBufferSize) {
  std::vector<std::string> pieces;
  CIntelHexTextReader reader(nBufferSize);
  EXPECT_TRUE(reader.Open(strPath));
  std::string_view piece;
  while (reader.NextPiece(piece)) {
    // The reader's pieces keep their raw line ends, so each is translated first; a reader piece
    // ending in "\r\n" then matches the fgets piece ending in "\n".
    pieces.push_back(TranslateLineEnds(std::string(piece)));
  }
  EXPECT_FALSE(reader.ReadFailed());
  return pieces;
}

void ExpectPiecesLikeFgets(const hex_test::CScratchDir& dir, const std::string& strRaw, const std::string& strName) {
  // The reference reads the translated copy and the reader reads the raw bytes, so any difference
  // comes from how the reader handles "\r" and "\r\n".
  const std::vector<std::string> expected = FgetsPieces(dir.Write(strName + ".txt", TranslateLineEnds(strRaw)));
  const std::string strRawPath = dir.Write(strName + ".raw", strRaw);
  // The smallest buffer makes refills fall inside lines and between "\r" and "\n".
  for (size_t nBufferSize : {size_t{0}, size_t{1237}, size_t{4096}, CIntelHexTextReader::kDefaultBufferSize}) {
    EXPECT_EQ(ReaderPieces(strRawPath, nBufferSize), expected) << strName << " buffer " << nBufferSize;
  }
}

}  // namespace

TEST(IntelHexTextReader, LinesAroundThePieceLimitSplitAsFgetsDoes) {
  hex_test::CScratchDir dir;
  ASSERT_TRUE(dir.Valid());
  // 549 characters fill one fgets piece exactly and 1098 fill two, so the lengths on either side
  // check where a line is cut and whether its line end comes as a piece of its own.
  for (size_t nLength : {0, 1, 547, 548, 549, 550, 551, 1097, 1098, 1099, 2000}) {
    for (const std::string strEnd : {"\n", "\r\n", "\r", ""}) {
      // With an empty strEnd the lines run together and the file has no line end at all.
      const std::string strRaw = std::string(nLength, 'A') + strEnd + "B" + strEnd;
      const std::string strLast = std::string(nLength, 'C') + strEnd;  // the file ends with this line
      const std::string strEndName = strEnd == "\n" ? "lf" : strEnd == "\r\n" ? "crlf" : strEnd == "\r" ? "cr" : "none";
      ExpectPiecesLikeFgets(dir, strRaw + strLast, "len" + std::to_string(nLength) + strEndName);
    }
  }
}

TEST(IntelHexTextReader, RandomTextSplitsAsFgetsDoes) {
  hex_test::CScratchDir dir;
  ASSERT_TRUE(dir.Valid());
  // A fixed seed makes any failure repeat with the same text.
  std::mt19937 random(2024);
  for (int nRound = 0; nRound < 20; ++nRound) {
    // Long runs without line ends, lone carriage returns and CRLF pairs at every offset.
    std::string strRaw;
    while (strRaw.size() < 6000) {
      // About 3 in 100 steps add a line feed, 2 a CRLF pair and 1 a lone carriage return; the rest
      // add a run of up to 39 copies of one letter, possibly none.
      const unsigned nKind = random() % 100;
      if (nKind < 3) {
        strRaw += '\n';
      } else if (nKind < 5) {
        strRaw += "\r\n";
      } else if (nKind < 6) {
        strRaw += '\r';
      } else {
        strRaw.append(random() % 40, static_cast<char>('a' + random() % 26));
      }
    }
    ExpectPiecesLikeFgets(dir, strRaw, "random" + std::to_string(nRound));
  }
}

TEST(IntelHexTextReader, CarriageReturnsAloneEndLinesLikeLineFeeds) {
  hex_test::CScratchDir dir;
  ASSERT_TRUE(dir.Valid());
  // Many short lines: read as one long line they would come as 549-character pieces.
  std::string strLf;
  for (int i = 0; i < 200; ++i) {
    strLf += ":10000000" + std::to_string(i) + "\n";
  }
  std::string strCr = strLf;
  std::replace(strCr.begin(), strCr.end(), '\n', '\r');
  const std::vector<std::string> fromLf = ReaderPieces(dir.Write("lf.hex", strLf), 0);
  EXPECT_EQ(ReaderPieces(dir.Write("cr.hex", strCr), 0), fromLf);
  // One piece per line shows that each carriage return ended its line.
  EXPECT_EQ(fromLf.size(), 200u);
}

TEST(IntelHexTextReader, ContinuesLineMarksTheRestOfACutLine) {
  hex_test::CScratchDir dir;
  ASSERT_TRUE(dir.Valid());
  const size_t kLimit = CIntelHexTextReader::kMaxPieceLength;
  // A line of twice the limit plus one, then a short line; each line end kind.
  for (const std::string strEnd : {"\n", "\r\n", "\r"}) {
    CIntelHexTextReader reader(0);
    ASSERT_TRUE(reader.Open(dir.Write("cut.hex", std::string(2 * kLimit + 1, 'A') + strEnd + "B" + strEnd)));
    std::vector<std::pair<size_t, bool>> pieces;  // length without the line end, continues the line
    std::string_view piece;
    while (reader.NextPiece(piece)) {
      pieces.emplace_back(
          piece.find_first_of("\r\n") == std::string_view::npos ? piece.size() : piece.find_first_of("\r\n"),
          reader.ContinuesLine());
    }
    // The cut line comes as two full pieces and then its last "A" with the line end; every piece
    // after the first of that line continues it, and "B" starts a new line.
    const std::vector<std::pair<size_t, bool>> expected = {{kLimit, false}, {kLimit, true}, {1, true}, {1, false}};
    EXPECT_EQ(pieces, expected) << (strEnd == "\r" ? "cr" : strEnd == "\n" ? "lf" : "crlf");
    // Rewind also clears the continuation state, so the first piece starts a line again.
    ASSERT_TRUE(reader.Rewind());
    ASSERT_TRUE(reader.NextPiece(piece));
    EXPECT_FALSE(reader.ContinuesLine());
  }
}

TEST(IntelHexTextReader, OpenRefusesWhatIsNoReadableFile) {
  hex_test::CScratchDir dir;
  ASSERT_TRUE(dir.Valid());
  CIntelHexTextReader reader;
  // A missing file, a directory and an empty path are all refused, and afterwards the reader has
  // nothing to read.
  EXPECT_FALSE(reader.Open(dir.Path("missing.hex")));
  EXPECT_FALSE(reader.Open(dir.Dir()));
  EXPECT_FALSE(reader.Open(""));
  EXPECT_FALSE(reader.IsOpen());
  std::string_view piece;
  EXPECT_FALSE(reader.NextPiece(piece));
}

TEST(IntelHexTextReader, EmptyFileHasNoPiecesAndRewindStartsOver) {
  hex_test::CScratchDir dir;
  ASSERT_TRUE(dir.Valid());
  CIntelHexTextReader reader;
  std::string_view piece;
  ASSERT_TRUE(reader.Open(dir.Write("empty.hex", "")));
  // An empty file ends at once, and that is not a read failure.
  EXPECT_FALSE(reader.NextPiece(piece));
  EXPECT_FALSE(reader.ReadFailed());

  // The same reader can open a second file, and each of its pieces keeps its line feed.
  ASSERT_TRUE(reader.Open(dir.Write("two.hex", "one\ntwo\n")));
  ASSERT_TRUE(reader.NextPiece(piece));
  ASSERT_TRUE(reader.NextPiece(piece));
  EXPECT_EQ(piece, "two\n");
  ASSERT_TRUE(reader.Rewind());
  ASSERT_TRUE(reader.NextPiece(piece));
  EXPECT_EQ(piece, "one\n");
  // After Close the reader neither reads nor rewinds.
  reader.Close();
  EXPECT_FALSE(reader.NextPiece(piece));
  EXPECT_FALSE(reader.Rewind());
}

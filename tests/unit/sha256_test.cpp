/*
 * Checks the SHA-256 code in three ways. Sha256Text is run on known vectors, one CSha256 is fed a
 * million bytes in 997-byte pieces, and the same text is fed split at every possible point. The
 * streaming cases show that Update calls may stop anywhere inside a 64-byte block while Final
 * still yields the one-shot digest.
 */
#include "formats/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct DigestCase {
  const char* pszName;
  std::string strInput;
  const char* pszDigest;
};

// The standard test vectors, plus lengths around the padding boundary (55 and 56 bytes need one
// and two final blocks), where a slip in the length field shows.
TEST(Sha256Test, StandardVectors) {
  // 55 data bytes plus the 0x80 byte plus the 8-byte length make 64, exactly one block. One more
  // data byte pushes the length into a second block, and 64 data bytes leave a block made only of
  // padding.
  const DigestCase arCases[] = {
      {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"two blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"long",
       "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrst"
       "u",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {"55 bytes", std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {"56 bytes", std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {"64 bytes", std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
  };
  for (const DigestCase& c : arCases) {
    EXPECT_EQ(Sha256Text(c.strInput), c.pszDigest) << c.pszName;
  }
}

TEST(Sha256Test, MillionAsFedInUnevenPieces) {
  CSha256 sha;
  const std::string strPiece(997, 'a');  // a prime length, so pieces straddle block edges
  size_t nLeft = 1000000;
  // 1000000 bytes arrive as 1003 pieces of 997 bytes and a last piece of 9.
  while (nLeft > 0) {
    const size_t nTake = std::min(nLeft, strPiece.size());
    sha.Update(std::string_view(strPiece.data(), nTake));
    nLeft -= nTake;
  }
  EXPECT_EQ(Sha256DigestText(sha.Final()), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Sha256Test, EveryByteSplitGivesTheSameDigest) {
  const std::string strData = "The quick brown fox jumps over the lazy dog, twice over the lazy dog.";
  const std::string strWhole = Sha256Text(strData);
  // The split runs from 0 up to the full size inclusive, so one Update of each pair is empty.
  for (size_t nSplit = 0; nSplit <= strData.size(); ++nSplit) {
    CSha256 sha;
    sha.Update(std::string_view(strData).substr(0, nSplit));
    sha.Update(std::string_view(strData).substr(nSplit));
    EXPECT_EQ(Sha256DigestText(sha.Final()), strWhole) << "split at " << nSplit;
  }
}

}  // namespace

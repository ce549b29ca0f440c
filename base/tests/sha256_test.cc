#include "base/sha256.h"

#include <gtest/gtest.h>

namespace {

TEST(Sha256, KnownDigests) {
  EXPECT_EQ(base::sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(base::sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Sha256, PiecesGiveTheDigestOfTheWholeAndADigestStartsAnew) {
  base::Sha256 digest;
  digest.update("a");
  digest.update("");
  digest.update("bc");
  EXPECT_EQ(digest.hexDigest(), base::sha256Hex("abc"));
  digest.update("abc");
  EXPECT_EQ(digest.hexDigest(), base::sha256Hex("abc"));
}

}  // namespace

// The checksums against the published test vectors (FIPS 180 examples), whole and fed in pieces.
#include "support/digest.hpp"

#include <gtest/gtest.h>

#include <string>

namespace trvs {
namespace {

// Digests are kept as lower-case hex text, 64 characters for SHA-256 and 40 for SHA-1, so they
// compare as strings.
struct Vector {
  std::string input;
  const char* sha256;
  const char* sha1;
};

// The 56-byte input matters for the padding: 56 + 1 + 8 = 65 bytes no longer fit a 64-byte block,
// so a second one is needed.
const Vector VECTORS[] = {
    {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
     "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
     "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1",
     "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    {std::string(1'000'000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0",
     "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
};

TEST(Digest, KnownVectors) {
  for (const auto& v : VECTORS) {
    const std::string name = v.input.substr(0, 20) + " (" + std::to_string(v.input.size()) + " bytes)";
    EXPECT_EQ(sha256_hex(v.input), v.sha256) << name;
    const auto sha1_bytes = sha1(v.input);
    EXPECT_EQ(hex_bytes(std::string_view(reinterpret_cast<const char*>(sha1_bytes.data()), sha1_bytes.size())), v.sha1)
        << name;
  }
}

TEST(Digest, PiecesGiveTheDigestOfTheWhole) {
  for (const auto& v : VECTORS) {
    // Pieces of 7 straddle the 64-byte block ends, pieces of 64 match them, and 4096 spans many
    // blocks at once.
    for (std::size_t piece : {1u, 7u, 64u, 4096u}) {
      if (v.input.size() > 100'000 && piece < 64) continue;
      Sha256 sha;
      // substr shortens the last piece. The empty input makes no update call, so hex() must also
      // work on a fresh object.
      for (std::size_t at = 0; at < v.input.size(); at += piece) sha.update(std::string_view(v.input).substr(at, piece));
      EXPECT_EQ(sha.hex(), v.sha256) << v.input.size() << " bytes in pieces of " << piece;
    }
  }
}

}  // namespace
}  // namespace trvs

// SHA-256 against the published check vectors (FIPS 180-2 appendix B and the empty message).
#include "util/sha256.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace rivulet {
namespace {

std::span<const uint8_t> bytes(std::string_view s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

TEST(Sha256, PublishedVectors) {
    struct Case {
        const char* why;
        std::string_view message;
        const char* digest;
    };
    const Case cases[] = {
        // One block, the standard's first example.
        {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // Padding alone fills the block.
        {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        // 56 bytes: the length no longer fits after the padding bit, so a second block is needed.
        {"448 bits", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(sha256_hex(bytes(c.message)), c.digest);
    }
}

TEST(Sha256, AMillionAsGivenInUnevenPiecesGivesTheStandardsDigest) {
    const std::vector<uint8_t> a(1000000, 'a');
    Sha256 s;
    // Pieces that straddle block boundaries in every way the buffer can be left.
    std::size_t at = 0;
    for (std::size_t piece = 1; at < a.size(); piece = piece % 131 + 1) {
        const std::size_t n = std::min(piece, a.size() - at);
        s.update({a.data() + at, n});
        at += n;
    }
    const Sha256::Digest d = s.finish();
    EXPECT_EQ(d, sha256(a));
    EXPECT_EQ(sha256_hex(a), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

}  // namespace
}  // namespace rivulet

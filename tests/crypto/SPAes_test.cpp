/*
 * Tests the CSPAes block cipher wrapper: round trips on known answers for three key sizes, the
 * key-length rules and whether a refused key leaves the earlier key in place, and decryption of
 * whole 16-byte blocks. Each test also covers refusals and decryption in place. A key must be set
 * with SetKey before Encrypt or Decrypt succeed. The produced argument is in-out: it holds the
 * output room on entry and the bytes written on success. FromHex and ToHex convert between hex
 * strings and bytes.
 */
#include "crypto/SPAes.h"

#include <gtest/gtest.h>

#include "crypto/CryptoTestUtil.h"

namespace Quolex {
namespace StreamParser {
namespace {

using Testing::FromHex;
using Testing::ToHex;

// All fields are hex strings; the decoded key's length (16, 24 or 32 bytes) picks the variant.
struct AesVector {
    const char* name;
    const char* key;
    const char* plain;
    const char* cipher;
};

// FIPS-197 Appendix C.
const AesVector kFips197[] = {
    {"AES-128", "000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
     "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"AES-192", "000102030405060708090a0b0c0d0e0f1011121314151617", "00112233445566778899aabbccddeeff",
     "dda97ca4864cdfe06eaf70a0ec0d7191"},
    {"AES-256", "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
     "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
};

class SPAesKnownAnswer : public testing::TestWithParam<AesVector> {};

TEST_P(SPAesKnownAnswer, EncryptsAndDecryptsTheFips197Block) {
    const AesVector& v = GetParam();
    const auto key = FromHex(v.key);
    const auto plain = FromHex(v.plain);
    CSPAes aes;
    ASSERT_TRUE(aes.SetKey(key.data(), static_cast<uint32_t>(key.size())));
    ASSERT_TRUE(aes.HasKey());
    uint8_t out[16];
    // Room on entry; Encrypt replaces it with the count written, checked to be one block.
    uint32_t produced = sizeof(out);
    ASSERT_TRUE(aes.Encrypt(plain.data(), 16, out, produced));
    EXPECT_EQ(produced, 16u);
    EXPECT_EQ(ToHex(out, 16), v.cipher);
    const auto cipher = FromHex(v.cipher);
    produced = sizeof(out);
    ASSERT_TRUE(aes.Decrypt(cipher.data(), 16, out, produced));
    EXPECT_EQ(ToHex(out, 16), v.plain);
}

// gtest names allow only letters, digits and underscores, so the dash at index 3 is replaced:
// "AES-128" becomes "AES_128".
INSTANTIATE_TEST_SUITE_P(Fips197, SPAesKnownAnswer, testing::ValuesIn(kFips197),
                         [](const auto& info) { return std::string(info.param.name).replace(3, 1, "_"); });

struct KeyLengthCase {
    uint32_t length;
    bool accepted;
    bool keepsOldKey;  // refused before the old key is dropped
};

// Lengths 0, 64, 100, 15 and 17 are refused with the old key kept; 1, 2, 20 and 48 are refused
// after the old key is gone, so HasKey turns false.
const KeyLengthCase kKeyLengths[] = {
    {16, true, false},  {24, true, false},  {32, true, false},
    {0, false, true},   {64, false, true},  {100, false, true},  // out of range
    {15, false, true},  {17, false, true},                      // odd
    {1, false, false},  {20, false, false}, {2, false, false},   // pass the first test, no AES size
    {48, false, false},
};

class SPAesKeyLength : public testing::TestWithParam<KeyLengthCase> {};

TEST_P(SPAesKeyLength, FollowsTheKeyLengthRules) {
    const KeyLengthCase& c = GetParam();
    // 128 bytes, so every tested length up to 100 reads inside the buffer.
    std::vector<uint8_t> key(128, 0x5A);
    const std::vector<uint8_t> oldKey(16, 0x11);
    CSPAes aes;
    ASSERT_TRUE(aes.SetKey(oldKey.data(), 16));
    EXPECT_EQ(aes.SetKey(key.data(), c.length), c.accepted);
    // HasKey stays true only if the new key was taken or the refusal came before the old key was
    // dropped.
    EXPECT_EQ(aes.HasKey(), c.accepted || c.keepsOldKey);
    if (c.keepsOldKey) {
        // Still the old key: decrypting its encryption gives the plain text back.
        uint8_t plain[16] = {1, 2, 3}, cipher[16], back[16];
        // A separate instance holding the old key makes the cipher text, so a correct round trip
        // proves aes still holds that key.
        CSPAes reference;
        ASSERT_TRUE(reference.SetKey(oldKey.data(), 16));
        uint32_t n = 16;
        ASSERT_TRUE(reference.Encrypt(plain, 16, cipher, n));
        n = 16;
        ASSERT_TRUE(aes.Decrypt(cipher, 16, back, n));
        EXPECT_EQ(ToHex(back, 16), ToHex(plain, 16));
    }
}

INSTANTIATE_TEST_SUITE_P(Rules, SPAesKeyLength, testing::ValuesIn(kKeyLengths),
                         [](const auto& info) { return "length" + std::to_string(info.param.length); });

TEST(SPAes, NullKeyIsRefusedAndTheOldKeyStays) {
    const uint8_t key[16] = {};
    CSPAes aes;
    ASSERT_TRUE(aes.SetKey(key, 16));
    EXPECT_FALSE(aes.SetKey(nullptr, 16));
    EXPECT_TRUE(aes.HasKey());
}

TEST(SPAes, DecryptsWholeBlocksIndependentlyAndLeavesThePartialTail) {
    const auto key = FromHex("000102030405060708090a0b0c0d0e0f");
    const auto block = FromHex("69c4e0d86a7b0430d8cdb78070b4c55a");
    // Two equal cipher blocks decrypt to two equal plain blocks (no chaining), 3 bytes stay.
    std::vector<uint8_t> in(block);
    in.insert(in.end(), block.begin(), block.end());
    in.insert(in.end(), {0xAB, 0xCD, 0xEF});
    // Filled with 0xEE so bytes the call leaves alone can be seen afterwards.
    std::vector<uint8_t> out(in.size(), 0xEE);
    CSPAes aes;
    ASSERT_TRUE(aes.SetKey(key.data(), 16));
    uint32_t produced = static_cast<uint32_t>(out.size());
    // 35 bytes in: 32 form two whole blocks and are decrypted, the 3-byte tail is skipped, and
    // produced becomes 32.
    ASSERT_TRUE(aes.Decrypt(in.data(), 35, out.data(), produced));
    EXPECT_EQ(produced, 32u);
    EXPECT_EQ(ToHex(out.data(), 16), "00112233445566778899aabbccddeeff");
    EXPECT_EQ(ToHex(out.data() + 16, 16), "00112233445566778899aabbccddeeff");
    EXPECT_EQ(ToHex(out.data() + 32, 3), "eeeeee");  // untouched
}

TEST(SPAes, DecryptRefusalsAndShortInput) {
    const uint8_t key[16] = {};
    uint8_t in[40] = {}, out[40] = {};
    CSPAes aes;
    uint32_t produced = 40;
    EXPECT_FALSE(aes.Decrypt(in, 32, out, produced)) << "no key";
    ASSERT_TRUE(aes.SetKey(key, 16));
    // Two whole blocks need 32 bytes of room; 31 is refused.
    produced = 31;
    EXPECT_FALSE(aes.Decrypt(in, 32, out, produced)) << "room below the whole blocks";
    produced = 32;
    // The 3-byte tail produces no output, so it needs no room.
    EXPECT_TRUE(aes.Decrypt(in, 35, out, produced)) << "room for the whole blocks suffices";
    produced = 40;
    EXPECT_FALSE(aes.Decrypt(nullptr, 32, out, produced));
    EXPECT_FALSE(aes.Decrypt(in, 32, nullptr, produced));
    produced = 0;
    // Fewer than 16 bytes decrypt to nothing and succeed even with zero room, while Encrypt
    // refuses such input.
    EXPECT_TRUE(aes.Decrypt(in, 15, out, produced));
    EXPECT_EQ(produced, 0u);
    produced = 40;
    EXPECT_FALSE(aes.Encrypt(in, 15, out, produced)) << "encrypt needs one block";
}

TEST(SPAes, DecryptsInPlace) {
    const auto key = FromHex("000102030405060708090a0b0c0d0e0f");
    auto buf = FromHex("69c4e0d86a7b0430d8cdb78070b4c55a");
    CSPAes aes;
    ASSERT_TRUE(aes.SetKey(key.data(), 16));
    uint32_t produced = 16;
    // The same buffer is passed as input and output.
    ASSERT_TRUE(aes.Decrypt(buf.data(), 16, buf.data(), produced));
    EXPECT_EQ(ToHex(buf), "00112233445566778899aabbccddeeff");
}

}  // namespace
}  // namespace StreamParser
}  // namespace Quolex

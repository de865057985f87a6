/*
 * Tests CSPDecrypt, which decrypts frames of encryption kind 8 with AES-256 in output-feedback
 * mode, and its DeriveKey, which is checked against SHA-256 and its chained continuation. SetKey
 * loads either 49-byte identified-key records or other input that is hashed into a key. Keys fill
 * ten slots in turn, and the eleventh goes back to slot 0. Decrypt picks a key by the frame's
 * 16-byte identifier and needs a check value that is the CRC-16 of a SHA-256 over identifier and
 * key. Expected check values and derived keys are computed here with OpenSSL's SHA256 and the
 * project's crc16, not taken from the decryptor.
 */
#include "crypto/SPDecrypt.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <cstring>

#include "crypto/CryptoTestUtil.h"
#include "rodir/Crc16.h"

namespace Quolex {
namespace StreamParser {
namespace {

using Testing::FromHex;
using Testing::ToHex;

// NIST SP 800-38A F.4.5, OFB-AES256.Decrypt.
const char* kNistKey = "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4";
const char* kNistIv = "000102030405060708090a0b0c0d0e0f";
const char* kNistCipher =
    "dc7e84bfda79164b7ecd8486985d38604febdc6740d20b3ac88f6ad82a4fb08d"
    "71ab47a086e86eedf39d1c5bba97c4080126141d67f37be8538f5a8be740e484";
const char* kNistPlain =
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";

// Builds a distinct 16-byte identifier for each n: byte 0 is 0xC0 and byte 15 is n. Because byte 0
// is nonzero, none of these equals the all-zero identifier that several tests use to reach slot 0.
std::vector<uint8_t> KeyId(uint8_t n) {
    std::vector<uint8_t> id(16, 0);
    id[0] = 0xC0;
    id[15] = n;
    return id;
}

// One 49-byte identified-key record.
std::vector<uint8_t> KeyRecord(const std::vector<uint8_t>& id, const std::vector<uint8_t>& key) {
    // Marker byte 1, then the identifier, then the key. A 16-byte identifier and a 32-byte key
    // give 1+16+32 = 49 bytes, the length each single-record SetKey call here passes.
    std::vector<uint8_t> record{1};
    record.insert(record.end(), id.begin(), id.end());
    record.insert(record.end(), key.begin(), key.end());
    return record;
}

// The check value, built here from its definition: CRC-16 of SHA-256(01 ':' id ':' key).
uint16_t ExpectedCheck(const std::vector<uint8_t>& id, const std::vector<uint8_t>& key) {
    // The hashed string is 0x01, ':', the 16 identifier bytes, ':', then the key. With a 32-byte
    // key that is 2+16+1+32 = 51 bytes.
    std::vector<uint8_t> s{0x01, ':'};
    s.insert(s.end(), id.begin(), id.end());
    s.push_back(':');
    s.insert(s.end(), key.begin(), key.end());
    uint8_t digest[32];
    SHA256(s.data(), s.size(), digest);
    // The CRC starts from 0 and covers all 32 digest bytes. The result fits in 16 bits, while the
    // check parameter and the frame's nKeyCheck take 32.
    return Utils::crc16(0, digest, 32);
}

// Sets kind 8, the identifier, the check and the IV on a frame passed through ClearFrame. id and
// iv must hold at least 16 bytes each, since exactly 16 are copied from each.
FrameInfo KindEightFrame(const std::vector<uint8_t>& id, uint32_t check, const std::vector<uint8_t>& iv) {
    FrameInfo frame;
    ClearFrame(frame);
    frame.nEncryptType = 8;
    std::memcpy(frame.abyKeyId, id.data(), 16);
    frame.nKeyCheck = check;
    std::memcpy(frame.abyIV, iv.data(), 16);
    return frame;
}

// The output is sized like the input, because key-stream decryption keeps the length. The buffer
// is returned whatever Decrypt reported, so callers read success only from *ok.
std::vector<uint8_t> Decrypted(CSPDecrypt& d, const FrameInfo& frame, const std::vector<uint8_t>& in, bool* ok) {
    std::vector<uint8_t> out(in.size());
    *ok = d.Decrypt(frame, in.data(), static_cast<int32_t>(in.size()), out.data());
    return out;
}

struct ShaVector {
    const char* message;
    const char* digest;
};

// Each message has a published SHA-256 digest. Asking for exactly 32 bytes must yield that plain
// digest.
TEST(SPDecrypt, DeriveKeyIsSha256OfTheInput) {
    const ShaVector kVectors[] = {
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"a", "ca978112ca1bbdcafac231b39a23dc4da786eff8147c4e72b9807785afee48bb"},
    };
    CSPDecrypt d;
    for (const auto& v : kVectors) {
        uint8_t out[32];
        ASSERT_TRUE(d.DeriveKey(reinterpret_cast<const uint8_t*>(v.message),
                                static_cast<uint32_t>(std::strlen(v.message)), out, 32));
        EXPECT_EQ(ToHex(out, 32), v.digest) << v.message;
    }
}

TEST(SPDecrypt, DeriveKeyLongerOutputContinuesTheHash) {
    const uint8_t in[] = {'a', 'b', 'c'};
    CSPDecrypt d;
    uint8_t out[70];
    // 70 bytes take three 32-byte blocks: 32 + 32 + the first 6 bytes of a third.
    ASSERT_TRUE(d.DeriveKey(in, 3, out, 70));
    // Block 2 is the hash of the input continued over block 1, i.e. SHA-256(in || block 1).
    std::vector<uint8_t> chained(in, in + 3);
    chained.insert(chained.end(), out, out + 32);
    uint8_t second[32];
    SHA256(chained.data(), chained.size(), second);
    EXPECT_EQ(ToHex(out + 32, 32), ToHex(second, 32));
    // Block 3 hashes the input followed by blocks 1 and 2, which is 3+32+32 = 67 bytes. Only its
    // first 70-64 = 6 bytes are compared.
    chained.insert(chained.end(), second, second + 32);
    uint8_t third[32];
    SHA256(chained.data(), chained.size(), third);
    EXPECT_EQ(ToHex(out + 64, 6), ToHex(third, 6));
}

TEST(SPDecrypt, DeriveKeyRefusals) {
    const uint8_t in[4] = {};
    uint8_t out[32];
    CSPDecrypt d;
    // Null input, zero input length and a negative output length are refused, while a request for
    // zero output bytes succeeds.
    EXPECT_FALSE(d.DeriveKey(nullptr, 4, out, 32));
    EXPECT_FALSE(d.DeriveKey(in, 0, out, 32));
    EXPECT_FALSE(d.DeriveKey(in, 4, out, -1));
    EXPECT_TRUE(d.DeriveKey(in, 4, out, 0));
}

TEST(SPDecrypt, SetKeyRefusals) {
    const std::vector<uint8_t> record = KeyRecord(KeyId(1), FromHex(kNistKey));
    CSPDecrypt d;
    // Kind 1 is refused even with a valid record, as are a null pointer and zero length. HasKey
    // shows that none of these failures stored anything.
    EXPECT_FALSE(d.SetKey(1, record.data(), 49));
    EXPECT_FALSE(d.SetKey(8, nullptr, 49));
    EXPECT_FALSE(d.SetKey(8, record.data(), 0));
    EXPECT_FALSE(d.HasKey());
    EXPECT_TRUE(d.SetKey(8, record.data(), 49));
    EXPECT_TRUE(d.HasKey());
}

TEST(SPDecrypt, DecryptsTheNistOfbVectorWithAnIdentifiedKey) {
    const auto key = FromHex(kNistKey);
    const auto id = KeyId(7);
    const auto record = KeyRecord(id, key);
    CSPDecrypt d;
    ASSERT_TRUE(d.SetKey(8, record.data(), 49));
    // The check comes from the same identifier and key the record carried, and the IV is the NIST
    // one, so the output must be the NIST plaintext.
    const FrameInfo frame = KindEightFrame(id, ExpectedCheck(id, key), FromHex(kNistIv));
    bool ok = false;
    EXPECT_EQ(ToHex(Decrypted(d, frame, FromHex(kNistCipher), &ok)), kNistPlain);
    EXPECT_TRUE(ok);
    // Output feedback works on any length: 35 bytes decrypt completely.
    auto head = FromHex(kNistCipher);
    // 35 bytes are two full 16-byte blocks plus 3 bytes. The expected text is the first 70 hex
    // digits, two per byte.
    head.resize(35);
    EXPECT_EQ(ToHex(Decrypted(d, frame, head, &ok)), std::string(kNistPlain).substr(0, 70));
    EXPECT_TRUE(ok);
}

TEST(SPDecrypt, DecryptRefusals) {
    const auto key = FromHex(kNistKey);
    const auto id = KeyId(7);
    const auto record = KeyRecord(id, key);
    CSPDecrypt d;
    ASSERT_TRUE(d.SetKey(8, record.data(), 49));
    const uint16_t check = ExpectedCheck(id, key);
    const auto iv = FromHex(kNistIv);
    const std::vector<uint8_t> in(32, 0x55);
    bool ok = true;

    // Flipping bit 0 of the check must fail even though the identifier is loaded.
    Decrypted(d, KindEightFrame(id, check ^ 1, iv), in, &ok);
    EXPECT_FALSE(ok) << "wrong check value";
    // KeyId(8) was never loaded, so no slot matches.
    Decrypted(d, KindEightFrame(KeyId(8), check, iv), in, &ok);
    EXPECT_FALSE(ok) << "unknown identifier";
    // Bit 16 is set while the low 16 bits still equal the CRC.
    Decrypted(d, KindEightFrame(id, check | 0x10000u, iv), in, &ok);
    EXPECT_FALSE(ok) << "the check is compared as 32 bits";
    // Every field is correct except the kind.
    FrameInfo kindOne = KindEightFrame(id, check, iv);
    kindOne.nEncryptType = 1;
    Decrypted(d, kindOne, in, &ok);
    EXPECT_FALSE(ok) << "not kind 8";
    uint8_t out[4];
    // Zero length, null input and null output are each refused on an otherwise valid frame.
    EXPECT_FALSE(d.Decrypt(KindEightFrame(id, check, iv), in.data(), 0, out));
    EXPECT_FALSE(d.Decrypt(KindEightFrame(id, check, iv), nullptr, 4, out));
    EXPECT_FALSE(d.Decrypt(KindEightFrame(id, check, iv), in.data(), 4, nullptr));
}

TEST(SPDecrypt, TwoRecordBlobStoresTwoKeys) {
    const auto keyA = std::vector<uint8_t>(32, 0xA1), keyB = std::vector<uint8_t>(32, 0xB2);
    auto blob = KeyRecord(KeyId(1), keyA);
    auto second = KeyRecord(KeyId(2), keyB);
    second[0] = 0x77;  // the marker of later records is not checked
    blob.insert(blob.end(), second.begin(), second.end());
    // Two 49-byte records in one blob; one SetKey call stores both.
    ASSERT_EQ(blob.size(), 98u);
    CSPDecrypt d;
    ASSERT_TRUE(d.SetKey(8, blob.data(), 98));
    const std::vector<uint8_t> iv(16, 3), in(20, 0);
    bool okA = false, okB = false;
    const auto streamA = Decrypted(d, KindEightFrame(KeyId(1), ExpectedCheck(KeyId(1), keyA), iv), in, &okA);
    const auto streamB = Decrypted(d, KindEightFrame(KeyId(2), ExpectedCheck(KeyId(2), keyB), iv), in, &okB);
    EXPECT_TRUE(okA);
    EXPECT_TRUE(okB);
    // Same IV and all-zero input, so each output is its key's stream alone. Different streams show
    // that each identifier reached its own key.
    EXPECT_NE(streamA, streamB);
}

TEST(SPDecrypt, EleventhKeyOverwritesSlotZero) {
    CSPDecrypt d;
    auto keyOf = [](int n) { return std::vector<uint8_t>(32, static_cast<uint8_t>(n)); };
    // Eleven single-record calls fill slots 0 to 9 with keys 1 to 10, then write key 11 over slot
    // 0.
    for (int n = 1; n <= 11; ++n) {
        const auto record = KeyRecord(KeyId(static_cast<uint8_t>(n)), keyOf(n));
        ASSERT_TRUE(d.SetKey(8, record.data(), 49));
    }
    const std::vector<uint8_t> iv(16, 0), in(16, 0);
    bool ok = true;
    Decrypted(d, KindEightFrame(KeyId(1), ExpectedCheck(KeyId(1), keyOf(1)), iv), in, &ok);
    EXPECT_FALSE(ok) << "the first key is gone";
    for (int n = 2; n <= 11; ++n) {
        Decrypted(d, KindEightFrame(KeyId(n), ExpectedCheck(KeyId(n), keyOf(n)), iv), in, &ok);
        EXPECT_TRUE(ok) << "key " << n;
    }
    // An all-zero identifier picks slot 0, which now holds the eleventh key.
    const std::vector<uint8_t> zeroId(16, 0);
    Decrypted(d, KindEightFrame(zeroId, ExpectedCheck(KeyId(11), keyOf(11)), iv), in, &ok);
    EXPECT_TRUE(ok);
    Decrypted(d, KindEightFrame(zeroId, ExpectedCheck(zeroId, keyOf(11)), iv), in, &ok);
    EXPECT_FALSE(ok) << "slot 0 is checked with its own identifier's check value";
}

TEST(SPDecrypt, ReplacedKeyIsUsedAfterAnEarlierDecryption) {
    // The decryptor keeps the last key schedule between frames; overwriting its slot must
    // not leave the old key in use.
    const std::vector<uint8_t> zeroId(16, 0), iv(16, 5), in(24, 0);
    const std::vector<uint8_t> keyA(32, 0xAA), keyB(32, 0xBB);
    CSPDecrypt d;
    const auto recordA = KeyRecord(KeyId(1), keyA);
    ASSERT_TRUE(d.SetKey(8, recordA.data(), 49));
    bool ok = false;
    // The zero identifier reaches slot 0, which still holds KeyId(1) with keyA, so streamA is
    // keyA's stream.
    const auto streamA = Decrypted(d, KindEightFrame(zeroId, ExpectedCheck(KeyId(1), keyA), iv), in, &ok);
    ASSERT_TRUE(ok);
    // Nine more records fill slots 1 to 9, so the next SetKey wraps to slot 0.
    for (int n = 2; n <= 10; ++n) {
        const auto record = KeyRecord(KeyId(static_cast<uint8_t>(n)), keyA);
        ASSERT_TRUE(d.SetKey(8, record.data(), 49));
    }
    const auto recordB = KeyRecord(KeyId(1), keyB);
    ASSERT_TRUE(d.SetKey(8, recordB.data(), 49));  // the eleventh: slot 0 again
    const auto streamB = Decrypted(d, KindEightFrame(zeroId, ExpectedCheck(KeyId(1), keyB), iv), in, &ok);
    ASSERT_TRUE(ok);
    // A fresh decryptor loaded only with recordB gives the stream keyB must produce, with no
    // earlier key schedule involved.
    CSPDecrypt reference;
    ASSERT_TRUE(reference.SetKey(8, recordB.data(), 49));
    EXPECT_EQ(streamB, Decrypted(reference, KindEightFrame(KeyId(1), ExpectedCheck(KeyId(1), keyB), iv), in, &ok));
    EXPECT_NE(streamA, streamB);
}

TEST(SPDecrypt, KeyMaterialBecomesTheSha256Key) {
    // 50 bytes starting with 1 are not a whole number of records: key material.
    std::vector<uint8_t> material(50, 0x42);
    material[0] = 1;
    uint8_t derived[32];
    // The expected key is SHA-256 of all 50 bytes, leading 1 included.
    SHA256(material.data(), material.size(), derived);
    const std::vector<uint8_t> key(derived, derived + 32), zeroId(16, 0);
    const auto iv = FromHex(kNistIv);
    CSPDecrypt d;
    ASSERT_TRUE(d.SetKey(8, material.data(), 50));

    // Reference: the same key stream from a key stored as an identified record.
    const auto record = KeyRecord(KeyId(9), key);
    CSPDecrypt reference;
    ASSERT_TRUE(reference.SetKey(8, record.data(), 49));
    const std::vector<uint8_t> in(37, 0x99);
    bool ok = false, refOk = false;
    // The material key is reached through the zero identifier, and its check is computed with the
    // zero identifier as well.
    const auto out = Decrypted(d, KindEightFrame(zeroId, ExpectedCheck(zeroId, key), iv), in, &ok);
    const auto expected = Decrypted(reference, KindEightFrame(KeyId(9), ExpectedCheck(KeyId(9), key), iv), in, &refOk);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(refOk);
    // Equal outputs over 37 bytes (two blocks and 5 more) show that the material became exactly
    // the SHA-256 computed above.
    EXPECT_EQ(out, expected);
}

TEST(SPDecrypt, KeyMaterialLeavesTheSlotIdentifierAsItWas) {
    // Ring: ten identified keys, then material lands in slot 0 and keeps identifier 1.
    CSPDecrypt d;
    // Ten records fill slots 0 to 9, so the next SetKey writes slot 0, whose identifier is
    // KeyId(1).
    for (int n = 1; n <= 10; ++n) {
        const auto record = KeyRecord(KeyId(static_cast<uint8_t>(n)), std::vector<uint8_t>(32, 0));
        ASSERT_TRUE(d.SetKey(8, record.data(), 49));
    }
    const std::vector<uint8_t> material{9, 9, 9};
    // Three bytes cannot contain a 49-byte record, so they are taken as material and hashed.
    ASSERT_TRUE(d.SetKey(8, material.data(), 3));
    uint8_t derived[32];
    SHA256(material.data(), material.size(), derived);
    const std::vector<uint8_t> key(derived, derived + 32), zeroId(16, 0);
    const std::vector<uint8_t> iv(16, 1), in(16, 0);
    bool ok = false;
    // The check of material keys is computed with a zero identifier, whatever the slot says.
    Decrypted(d, KindEightFrame(KeyId(1), ExpectedCheck(zeroId, key), iv), in, &ok);
    EXPECT_TRUE(ok);
}

}  // namespace
}  // namespace StreamParser
}  // namespace Quolex

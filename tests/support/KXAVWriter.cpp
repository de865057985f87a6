/*
 * Builds KXAV frames for tests: a 24-byte header, the extension items, the body and an 8-byte
 * trailer. The writer methods append items and note any body check or encryption; Build then works
 * on copies, filling the check value and encrypting the body in a set order, then adds the header
 * checksum and the trailer. Encryption calls OpenSSL EVP directly and the checks use zlib and a
 * plain word sum or XOR, so frames do not depend on the library's own decryptors.
 */
#include "support/KXAVWriter.h"

#include <openssl/evp.h>
#include <openssl/sha.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "rodir/Crc16.h"

namespace Quolex {
namespace StreamParser {
namespace Testing {
namespace {

// Independent of the library's decryptors: straight EVP calls.
void Cipher(const EVP_CIPHER* cipher, const Bytes& key, const uint8_t* iv, uint8_t* data, size_t n) {
    // Encrypts in place with padding off, so the output is exactly n bytes; callers give ECB a
    // whole number of 16-byte blocks.
    if (n == 0) return;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int written = 0;
    if (ctx == nullptr || EVP_EncryptInit_ex(ctx, cipher, nullptr, key.data(), iv) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx, 0) != 1 ||
        EVP_EncryptUpdate(ctx, data, &written, data, static_cast<int>(n)) != 1)
        throw std::runtime_error("test encryption failed");
    EVP_CIPHER_CTX_free(ctx);
}

const EVP_CIPHER* EcbFor(size_t keyLength) {
    // 16 bytes picks AES-128, 24 AES-192, and any other length AES-256.
    return keyLength == 16 ? EVP_aes_128_ecb() : keyLength == 24 ? EVP_aes_192_ecb() : EVP_aes_256_ecb();
}

// Method 2 is CRC-32, 0 the sum and 1 the XOR of little-endian 32-bit words, with a short last
// word zero-filled; any other method gives 0. For {1,2,3,4,5}, method 0: 0x04030201 + 0x05 =
// 0x04030206.
uint32_t CheckOf(uint8_t method, const Bytes& body) {
    if (method == 2) return static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size())));
    if (method > 1) return 0;
    uint32_t value = 0;
    for (size_t i = 0; i < body.size(); i += 4) {
        uint32_t word = 0;
        for (size_t k = 0; k < 4 && i + k < body.size(); ++k) word |= uint32_t{body[i + k]} << (8 * k);
        value = method == 0 ? value + word : value ^ word;
    }
    return value;
}

}  // namespace

Bytes Le16(uint32_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }
Bytes Le24(uint32_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16)}; }
Bytes Le32(uint32_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

uint32_t PackTime(int year, int month, int day, int hour, int minute, int second) {
    // Year minus 2000 from bit 26, month from bit 22, day from 17, hour from 12, minute from 6,
    // seconds in the low 6 bits.
    return (static_cast<uint32_t>(year - 2000) << 26) | (static_cast<uint32_t>(month) << 22) |
           (static_cast<uint32_t>(day) << 17) | (static_cast<uint32_t>(hour) << 12) |
           (static_cast<uint32_t>(minute) << 6) | static_cast<uint32_t>(second);
}

Bytes PatternBody(size_t n, uint8_t seed) {
    Bytes body(n);
    // Masking to 0..63 keeps every byte below 'K' (0x4B), so no body byte equals 'K'.
    for (size_t i = 0; i < n; ++i) body[i] = static_cast<uint8_t>((seed + i * 13) & 0x3F);  // below 'K'
    return body;
}

Bytes Kind8Key::Record() const { return Cat({{1}, keyId, key}); }

uint16_t Kind8Key::Check() const {
    // SHA-256 over 0x01, ':', keyId, ':', key; the check is the CRC-16 of the 32-byte digest.
    const Bytes s = Cat({{0x01, ':'}, keyId, {':'}, key});
    uint8_t digest[32];
    SHA256(s.data(), s.size(), digest);
    return Utils::crc16(0, digest, 32);
}

KXAVWriter& KXAVWriter::Item(const Bytes& item) {
    m_items.insert(m_items.end(), item.begin(), item.end());
    return *this;
}

KXAVWriter& KXAVWriter::BodyCheck(uint8_t method, std::optional<uint32_t> value) {
    // itemPos is where this item starts; Build writes the 32-bit check over its bytes 1 to 4, and
    // the method sits in byte 7.
    m_bodyCheck = BodyCheckSpec{method, value, m_items.size()};
    return Item({0x88, 0, 0, 0, 0, 0, 0, method});
}

KXAVWriter& KXAVWriter::EncryptKind1(const Bytes& aesKey) {
    // No length means the whole body from offset 0.
    m_kind1 = Kind1Spec{aesKey, 0, std::nullopt};
    return Item({0x89, 0, 0, 0});
}

KXAVWriter& KXAVWriter::EncryptKind1Range(const Bytes& aesKey, uint16_t offset, uint32_t length) {
    m_kind1 = Kind1Spec{aesKey, offset, length};
    return Item(Cat({{0x95, 0}, Le16(offset), Le32(length)}));
}

KXAVWriter& KXAVWriter::EncryptKind8(const Kind8Key& key, const Bytes& iv, uint32_t offset, uint32_t length,
                                     std::optional<uint16_t> check, bool zeroIdInItem) {
    m_kind8 = Kind8Spec{key.key, iv, offset, length};
    const Bytes id = zeroIdInItem ? Bytes(16, 0) : key.keyId;
    // The length byte 43 equals the item's full size when keyId and iv are 16 bytes each: 2 + 1 +
    // 3 + 3 + 16 + 2 + 16. With zeroIdInItem the item shows 16 zero bytes, but the key and the
    // default check still come from key.
    return Item(Cat({{0xB5, 43, 1}, Le24(offset), Le24(length), id, Le16(check.value_or(key.Check())), iv}));
}

Bytes KXAVWriter::Build() const {
    Bytes items = m_items;
    Bytes body = m_body;
    // An explicit value replaces the computed check; without a BodyCheck item nothing is written.
    auto fillCheck = [&](const Bytes& over) {
        if (!m_bodyCheck) return;
        const Bytes value = Le32(m_bodyCheck->value.value_or(CheckOf(m_bodyCheck->method, over)));
        std::copy(value.begin(), value.end(), items.begin() + static_cast<long>(m_bodyCheck->itemPos) + 1);
    };
    if (m_kind8) {
        // For kind 8 the check covers the plaintext; the range is clipped to the body, and an
        // offset at or past the end encrypts nothing.
        fillCheck(body);  // checked after decryption
        const size_t end = std::min(body.size(), size_t{m_kind8->offset} + m_kind8->length);
        if (m_kind8->offset < end)
            Cipher(EVP_aes_256_ofb(), m_kind8->key, m_kind8->iv.data(), body.data() + m_kind8->offset,
                   end - m_kind8->offset);
    }
    if (m_kind1) {
        const size_t offset = std::min(body.size(), size_t{m_kind1->offset});
        // Offset and length are clipped to the body and only whole 16-byte blocks are encrypted.
        // For a 40-byte body, offset 4 and no length: length 36, bytes 4 to 35 encrypted, 36 to 39
        // left plain. With kind 8 as well, this runs over the kind-8 output.
        const size_t length = std::min(body.size() - offset, size_t{m_kind1->length.value_or(uint32_t(body.size()))});
        Cipher(EcbFor(m_kind1->key.size()), m_kind1->key, nullptr, body.data() + offset, length - length % 16);
    }
    if (!m_kind8) fillCheck(body);  // kind-1 bodies are checked as stored

    // The extension length byte defaults to the item bytes, and more than 255 of them throws.
    const uint8_t extLength = m_extLength.value_or(static_cast<uint8_t>(items.size()));
    if (items.size() > 255) throw std::runtime_error("extension area over 255 bytes");
    // 24 header bytes + items + body + 8 trailer bytes; for an 8-byte item and a 100-byte body,
    // 140.
    const uint32_t length = static_cast<uint32_t>(24 + items.size() + body.size() + 8);
    Bytes frame = Cat({{'K', 'X', 'A', 'V', m_type, m_subType, 0, 0},
                       Le32(m_seq),
                       Le32(m_headerLength.value_or(length)),
                       Le32(m_time),
                       Le16(m_timeStamp),
                       {extLength, 0}});
    uint32_t sum = 0;
    // Byte 23 is the low 8 bits of the sum of header bytes 0 to 22, unless an override is set.
    for (int i = 0; i < 23; ++i) sum += frame[i];
    frame[23] = m_checksum.value_or(static_cast<uint8_t>(sum));
    frame.insert(frame.end(), items.begin(), items.end());
    frame.insert(frame.end(), body.begin(), body.end());
    // The trailer code replaces "kxav" and exactly 4 of its characters are copied; the trailer
    // length defaults to the same total as the header.
    const char* code = m_trailerCode ? m_trailerCode : "kxav";
    frame.insert(frame.end(), code, code + 4);
    const Bytes trailerLength = Le32(m_trailerLength.value_or(length));
    frame.insert(frame.end(), trailerLength.begin(), trailerLength.end());
    return frame;
}

}  // namespace Testing
}  // namespace StreamParser
}  // namespace Quolex

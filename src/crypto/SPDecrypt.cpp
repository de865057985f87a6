/*
 * Holds a ten-slot ring of AES-256 keys with their identifiers and CRC-based check values, and
 * decrypts frame bodies in OFB mode. SetKey stores either 49-byte identified records or one
 * SHA-256-derived key through StoreKey. Decrypt finds the slot by the frame's identifier, verifies
 * its check value, and rebuilds the cached key schedule only when the slot changes.
 */
#include "crypto/SPDecrypt.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cstring>

#include "rodir/Crc16.h"

namespace Quolex {
namespace StreamParser {
namespace {

constexpr uint8_t kIdentifiedKeyMarker = 1;
constexpr uint32_t kDigestLength = SHA256_DIGEST_LENGTH;
static_assert(kDigestLength == CSPDecrypt::kKeyLength, "a derived key is one SHA-256 digest");

bool IsAllZero(const uint8_t* bytes, size_t n) {
    uint8_t any = 0;
    for (size_t i = 0; i < n; ++i) any |= bytes[i];
    return any == 0;
}

}  // namespace

CSPDecrypt::CSPDecrypt() {
    std::memset(m_keyIds, 0, sizeof(m_keyIds));
    std::memset(m_keys, 0, sizeof(m_keys));
    std::memset(m_checks, 0, sizeof(m_checks));
}

CSPDecrypt::~CSPDecrypt() {
    EVP_CIPHER_CTX_free(m_ctx);
    OPENSSL_cleanse(m_keys, sizeof(m_keys));
}

bool CSPDecrypt::CheckValue(const uint8_t* keyId, const uint8_t* key, uint16_t& check) {
    // 51 bytes: the leading 0x01, two ':' separators, the 16-byte identifier and the 32-byte key.
    uint8_t bound[1 + 1 + kKeyIdLength + 1 + kKeyLength];
    size_t n = 0;
    bound[n++] = 0x01;
    bound[n++] = ':';
    std::memcpy(bound + n, keyId, kKeyIdLength);
    n += kKeyIdLength;
    bound[n++] = ':';
    std::memcpy(bound + n, key, kKeyLength);
    n += kKeyLength;
    uint8_t digest[kDigestLength];
    const bool ok = SHA256(bound, n, digest) != nullptr;
    // The buffer holds key bytes, so it is wiped whether or not hashing succeeded.
    OPENSSL_cleanse(bound, sizeof(bound));
    if (!ok) return false;
    check = Utils::crc16(0, digest, kDigestLength);
    return true;
}

void CSPDecrypt::StoreKey(const uint8_t* keyId, const uint8_t* key, uint16_t check) {
    if (static_cast<int>(m_nextSlot) == m_ctxSlot) m_ctxSlot = -1;  // the cached schedule is stale
    if (keyId != nullptr) std::memcpy(m_keyIds[m_nextSlot], keyId, kKeyIdLength);
    std::memcpy(m_keys[m_nextSlot], key, kKeyLength);
    m_checks[m_nextSlot] = check;
    // m_nextSlot wraps from 9 to 0; m_hasKey stays set once any key is stored.
    m_nextSlot = (m_nextSlot + 1) % kSlotCount;
    m_hasKey = 1;
}

bool CSPDecrypt::SetKey(uint32_t keyType, const uint8_t* data, uint32_t length) {
    if (keyType != kKeyType || data == nullptr || length == 0) return false;
    // Example: length 98 with data[0] == 1 is two records at offsets 0 and 49; length 50 falls
    // through to derivation.
    if (data[0] == kIdentifiedKeyMarker && length % kKeyRecordLength == 0) {
        // The marker of later records is not checked.
        for (uint32_t at = 0; at < length; at += kKeyRecordLength) {
            const uint8_t* keyId = data + at + 1;
            const uint8_t* key = keyId + kKeyIdLength;
            uint16_t check = 0;
            // A failure here returns false with the earlier records of the same call already
            // stored.
            if (!CheckValue(keyId, key, check)) return false;
            StoreKey(keyId, key, check);
        }
        return true;
    }
    uint8_t key[kKeyLength];
    if (!DeriveKey(data, length, key, kKeyLength)) return false;
    static const uint8_t kZeroId[kKeyIdLength] = {};
    uint16_t check = 0;
    const bool ok = CheckValue(kZeroId, key, check);
    if (ok) StoreKey(nullptr, key, check);
    // The local copy is wiped on both paths.
    OPENSSL_cleanse(key, sizeof(key));
    return ok;
}

bool CSPDecrypt::DeriveKey(const uint8_t* in, uint32_t length, uint8_t* out, int32_t outLength) {
    if (in == nullptr || length < 1 || outLength < 0) return false;
    if (outLength > 0 && out == nullptr) return false;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_MD_CTX* copy = EVP_MD_CTX_new();
    // ctx accumulates `in` followed by every output block; each round finalises a copy, so ctx
    // stays open for the next update.
    bool ok = ctx != nullptr && copy != nullptr && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1 &&
              EVP_DigestUpdate(ctx, in, length) == 1;
    uint8_t block[kDigestLength];
    for (int32_t done = 0; ok && done < outLength;) {
        unsigned int n = 0;
        ok = EVP_MD_CTX_copy_ex(copy, ctx) == 1 && EVP_DigestFinal_ex(copy, block, &n) == 1 &&
             n == kDigestLength && EVP_DigestUpdate(ctx, block, kDigestLength) == 1;
        if (!ok) break;
        // Example: outLength 40 gives SHA-256(in), then the first 8 bytes of SHA-256(in || first
        // block).
        const int32_t take = outLength - done < int32_t{kDigestLength} ? outLength - done : int32_t{kDigestLength};
        std::memcpy(out + done, block, static_cast<size_t>(take));
        done += take;
    }
    OPENSSL_cleanse(block, sizeof(block));
    EVP_MD_CTX_free(copy);
    EVP_MD_CTX_free(ctx);
    return ok;
}

int CSPDecrypt::FindSlot(const uint8_t* keyId) const {
    // An all-zero identifier always means slot 0, even when a stored record has that identifier in
    // another slot.
    if (IsAllZero(keyId, kKeyIdLength)) return 0;
    for (int slot = 0; slot < kSlotCount; ++slot)
        if (std::memcmp(m_keyIds[slot], keyId, kKeyIdLength) == 0) return slot;
    return -1;
}

bool CSPDecrypt::Decrypt(const FrameInfo& frame, const uint8_t* in, int32_t length, uint8_t* out) {
    if (in == nullptr || out == nullptr || length <= 0 || frame.nEncryptType != kKeyType) return false;
    const int slot = FindSlot(frame.abyKeyId);
    // A wrong identifier or check value refuses the frame before any cipher state is touched.
    if (slot < 0 || frame.nKeyCheck != m_checks[slot]) return false;
    if (m_ctx == nullptr && (m_ctx = EVP_CIPHER_CTX_new()) == nullptr) return false;
    // The key schedule is kept while frames use the same slot; only the IV changes per frame.
    if (slot != m_ctxSlot) {
        // Marked invalid first, so a failed init cannot leave m_ctxSlot naming a half-set context.
        m_ctxSlot = -1;
        if (EVP_EncryptInit_ex(m_ctx, EVP_aes_256_ofb(), nullptr, m_keys[slot], nullptr) != 1) return false;
        m_ctxSlot = slot;
    }
    // OFB: the key stream is the IV encrypted again and again, so decrypting is the same
    // operation as encrypting and any length works.
    int written = 0;
    // The null cipher and key keep the cached schedule and only load this frame's IV, restarting
    // the key stream.
    return EVP_EncryptInit_ex(m_ctx, nullptr, nullptr, nullptr, frame.abyIV) == 1 &&
           EVP_EncryptUpdate(m_ctx, out, &written, in, length) == 1 && written == length;
}

}  // namespace StreamParser
}  // namespace Quolex

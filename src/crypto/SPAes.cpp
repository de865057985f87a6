/*
 * Adapts OpenSSL's EVP AES-ECB, with padding off, to the block-cipher interface. SetKey builds an
 * encrypting and a decrypting context from one key. Encrypt and Decrypt both run Transform, which
 * passes only whole 16-byte blocks to EVP in int-sized slices. The two contexts are always created
 * and freed as a pair.
 */
#include "crypto/SPAes.h"

#include <openssl/evp.h>

#include <climits>

namespace Quolex {
namespace StreamParser {
namespace {

constexpr uint32_t kBlockSize = 16;
constexpr uint32_t kMaxKeyLength = 64;

// The key length in bytes selects the AES variant; any other length yields null and SetKey fails.
const EVP_CIPHER* CipherForKeyLength(uint32_t length) {
    switch (length) {
        case 16: return EVP_aes_128_ecb();
        case 24: return EVP_aes_192_ecb();
        case 32: return EVP_aes_256_ecb();
        default: return nullptr;
    }
}

EVP_CIPHER_CTX* MakeContext(const EVP_CIPHER* cipher, const uint8_t* key, bool encrypt) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (ctx == nullptr) return nullptr;
    // Padding is off, so each update on block-aligned input writes exactly its input length, which
    // Transform checks.
    if (EVP_CipherInit_ex(ctx, cipher, nullptr, key, nullptr, encrypt ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx, 0) != 1) {
        EVP_CIPHER_CTX_free(ctx);
        return nullptr;
    }
    return ctx;
}

}  // namespace

CSPAes::~CSPAes() { Release(); }

void CSPAes::Release() {
    // EVP_CIPHER_CTX_free wipes the key schedule.
    EVP_CIPHER_CTX_free(m_encrypt);
    EVP_CIPHER_CTX_free(m_decrypt);
    m_encrypt = nullptr;
    m_decrypt = nullptr;
}

bool CSPAes::SetKey(const uint8_t* key, uint32_t length) {
    if (key == nullptr || length == 0 || length >= kMaxKeyLength) return false;
    if (length % 2 == 1 && length != 1) return false;
    Release();
    const EVP_CIPHER* cipher = CipherForKeyLength(length);
    if (cipher == nullptr) return false;
    m_encrypt = MakeContext(cipher, key, true);
    m_decrypt = MakeContext(cipher, key, false);
    if (m_encrypt == nullptr || m_decrypt == nullptr) {
        Release();
        return false;
    }
    return true;
}

bool CSPAes::Transform(EVP_CIPHER_CTX* ctx, const uint8_t* in, uint32_t length, uint8_t* out, uint32_t& produced) {
    if (ctx == nullptr || in == nullptr || out == nullptr) return false;
    // Example: length 40 gives whole 32; the last 8 bytes are neither read nor written, and
    // produced must have been at least 32 on entry.
    const uint32_t whole = length - length % kBlockSize;
    if (produced < whole) return false;
    // EVP counts in int; transform huge regions in slices that stay block-aligned.
    constexpr uint32_t kSlice = (INT_MAX / kBlockSize) * kBlockSize;
    uint32_t done = 0;
    while (done < whole) {
        const uint32_t n = whole - done < kSlice ? whole - done : kSlice;
        int written = 0;
        if (EVP_CipherUpdate(ctx, out + done, &written, in + done, static_cast<int>(n)) != 1 ||
            written != static_cast<int>(n))
            return false;
        done += n;
    }
    // On a failed slice, produced keeps its entry value although earlier slices were already
    // written to out.
    produced = whole;
    return true;
}

bool CSPAes::Encrypt(const uint8_t* in, uint32_t length, uint8_t* out, uint32_t& produced) {
    if (length < kBlockSize) return false;
    return Transform(m_encrypt, in, length, out, produced);
}

bool CSPAes::Decrypt(const uint8_t* in, uint32_t length, uint8_t* out, uint32_t& produced) {
    return Transform(m_decrypt, in, length, out, produced);
}

}  // namespace StreamParser
}  // namespace Quolex

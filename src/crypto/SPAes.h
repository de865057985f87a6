// Kind-1 decryptor of KXAV frame bodies: AES (FIPS-197) with one key of 128, 192 or 256 bits
// in electronic-codebook mode. Only whole 16-byte blocks are transformed; a trailing partial
// block is the caller's to leave as stored.
//
// The block cipher is OpenSSL's (EVP, ECB, no padding). One object serves one thread at a
// time.
#pragma once

#include <cstdint>

#include "crypto/Encrypt.h"

typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;

namespace Quolex {
namespace StreamParser {

class CSPAes : public IEncrypt {
public:
    CSPAes() = default;
    ~CSPAes() override;
    CSPAes(const CSPAes&) = delete;
    CSPAes& operator=(const CSPAes&) = delete;

    bool HasKey() override { return m_decrypt != nullptr; }
    // Refused, with the current key kept: null key, length 0 or >= 64, odd length other
    // than 1. Otherwise the current key is dropped first; only 16, 24 and 32 bytes then
    // give a new key.
    bool SetKey(const uint8_t* key, uint32_t length) override;
    // Whole blocks only: produced := length rounded down to 16. False without a key, for
    // null pointers, or when `produced` on entry is below that amount. Encrypt also refuses
    // lengths below one block; Decrypt accepts them and produces nothing.
    bool Encrypt(const uint8_t* in, uint32_t length, uint8_t* out, uint32_t& produced) override;
    bool Decrypt(const uint8_t* in, uint32_t length, uint8_t* out, uint32_t& produced) override;

private:
    void Release();
    bool Transform(EVP_CIPHER_CTX* ctx, const uint8_t* in, uint32_t length, uint8_t* out, uint32_t& produced);

    EVP_CIPHER_CTX* m_encrypt = nullptr;
    EVP_CIPHER_CTX* m_decrypt = nullptr;
};

}  // namespace StreamParser
}  // namespace Quolex

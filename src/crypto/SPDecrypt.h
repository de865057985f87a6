// Kind-8 decryptor of KXAV frame bodies: up to ten identified 256-bit keys in a ring, each
// bound to its identifier by a 16-bit check value, and AES-256 in output-feedback mode with
// the frame's own initialisation vector.
//
// Keys come from the caller (SetDecryptKey of the stream parser) and from key frames inside
// the stream; both fill the same ring, the eleventh key overwriting the oldest. Keys are never
// logged and are wiped when the object dies. One object serves one thread at a time.
#pragma once

#include <cstdint>

#include "core/FrameInfo.h"

typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;

namespace Quolex {
namespace StreamParser {

class CSPDecrypt {
public:
    static constexpr uint32_t kKeyType = 8;
    static constexpr int kSlotCount = 10;
    static constexpr uint32_t kKeyIdLength = 16;
    static constexpr uint32_t kKeyLength = 32;
    // One identified-key record: a marker byte (1), the identifier and the key.
    static constexpr uint32_t kKeyRecordLength = 1 + kKeyIdLength + kKeyLength;

    CSPDecrypt();
    virtual ~CSPDecrypt();
    CSPDecrypt(const CSPDecrypt&) = delete;
    CSPDecrypt& operator=(const CSPDecrypt&) = delete;

    virtual bool HasKey() { return m_hasKey != 0; }
    // Key type must be 8. Data that starts with 1 and is a whole number of 49-byte records
    // holds identified keys; anything else is key material whose SHA-256 becomes one key
    // (identifier left as the slot had it).
    virtual bool SetKey(uint32_t keyType, const uint8_t* data, uint32_t length);
    // Decrypts `length` bytes of `in` into `out` with the key named by the frame's abyKeyId
    // (all zero: slot 0), after checking the frame's nKeyCheck against that key. Any length.
    virtual bool Decrypt(const FrameInfo& frame, const uint8_t* in, int32_t length, uint8_t* out);
    // SHA-256 of `in` for the first 32 bytes; longer outputs continue the hash over each
    // 32-byte block to give the next.
    virtual bool DeriveKey(const uint8_t* in, uint32_t length, uint8_t* out, int32_t outLength);

    // The check value that binds an identifier to a key: CRC-16 (initial 0) of SHA-256 over
    // 0x01 ':' identifier ':' key.
    static bool CheckValue(const uint8_t* keyId, const uint8_t* key, uint16_t& check);

private:
    void StoreKey(const uint8_t* keyId, const uint8_t* key, uint16_t check);
    int FindSlot(const uint8_t* keyId) const;

    uint8_t m_keyIds[kSlotCount][kKeyIdLength];
    uint8_t m_keys[kSlotCount][kKeyLength];
    uint16_t m_checks[kSlotCount];
    uint32_t m_nextSlot = 0;
    uint8_t m_hasKey = 0;
    EVP_CIPHER_CTX* m_ctx = nullptr;  // reused for every frame
    int m_ctxSlot = -1;               // slot whose key schedule m_ctx holds
};

}  // namespace StreamParser
}  // namespace Quolex

// Block-cipher interface of the decryptors of encrypted KXAV frame bodies.
#pragma once

#include <cstdint>

namespace Quolex {
namespace StreamParser {

class IEncrypt {
public:
    virtual ~IEncrypt() = default;
    virtual bool HasKey() = 0;
    // Replaces the key; false when the key is refused (see the implementation for the rules).
    virtual bool SetKey(const uint8_t* key, uint32_t length) = 0;
    // Transform `length` bytes of `in` into `out`. `produced` holds the room in `out` on entry
    // and the number of bytes written on return.
    virtual bool Encrypt(const uint8_t* in, uint32_t length, uint8_t* out, uint32_t& produced) = 0;
    virtual bool Decrypt(const uint8_t* in, uint32_t length, uint8_t* out, uint32_t& produced) = 0;
};

}  // namespace StreamParser
}  // namespace Quolex

// Builds KXAV frames for tests: header with checksum, extension items, body, trailer, body
// check item and encryption are filled in, so that a test states only the field it is about.
// Damage is asked for explicitly (wrong checksum, lengths, trailer).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace Quolex {
namespace StreamParser {
namespace Testing {

using Bytes = std::vector<uint8_t>;

Bytes Le16(uint32_t v);
Bytes Le24(uint32_t v);
Bytes Le32(uint32_t v);
Bytes Cat(std::initializer_list<Bytes> parts);
// Packed header time: bits 0-5 second, 6-11 minute, 12-16 hour, 17-21 day, 22-25 month,
// 26-31 year - 2000.
uint32_t PackTime(int year, int month, int day, int hour, int minute, int second);
// A body of n bytes with a recognisable pattern that contains neither "KXAV" nor "kxav".
Bytes PatternBody(size_t n, uint8_t seed = 0);

// Identified kind-8 key: the 49-byte record SetKey takes, and its check value.
struct Kind8Key {
    Bytes keyId;  // 16 bytes
    Bytes key;    // 32 bytes
    Bytes Record() const;
    uint16_t Check() const;
};

class KXAVWriter {
public:
    // Header type and sub-type bytes (0xFD I, 0xFC P, 0xFE B, 0xFB JPEG, 0xF0 audio,
    // 0xF1/0xF2/0x55 data).
    explicit KXAVWriter(uint8_t type = 0xFD, uint8_t subType = 0) : m_type(type), m_subType(subType) {}

    KXAVWriter& Seq(uint32_t seq) { m_seq = seq; return *this; }
    KXAVWriter& Time(uint32_t packed) { m_time = packed; return *this; }
    KXAVWriter& TimeStamp(uint16_t ts) { m_timeStamp = ts; return *this; }
    // Appends one raw extension item (tag and bytes as given).
    KXAVWriter& Item(const Bytes& item);
    KXAVWriter& Body(const Bytes& body) { m_body = body; return *this; }

    // Item 0x88 with the value of `method` over the body as the parser will check it (the
    // clear body for kind-8 frames, the stored body otherwise), or an explicit value.
    KXAVWriter& BodyCheck(uint8_t method, std::optional<uint32_t> value = std::nullopt);
    // Item 0x89 (kind 1, whole body) and AES-ECB encryption of the body's whole blocks.
    KXAVWriter& EncryptKind1(const Bytes& aesKey);
    // Item 0x95 (kind 1 with a range).
    KXAVWriter& EncryptKind1Range(const Bytes& aesKey, uint16_t offset, uint32_t length);
    // Item 0xB5 and AES-256-OFB encryption of the region. `check` overrides the key's check
    // value; an all-zero `keyId` in the item selects slot 0.
    KXAVWriter& EncryptKind8(const Kind8Key& key, const Bytes& iv, uint32_t offset, uint32_t length,
                             std::optional<uint16_t> check = std::nullopt, bool zeroIdInItem = false);

    // Damage.
    KXAVWriter& Checksum(uint8_t value) { m_checksum = value; return *this; }
    KXAVWriter& HeaderLength(uint32_t value) { m_headerLength = value; return *this; }
    KXAVWriter& TrailerLength(uint32_t value) { m_trailerLength = value; return *this; }
    KXAVWriter& TrailerCode(const char* code4) { m_trailerCode = code4; return *this; }
    KXAVWriter& ExtLength(uint8_t value) { m_extLength = value; return *this; }

    Bytes Build() const;

private:
    uint8_t m_type;
    uint8_t m_subType;
    uint32_t m_seq = 0;
    uint32_t m_time = 0;
    uint16_t m_timeStamp = 0;
    Bytes m_items;
    Bytes m_body;
    struct BodyCheckSpec {
        uint8_t method;
        std::optional<uint32_t> value;
        size_t itemPos;
    };
    std::optional<BodyCheckSpec> m_bodyCheck;
    struct Kind1Spec {
        Bytes key;
        uint32_t offset;
        std::optional<uint32_t> length;  // whole body when unset
    };
    std::optional<Kind1Spec> m_kind1;
    struct Kind8Spec {
        Bytes key;
        Bytes iv;
        uint32_t offset;
        uint32_t length;
    };
    std::optional<Kind8Spec> m_kind8;
    std::optional<uint8_t> m_checksum;
    std::optional<uint32_t> m_headerLength;
    std::optional<uint32_t> m_trailerLength;
    const char* m_trailerCode = nullptr;
    std::optional<uint8_t> m_extLength;
};

}  // namespace Testing
}  // namespace StreamParser
}  // namespace Quolex

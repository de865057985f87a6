// Bounds-checked reading of bytes from a span. Every parser reads input through this class
// (or through CLogicData::GetPointer) instead of doing its own pointer arithmetic. It sits in
// the infrastructure layer so that the container parsers (through core/ByteReader.h) and the
// IVS record parser share one reader.
//
// Reads return false once the span is exhausted and the failure sticks: a parser may read a
// run of fields and test ok() once. A failed read leaves its output at 0.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Quolex {
namespace StreamParser {

class ByteReader {
public:
    ByteReader() = default;
    ByteReader(const uint8_t* data, size_t size) : m_data(data), m_size(data ? size : 0) {}

    size_t size() const { return m_size; }
    size_t position() const { return m_pos; }
    size_t remaining() const { return m_size - m_pos; }
    bool ok() const { return m_ok; }
    const uint8_t* data() const { return m_data; }
    // Pointer to the next unread byte (null for an empty span).
    const uint8_t* current() const { return m_data ? m_data + m_pos : nullptr; }

    [[nodiscard]] bool Skip(size_t n) {
        if (!Have(n)) return false;
        m_pos += n;
        return true;
    }
    [[nodiscard]] bool Seek(size_t pos) {
        if (!m_ok || pos > m_size) return Fail();
        m_pos = pos;
        return true;
    }
    [[nodiscard]] bool ReadU8(uint8_t& out) { return ReadBE<1>(out); }
    [[nodiscard]] bool ReadU16BE(uint16_t& out) { return ReadBE<2>(out); }
    [[nodiscard]] bool ReadU24BE(uint32_t& out) { return ReadBE<3>(out); }
    [[nodiscard]] bool ReadU32BE(uint32_t& out) { return ReadBE<4>(out); }
    [[nodiscard]] bool ReadU64BE(uint64_t& out) { return ReadBE<8>(out); }
    [[nodiscard]] bool ReadU16LE(uint16_t& out) { return ReadLE<2>(out); }
    [[nodiscard]] bool ReadU24LE(uint32_t& out) { return ReadLE<3>(out); }
    [[nodiscard]] bool ReadU32LE(uint32_t& out) { return ReadLE<4>(out); }
    [[nodiscard]] bool ReadU64LE(uint64_t& out) { return ReadLE<8>(out); }

    // Borrows the next n bytes without copying.
    [[nodiscard]] bool ReadBytes(size_t n, const uint8_t*& out) {
        out = nullptr;
        if (!Have(n)) return false;
        out = m_data + m_pos;
        m_pos += n;
        return true;
    }
    // Copies the next n bytes into out.
    [[nodiscard]] bool CopyBytes(uint8_t* out, size_t n) {
        if (!Have(n)) return false;
        for (size_t i = 0; i < n; ++i) out[i] = m_data[m_pos + i];
        m_pos += n;
        return true;
    }
    // A reader over the next n bytes (a box, a chunk, a section); this reader moves past them.
    [[nodiscard]] bool SubReader(size_t n, ByteReader& out) {
        out = ByteReader();
        if (!Have(n)) return false;
        out = ByteReader(m_data + m_pos, n);
        m_pos += n;
        return true;
    }
    // Peeks without moving; false when fewer bytes remain.
    [[nodiscard]] bool PeekU8(size_t offset, uint8_t& out) const {
        out = 0;
        if (!m_ok || offset >= remaining()) return false;
        out = m_data[m_pos + offset];
        return true;
    }

private:
    bool Fail() {
        m_ok = false;
        return false;
    }
    bool Have(size_t n) {
        if (!m_ok || n > m_size - m_pos) return Fail();
        return true;
    }
    // The width is a compile-time constant so that every read compiles to one bounds check
    // and a few loads and shifts.
    template <size_t N, typename T>
    bool ReadBE(T& out) {
        out = 0;
        if (!Have(N)) return false;
        const uint8_t* p = m_data + m_pos;
        T value = 0;
        for (size_t i = 0; i < N; ++i) value = static_cast<T>((value << 8) | p[i]);
        out = value;
        m_pos += N;
        return true;
    }
    template <size_t N, typename T>
    bool ReadLE(T& out) {
        out = 0;
        if (!Have(N)) return false;
        const uint8_t* p = m_data + m_pos;
        T value = 0;
        for (size_t i = N; i-- > 0;) value = static_cast<T>((value << 8) | p[i]);
        out = value;
        m_pos += N;
        return true;
    }

    const uint8_t* m_data = nullptr;
    size_t m_size = 0;
    size_t m_pos = 0;
    bool m_ok = true;
};

// Unchecked loads for callers that already proved the bytes exist (e.g. after GetPointer).
inline uint16_t LoadU16BE(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t LoadU24BE(const uint8_t* p) {
    return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
}
inline uint32_t LoadU32BE(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
inline uint16_t LoadU16LE(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t LoadU32LE(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

}  // namespace StreamParser
}  // namespace Quolex

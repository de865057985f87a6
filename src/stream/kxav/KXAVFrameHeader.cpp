/*
 * Reads the fixed parts of a KXAV frame through ByteReader, so no field is taken from outside the
 * bytes given. Each reader first resets its output struct, so a call that fails early leaves the
 * defaults in place. The start code, trailer code and picture magic are read big-endian, so they
 * compare directly with the ASCII constants in stream order; every other field is read
 * little-endian.
 */
#include "stream/kxav/KXAVFrameHeader.h"

#include "core/ByteReader.h"
#include "stream/kxav/KXAVItems.h"

namespace Quolex {
namespace StreamParser {
namespace KXAV {

// For example, an extLength of 16 puts the body at 24 + 16 = 40.
uint32_t FrameHeader::BodyOffset() const { return kHeaderSize + extLength; }

bool ReadFrameHeader(const uint8_t* data, size_t size, FrameHeader& header) {
    header = FrameHeader{};
    ByteReader reader(data, size);
    const uint8_t* bytes = nullptr;
    // The header is taken as one 24-byte block first, so the field reads and the checksum loop
    // both stay inside it.
    if (!reader.ReadBytes(kHeaderSize, bytes)) return false;
    ByteReader fields(bytes, kHeaderSize);
    uint16_t unused = 0;
    uint8_t checksum = 0;
    // The two bytes at offset 6 are read into a discarded local only to keep the later fields at
    // their offsets.
    bool ok = fields.ReadU32BE(header.startCode) && fields.ReadU8(header.typeByte) &&
              fields.ReadU8(header.subByte) && fields.ReadU16LE(unused) && fields.ReadU32LE(header.sequence) &&
              fields.ReadU32LE(header.length) && fields.ReadU32LE(header.packedTime) &&
              fields.ReadU16LE(header.timeStamp) && fields.ReadU8(header.extLength) && fields.ReadU8(checksum);
    // The checksum is the low byte of the sum of every header byte before it.
    uint32_t sum = 0;
    for (uint32_t i = 0; i < kChecksumOffset; ++i) sum += bytes[i];
    // A checksum mismatch does not fail the read: the fields are still returned and checksumOk
    // tells the caller.
    header.checksumOk = ok && static_cast<uint8_t>(sum) == checksum;
    return ok;
}

bool ReadFrameTrailer(const uint8_t* frame, size_t size, FrameTrailer& trailer) {
    trailer = FrameTrailer{};
    ByteReader reader(frame, size);
    // The size test comes first so that size - kTrailerSize cannot underflow for a short frame.
    return size >= kTrailerSize && reader.Seek(size - kTrailerSize) && reader.ReadU32BE(trailer.code) &&
           reader.ReadU32LE(trailer.length);
}

bool ReadTrailerCode(const uint8_t* data, size_t size, uint32_t& code) {
    ByteReader reader(data, size);
    return reader.ReadU32BE(code);
}

bool ReadPictureHeader(const uint8_t* body, size_t size, PictureHeader& header) {
    header = PictureHeader{};
    ByteReader reader(body, size);
    return reader.ReadU32BE(header.magic) && reader.ReadU32LE(header.crc) && reader.ReadU32LE(header.length);
}

}  // namespace KXAV
}  // namespace StreamParser
}  // namespace Quolex

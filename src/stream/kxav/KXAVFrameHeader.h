// Reading of the fixed parts of a KXAV frame: the 24-byte header, the 8-byte trailer and the
// 12-byte picture header at the start of a picture body. Every field is read through the
// checked reader here and nowhere else; the layout constants live in KXAVItems.h.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Quolex {
namespace StreamParser {
namespace KXAV {

struct FrameHeader {
    uint32_t startCode = 0;
    uint8_t typeByte = 0;
    uint8_t subByte = 0;
    uint32_t sequence = 0;
    uint32_t length = 0;      // of the whole frame, header and trailer included
    uint32_t packedTime = 0;  // see core/PackedTime.h
    uint16_t timeStamp = 0;
    uint8_t extLength = 0;    // of the extension area after the header
    bool checksumOk = false;

    // Offset of the body within the frame.
    uint32_t BodyOffset() const;
};

struct FrameTrailer {
    uint32_t code = 0;
    uint32_t length = 0;  // the frame length again
};

// The magic word of a picture body, its CRC-32 and the length of the picture after it.
struct PictureHeader {
    uint32_t magic = 0;
    uint32_t crc = 0;
    uint32_t length = 0;
};

// False when fewer than a header's bytes are given.
bool ReadFrameHeader(const uint8_t* data, size_t size, FrameHeader& header);
// Reads the trailer from the last bytes of a frame of `size` bytes; false when shorter.
bool ReadFrameTrailer(const uint8_t* frame, size_t size, FrameTrailer& trailer);
// Reads the trailer code that follows a body; false when fewer than four bytes are given.
bool ReadTrailerCode(const uint8_t* data, size_t size, uint32_t& code);
// False when the body is shorter than a picture header.
bool ReadPictureHeader(const uint8_t* body, size_t size, PictureHeader& header);

}  // namespace KXAV
}  // namespace StreamParser
}  // namespace Quolex

// The KXAV frame layout and the decoding of its header fields and extension items, shared by
// the stream parser (CKXAVStream) and whoever parses a KXAV frame held in memory.
//
// Frame: header (24 bytes) | extension items (E bytes) | body (B bytes) | trailer (8 bytes),
// all integers little-endian. Header: "KXAV", type, sub-type, 2 bytes not interpreted,
// sequence number u32, total length L u32, packed time u32, time stamp u16, E u8, checksum
// (low 8 bits of the sum of bytes 0..22). Trailer: "kxav", L again.
#pragma once

#include <cstdint>

#include "core/FrameInfo.h"
#include "core/PackedTime.h"

namespace Quolex {
namespace StreamParser {
namespace KXAV {

constexpr uint32_t kStartCode = 0x4B584156;    // "KXAV" in stream order
constexpr uint32_t kTrailerCode = 0x6B786176;  // "kxav"
constexpr uint32_t kHeaderSize = 24;
constexpr uint32_t kTrailerSize = 8;
// A frame is looked at only once this many bytes from its start are present.
constexpr int32_t kMinParseBytes = 48;
constexpr uint32_t kMaxFrameLength = 0x1400000;  // exclusive
constexpr uint8_t kPictureSubByte = 6;           // header byte 5 of frames with a picture header
constexpr uint32_t kPictureHeaderSize = 12;

// Header field offsets.
constexpr uint32_t kTypeOffset = 4;
constexpr uint32_t kSubTypeOffset = 5;
constexpr uint32_t kSeqOffset = 8;
constexpr uint32_t kLengthOffset = 12;
constexpr uint32_t kTimeOffset = 16;
constexpr uint32_t kTimeStampOffset = 20;
constexpr uint32_t kExtLengthOffset = 22;
constexpr uint32_t kChecksumOffset = 23;

// Data-frame sub-types with a body prefix or a key payload.
constexpr uint32_t kSubTypePrefix21 = 21;
constexpr uint32_t kSubTypePrefix22 = 22;
constexpr uint32_t kSubTypeKeyFrame = 25;
// Data-frame sub-types of a picture body, by the magic of its picture header.
constexpr uint32_t kSubTypePictureText = 4;  // "TEXT"
constexpr uint32_t kSubTypePictureJpeg = 5;  // "JPEG"
constexpr uint32_t kSubTypePictureBmp = 6;   // "BMP "
constexpr uint32_t kPictureMagicText = 0x54455854;
constexpr uint32_t kPictureMagicJpeg = 0x4A504547;
constexpr uint32_t kPictureMagicBmp = 0x424D5020;

// Per-frame facts gathered from the extension items that later steps (decryption, body
// check) need. Positions are offsets within the extension area.
struct ItemState {
    bool has88 = false;
    uint32_t bodyCheckValue = 0;  // item 0x88: expected value
    uint8_t bodyCheckMethod = 0;  // item 0x88: 0 word sum, 1 word XOR, 2 CRC-32
    bool has89 = false;
    bool has95 = false;
    bool hasB5 = false;       // item 0xB5 in its long form (byte 1 > 2)
    bool has94 = false;       // SVC
    uint32_t pos89 = 0;
    uint32_t pos95 = 0;
    uint32_t posB5 = 0;
    uint32_t pendingRate = 0;      // rate of a predicted frame's own item 0x81
};

// Type byte and sub-type byte → nFrameType, nFrameSubType.
void FillTypes(uint8_t typeByte, uint8_t subByte, FrameInfo& frame);
uint32_t VideoEncodeType(uint8_t code);
int32_t SampleRate(uint8_t index);
uint32_t BitRate(uint8_t code);

// Walks the extension area (length bytes at `area`, which lies at frame offset 24) and fills
// the frame record, the extension record and `state`. Every item is read only inside the
// area; an item that does not fit in what is left of the area ends the walk. Payload
// pointers of items 0x9C, 0xB0 and 0xB1 point into the area (they live as long as the frame
// data).
void ParseItems(uint8_t* area, uint32_t length, FrameInfo& frame, ExtKXAVIFrameInfo& ext, ItemState& state);

}  // namespace KXAV
}  // namespace StreamParser
}  // namespace Quolex

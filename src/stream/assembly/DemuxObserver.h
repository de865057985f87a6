// Told by the program- and transport-stream demultiplexers where the elementary-stream data of
// each frame came from, so that a file parser can map every frame to the file bytes of the
// packs or packets that carried it. The demultiplexers work the same with or without one.
//
// Each elementary stream (key: a transport PID; for program streams kPsVideoKey / kPsAudioKey)
// counts the payload bytes handed to its frame building; a frame's body is a run of that count.
#pragma once

#include <cstdint>

namespace Quolex {
namespace StreamParser {

class IDemuxObserver {
public:
    static constexpr uint32_t kPsVideoKey = 0x10000;
    static constexpr uint32_t kPsAudioKey = 0x10001;

    virtual ~IDemuxObserver() = default;
    // A pack or a 188-byte transport packet is about to be walked: unit holds its length bytes
    // (valid during the walk), offset is the stream offset of unit[0].
    virtual void OnUnit(const uint8_t* unit, uint32_t length, uint64_t offset) = 0;
    // length payload bytes at payload (inside the unit; the PES packet or transport packet that
    // carries them begins at carrier) join stream key at position esOffset of its count.
    virtual void OnPayload(uint32_t key, const uint8_t* carrier, const uint8_t* payload, uint32_t length,
                           uint64_t esOffset) = 0;
    // The next frame delivered is of stream key; its body begins at position esOffset.
    virtual void OnFrameStart(uint32_t key, uint64_t esOffset) = 0;
};

}  // namespace StreamParser
}  // namespace Quolex

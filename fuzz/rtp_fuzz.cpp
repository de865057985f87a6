// The RTP parser (stream type 20) driven through the exported functions like a real caller:
// the parameters set by record, one SP_ParseData per packet, every frame drained (and its
// bytes read) after each packet, the parameters set again half-way when asked, flush, destroy.
//
// Input: four setup bytes (video encode type, audio encode type, flags, audio channels), then
// packets, each a 16-bit big-endian length and the bytes (the layout of tests/data/rtp, so
// the captures there are seeds after four setup bytes).
// Flags: bit 0 discard flag; bit 1 audio payload type 0; bits 2-3 sample rate; bit 4 set the
// parameters again after half of the packets; bit 5 force version 2 and a declared payload
// type on every packet (bit 0 of the second byte picks video or audio).
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "FuzzSupport.h"
#include "StreamParser.h"

namespace {

using FuzzSupport::Drain;
using FuzzSupport::Keep;
using FuzzSupport::Touch;

constexpr uint32_t kVideoTypes[] = {4, 2, 8, 9, 12, 0, 12, 4};
constexpr uint32_t kAudioTypes[] = {26, 31, 16, 14, 22, 7, 15, 0, 8, 9, 10, 11, 12, 13, 25, 48};
constexpr uint32_t kRates[] = {48000, 8000, 0, 90000};
constexpr uint8_t kVideoPt = 96;
constexpr uint8_t kAudioPt = 97;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    if (size < 4) return 0;
    const uint8_t flags = input[2];
    SP_RTP_PARAM param = {};
    param.nEncodeType = kVideoTypes[input[0] & 7];
    param.nPayloadType = kVideoPt;
    param.nAudioEncodeType = kAudioTypes[input[1] & 15];
    param.nAudioPayloadType = (flags & 0x02) ? 0 : kAudioPt;
    param.nAudioSample = kRates[(flags >> 2) & 3];
    param.nAudioChannels = input[3];
    param.nChannelId = input[3] >> 4;
    param.nDiscardFlag = flags & 0x01;

    // Every packet in a buffer of its own, alive until the end of the run.
    std::vector<std::vector<unsigned char>> packets;
    size_t pos = 4;
    while (size - pos >= 2) {
        size_t length = (size_t{input[pos]} << 8) | input[pos + 1];
        pos += 2;
        if (length > size - pos) length = size - pos;
        packets.emplace_back(input + pos, input + pos + length);
        pos += length;
    }

    SP_HANDLE h = SP_CreateStreamParserEx(SP_STREAM_TYPE_RTP, 0);
    if (h == 0) abort();
    if (SP_SetParam(h, SP_PARAM_RTP, &param, sizeof(param)) != SP_SUCCESS) abort();
    for (size_t i = 0; i < packets.size(); ++i) {
        std::vector<unsigned char>& p = packets[i];
        if ((flags & 0x20) && p.size() >= 2) {
            p[0] = static_cast<unsigned char>((p[0] & 0x3F) | 0x80);
            p[1] = static_cast<unsigned char>((p[1] & 0x80) | ((p[1] & 1) ? param.nAudioPayloadType : kVideoPt));
        }
        if ((flags & 0x10) && i == packets.size() / 2) SP_SetParam(h, SP_PARAM_RTP, &param, sizeof(param));
        const uint32_t result = SP_ParseData(h, p.empty() ? nullptr : p.data(), static_cast<uint32_t>(p.size()));
        if (result != SP_SUCCESS && result != SP_ERROR_NULL_PARAM && result != SP_ERROR_NO_MEMORY) abort();
        Drain(h);
    }
    SP_FlushBuffer(h);
    Drain(h);
    if (SP_Destroy(h) != SP_SUCCESS) abort();
    return 0;
}

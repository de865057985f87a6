// The two rules that cut elementary-stream video carried in PES payloads into pictures,
// shared by the frame assembler (program streams, RTP) and the transport-stream channels:
// whether a payload begins a new picture, and whether a finished picture is whole or waits
// for its second field.
#pragma once

#include <cstdint>

#include "es/ESParser.h"

namespace Quolex {
namespace StreamParser {

// What the start of a payload says about where a picture begins.
struct H264PayloadStart {
    bool bNewFrame = false;     // a new access unit (picture) begins in this payload
    bool bParameterSet = false; // ... and it begins with parameter sets (H.264 only)
};

// Scans the NAL units of a payload in order: an SPS or PPS (with withSeiAud also an SEI or
// access unit delimiter) begins a new frame with parameter sets; a slice whose
// first_mb_in_slice is 0 (first payload byte >= 0x80) begins a new frame; other units are
// passed over.
H264PayloadStart ScanH264PayloadStart(const uint8_t* data, uint32_t length, bool withSeiAud);

class CFramePairing {
public:
    // What AddPicture decides for a finished picture.
    enum class Pairing {
        kWhole,           // a frame picture, or the second field joined to the first
        kWaitForField,    // a lone field so far: the next payload belongs to it
        kLoneField,       // a lone field that parameter sets ended: it goes out alone
    };

    // With seiAudBeginFrame an H.264 SEI or access unit delimiter begins a new frame with
    // parameter sets, as an SPS or PPS does (the transport-stream rule; the assembler passes
    // over both).
    explicit CFramePairing(bool seiAudBeginFrame) : m_seiAudBeginFrame(seiAudBeginFrame) {}

    // Whether a payload of encodeType begins a new picture: H.264 by its NAL units, SVAC by
    // its picture start code, MPEG-4, MPEG-2 and H.265 by the codec parser (none: no). Other
    // encode types never begin one.
    H264PayloadStart StartsNewFrame(uint32_t encodeType, CESParser* parser, const uint8_t* data,
                                    uint32_t length) const;

    // Adds the picture structure of a finished picture; nextHasParameterSets tells whether the
    // payload that ended it begins with parameter sets. Forgets the field except for
    // kWaitForField.
    Pairing AddPicture(uint32_t picStructure, bool nextHasParameterSets);

    // Forgets a field waiting for its pair (the buffered picture was dropped or delivered).
    void Reset() { m_structure = 0; }

private:
    bool m_seiAudBeginFrame;
    uint32_t m_structure = 0;
};

}  // namespace StreamParser
}  // namespace Quolex

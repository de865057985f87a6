// Raw H.263 stream (stream type 29): each frame runs from its picture start code (22 bits,
// byte-aligned: 0000 0000 0000 0000 1000 00) to the next one.
#pragma once

#include <cstdint>

#include "es/H263ESParser.h"
#include "stream/raw/RawStreamBase.h"

namespace Quolex {
namespace StreamParser {

class CRawH263Stream : public CRawStreamBase {
public:
    static constexpr uint32_t kEncodeTypeH263 = 35;
    CRawH263Stream() : CRawStreamBase(STREAM_TYPE_H263, kEncodeTypeH263) {}

protected:
    bool MatchStartCode(uint32_t window) override { return IsStartCode(window); }
    bool IsStartCode(uint32_t window) override { return (window >> 10) == 0x20; }
    bool ParseHeader(CLogicData& data, int32_t framePos, FrameInfo& frame, ExtKXAVIFrameInfo& ext) override;
    void VerifyFrame(CLogicData&, int32_t, FrameInfo&, ExtKXAVIFrameInfo&) override {}

private:
    // Position of the next picture start code at or after from, or -1; resume tells where
    // to search again when there is none yet.
    static int32_t FindPictureStart(const CLogicData& data, int32_t from, int32_t& resume);

    CH263ESParser m_es;
};

}  // namespace StreamParser
}  // namespace Quolex

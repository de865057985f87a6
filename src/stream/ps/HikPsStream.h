// Program streams that begin with a 40-byte HIK media header ("IMKH"), stream type 145. The
// header's audio parameters go to the program-stream parser, which then parses the rest.
#pragma once

#include <cstdint>

#include "stream/ps/PSStream.h"

namespace Quolex {
namespace StreamParser {

class CHikPsStream : public IStreamAnalzyer {
public:
    static constexpr uint32_t kMediaHeaderMagic = 0x494D4B48;  // "IMKH"
    static constexpr int32_t kMediaHeaderLen = 40;

    // Until the media header or the first pack header is found, nothing is parsed and the
    // call returns 6; from then on the data goes to the program-stream parser and the call
    // returns 0.
    uint32_t ParseData(CLogicData& data, IFrameCallBack* sink) override;
    uint32_t GetStreamType() override { return STREAM_TYPE_HIKPS; }
    bool SetParam(const char* key, uint32_t value) override { return m_ps.SetParam(key, value); }
    uint32_t FlushBuffer(CLogicData& data, IFrameCallBack* sink) override;

    const CPSStream& Inner() const { return m_ps; }
    CPSStream& Inner() { return m_ps; }

private:
    // 1 found (pack or header), 0 not yet; keeps what a later call needs to finish the search.
    bool Search(CLogicData& data);

    CPSStream m_ps;
    bool m_found = false;
};

}  // namespace StreamParser
}  // namespace Quolex

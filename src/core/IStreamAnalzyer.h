// The interface every container stream parser offers the stream front, and the frame sink
// through which parsers deliver frames.
#pragma once

#include <cstdint>

#include "core/FrameInfo.h"
#include "core/LogicData.h"

namespace Quolex {
namespace StreamParser {

class IFrameCallBack {
public:
    virtual ~IFrameCallBack() = default;
    // Receives one delivered frame. The records are only borrowed for the call; `ext` may be
    // null (a parser without extended information, or a lost-frame report).
    virtual uint32_t OnFrame(FrameInfo* frame, ExtKXAVIFrameInfo* ext) = 0;
};

class IStreamAnalzyer {
public:
    virtual ~IStreamAnalzyer() = default;
    virtual uint32_t ParseData(CLogicData& data, IFrameCallBack* sink) = 0;
    virtual uint32_t GetStreamType() = 0;
    // String-keyed parameters (the RTP keys); the base accepts and ignores every key.
    virtual bool GetParam(const char* /*key*/, uint32_t& /*value*/) { return true; }
    virtual bool SetParam(const char* /*key*/, uint32_t /*value*/) { return true; }
    // Called once right after creation.
    virtual uint32_t Initialize() { return ERR_SUCCESS; }
    // Parses what is still held when the caller declares the end of input.
    virtual uint32_t FlushBuffer(CLogicData& /*data*/, IFrameCallBack* /*sink*/) { return ERR_SUCCESS; }
    virtual uint32_t SetDecryptKey(uint32_t /*keyType*/, const uint8_t* /*key*/, uint32_t /*length*/) {
        return ERR_SUCCESS;
    }
};

}  // namespace StreamParser
}  // namespace Quolex

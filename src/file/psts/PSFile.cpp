/*
 * Adapts the shared MPEG file parser to program streams. The constructor picks the plain or
 * HIK-wrapped program-stream demultiplexer and registers this object as its observer. RangeStart
 * lets only the first payload range of each pack reach back to the pack header. UnitFlags records
 * whether a pack is MPEG-1, and AppendPayload uses that flag on read-back to pull the PES payload
 * out of a stored range again.
 */
#include "file/psts/PSFile.h"

#include <new>

#include "stream/ps/HikPsStream.h"
#include "stream/ps/PSStream.h"

namespace Quolex {
namespace StreamParser {

namespace {

IStreamAnalzyer* MakeStream(uint32_t streamType) {
    // Stream type 145 gets the HIK wrapper; every other type, 7 included, gets the plain parser.
    if (streamType == STREAM_TYPE_HIKPS) return new (std::nothrow) CHikPsStream();
    return new (std::nothrow) CPSStream();
}

}  // namespace

CPSFile::CPSFile(uint32_t streamType) : CMpegFileBase(MakeStream(streamType), false) {
    IStreamAnalzyer* stream = StreamParser();
    // With nothrow allocation the parser can be null, and then no observer is set.
    if (stream == nullptr) return;
    // For the HIK wrapper the observer goes on the program-stream demultiplexer it holds, so
    // payload callbacks come from the same code in both cases.
    CPSStream& demux =
        streamType == STREAM_TYPE_HIKPS ? static_cast<CHikPsStream*>(stream)->Inner() : *static_cast<CPSStream*>(stream);
    demux.SetDemuxObserver(this);
}

void CPSFile::OnParseBegin() {
    CMpegFileBase::OnParseBegin();
    // A new parse forgets the claimed pack, so a pack at the same offset (for example 0) gives its
    // header to a range again.
    m_claimedPack = kNoPack;
}

uint64_t CPSFile::RangeStart(uint64_t carrierOffset) {
    // The pack header goes with the first PES packet read from the pack.
    if (m_claimedPack == UnitOffset()) return carrierOffset;
    m_claimedPack = UnitOffset();
    return UnitOffset();
}

uint8_t CPSFile::UnitFlags(const uint8_t* unit, uint32_t length) {
    return CPSStream::IsMpeg1Pack(unit, length) ? kFlagMpeg1 : 0;
}

bool CPSFile::AppendPayload(const SP_POSRANGE& range, const uint8_t* bytes, uint32_t length,
                            std::vector<uint8_t>& es) const {
    // Rejects ranges whose PES start lies before the range or at or past the bytes read: with
    // nStart 1000, nPesStart 1014 and 14 bytes read, the PES start is past the end.
    if (range.nPesStart < range.nStart || range.nPesStart - range.nStart >= length) return false;
    const uint32_t pesAt = static_cast<uint32_t>(range.nPesStart - range.nStart);
    PESPayload payload;
    CPSStream::PacketPayload(bytes + pesAt, length - pesAt, (range.nFlags & kFlagMpeg1) != 0, payload);
    // A packet without a payload pointer succeeds only when it also reports zero length.
    if (payload.pPayload == nullptr) return payload.nPayloadLen == 0;
    es.insert(es.end(), payload.pPayload, payload.pPayload + payload.nPayloadLen);
    return true;
}

}  // namespace StreamParser
}  // namespace Quolex

/*
 * Adapts the shared MPEG file parser to transport streams. The demultiplexer reports to this
 * object and is set to whole packets only. On read-back, AppendPayload walks a stored run packet
 * by packet and collects each packet's payload.
 */
#include "file/psts/TSFile.h"

#include <new>

#include "stream/ts/TSStream.h"
#include "stream/ts/TsChnStream.h"

namespace Quolex {
namespace StreamParser {

CTSFile::CTSFile() : CMpegFileBase(new (std::nothrow) CTSStream(), true) {
    if (auto* ts = static_cast<CTSStream*>(StreamParser())) {
        ts->SetDemuxObserver(this);
        // Stored ranges are runs of whole packets, which AppendPayload relies on.
        ts->SetWholePacketsOnly(true);
    }
}

bool CTSFile::AppendPayload(const SP_POSRANGE& /*range*/, const uint8_t* bytes, uint32_t length,
                            std::vector<uint8_t>& es) const {
    // A range is a run of whole packets of one PID.
    if (length == 0 || length % kTsPacketSize != 0) return false;
    // A 376-byte run is walked as two packets, at offsets 0 and 188.
    for (uint32_t at = 0; at < length; at += kTsPacketSize) {
        bool pesStart = false;
        PESHeaderInfo header;
        const uint8_t* payload = nullptr;
        uint32_t payloadLen = 0;
        CTsChnStream::PacketPayload(bytes + at, kTsPacketSize, pesStart, header, payload, payloadLen);
        // Packets that give no payload add nothing to es.
        if (payload != nullptr) es.insert(es.end(), payload, payload + payloadLen);
    }
    return true;
}

}  // namespace StreamParser
}  // namespace Quolex

#include "stream/ts/TsChnStream.h"

#include <cstring>
#include <new>

#include "es/AdtsHeader.h"
#include "es/ESParserFactory.h"
#include "es/MPEGAudioHeader.h"
#include "rodir/Log.h"

namespace Quolex {
namespace StreamParser {

namespace {

// Audio record defaults: one 16-bit channel at 16 kHz (8 kHz for G.711).
constexpr int32_t kDefaultChannels = 1;
constexpr int32_t kDefaultBitsPerSample = 16;
constexpr int32_t kDefaultSampleRate = 16000;
constexpr uint32_t kDefaultBitsPerSec = 16000;
constexpr int32_t kG711SampleRate = 8000;
// Video frame rate when the codec states none and none has been measured yet.
constexpr int32_t kDefaultFrameRate = 25;
// PTS ticks per second, times ten for the rounding of the rate taken from two PTS.
constexpr uint32_t kPtsTicksPerSecondTimesTen = 900000;

// Every video coding with a codec parser except SVAC, which no transport stream type maps to.
bool TsHasParser(uint32_t encodeType) { return encodeType != ENC_VIDEO_SVAC && HasESParser(encodeType); }

}  // namespace

CTsChnStream::CTsChnStream(uint32_t programNumber, uint16_t pid, uint32_t channelIndex)
    : m_pid(pid), m_channelIndex(channelIndex), m_programNumber(programNumber) {}

CTsChnStream::~CTsChnStream() = default;

void CTsChnStream::CreateParser() {
    // Only video channels get a codec parser, and only once; a video channel left without one has
    // its buffered data dropped in EmitFrame.
    if (m_frameType == FRAME_TYPE_VIDEO && !m_parser && TsHasParser(m_encodeType))
        m_parser = CreateESParser(m_encodeType);
}

uint32_t CTsChnStream::Init(uint32_t frameType, uint32_t encodeType, IFrameCallBack* sink, bool keepDelivered) {
    m_frameType = frameType;
    m_encodeType = encodeType;
    m_sink = sink;
    m_keepDelivered = keepDelivered;
    CreateParser();
    return m_frame.Reserve(kFrameReserve);
}

void CTsChnStream::Update(uint32_t frameType, uint32_t encodeType) {
    // A new video codec on the same PID discards the buffer and the old parser, so that
    // CreateParser below builds one for the new encode type.
    if (frameType == m_frameType) {
        if (frameType == FRAME_TYPE_VIDEO && encodeType != m_encodeType) {
            SP_LOG_WARN("Video EncodeType %d changed to %d\n", m_encodeType, encodeType);
            DropBuffer();
            m_parser.reset();
        }
        m_encodeType = encodeType;
    } else {
        SP_LOG_WARN("Video FrameType %d changed to %d\n", m_frameType, frameType);
        DropBuffer();
        if (frameType == FRAME_TYPE_AUDIO) m_parser.reset();
        // An unknown frame type keeps the old types, but the buffer has already been dropped.
        if (frameType != FRAME_TYPE_AUDIO && frameType != FRAME_TYPE_VIDEO) return;
        m_frameType = frameType;
        m_encodeType = encodeType;
    }
    CreateParser();
}

void CTsChnStream::DropBuffer() {
    m_frame.Clear();
    // The pairing state goes with the buffer, so a field still waiting for its partner is
    // forgotten too.
    m_pairing.Reset();
}

uint32_t CTsChnStream::Append(const uint8_t* packet, const uint8_t* data, uint32_t length) {
    if (length == 0) return ERR_SUCCESS;
    if (m_frame.Append(data, length) != ERR_SUCCESS) return ERR_NO_MEMORY;
    // The offset is m_appended, the count of payload bytes taken before this chunk across all
    // frames of the PID. For example, after frames totalling 5000 bytes, the next 184-byte payload
    // is reported at 5000.
    if (m_observer != nullptr) m_observer->OnPayload(m_pid, packet, data, length, m_appended);
    m_appended += length;
    return ERR_SUCCESS;
}

bool CTsChnStream::PacketPayload(const uint8_t* packet, uint32_t length, bool& pesStart, PESHeaderInfo& header,
                                 const uint8_t*& payload, uint32_t& payloadLen) {
    ByteReader r(packet, length);
    TsPacketHeader ts;
    if (!ReadTsPacketHeader(r, ts)) {
        pesStart = false;
        payload = nullptr;
        payloadLen = 0;
        return false;
    }
    return PacketPayload(r, ts, pesStart, header, payload, payloadLen);
}

bool CTsChnStream::PacketPayload(ByteReader r, const TsPacketHeader& ts, bool& pesStart, PESHeaderInfo& header,
                                 const uint8_t*& payload, uint32_t& payloadLen) {
    pesStart = false;
    payload = nullptr;
    payloadLen = 0;
    // Payload bytes: after the header, or after the adaptation field when one comes first.
    if (!ts.HasPayload() || !SkipAdaptationField(r, ts) || r.remaining() == 0) return false;
    const uint8_t* bytes = r.current();
    const uint32_t bytesLen = static_cast<uint32_t>(r.remaining());
    // In a packet that does not begin a PES packet, or whose PES header does not parse, every
    // remaining byte counts as continuation payload and pesStart stays false.
    if (!ts.bUnitStart || CPESParser::ParsePESHeader(bytes, bytesLen, header) != ERR_SUCCESS) {
        payload = bytes;
        payloadLen = bytesLen;
        return true;
    }
    pesStart = true;
    // The PES header may run past this packet: the payload is then empty.
    ByteReader pes(bytes, bytesLen);
    // When the header length runs past the packet, the result is true with an empty payload, so
    // the PES start is still counted.
    if (pes.Skip(header.nHeaderLen) && pes.remaining() != 0) {
        payload = pes.current();
        payloadLen = static_cast<uint32_t>(pes.remaining());
    }
    return true;
}

uint32_t CTsChnStream::InputPacket(uint16_t pid, const uint8_t* packet, uint32_t length, const SPTime& time) {
    if (packet == nullptr || length != kPacketSize || pid != m_pid) return ERR_NULL_PARAM;
    m_time = time;
    ByteReader r(packet, length);
    TsPacketHeader header;
    if (!ReadTsPacketHeader(r, header)) return ERR_NULL_PARAM;
    const uint32_t cc = header.nContinuity;
    // Until the first PES start the counter is adopted without a check. After that, a mismatch
    // marks a discontinuity and resynchronises. The expected count grows unmasked and only its
    // masked bits are compared.
    if (!m_started) {
        m_expectedCc = cc + 1;
    } else if (cc != (m_expectedCc & kTsContinuityMask)) {
        m_discontinuity = true;
        m_expectedCc = cc + 1;
    } else {
        ++m_expectedCc;
    }

    bool pesStart = false;
    const uint8_t* bodyData = nullptr;
    uint32_t bodyLen = 0;
    if (!PacketPayload(r, header, pesStart, m_newHeader, bodyData, bodyLen)) return ERR_SUCCESS;
    // Payload that arrives before the first PES start belongs to no frame and is discarded.
    if (!pesStart) return m_started ? Append(packet, bodyData, bodyLen) : ERR_SUCCESS;

    m_started = true;
    if (m_frameHeader.nPTS < m_newHeader.nPTS)
        m_rateFromPts = (kPtsTicksPerSecondTimesTen / (m_newHeader.nPTS - m_frameHeader.nPTS) + 5) / 10;

    bool newFrame = true;
    if (m_frameType == FRAME_TYPE_AUDIO) {
        if (m_frame.Size() != 0) EmitFrame();
    } else {
        // For video, the pairing object and the parser decide whether this payload starts a new
        // picture; a PES that does not start one joins the frame being collected.
        const H264PayloadStart start = m_pairing.StartsNewFrame(m_encodeType, m_parser.get(), bodyData, bodyLen);
        m_parameterSet = start.bParameterSet;
        newFrame = start.bNewFrame;
        m_frameStart = newFrame;
        if (newFrame && m_frame.Size() != 0) EmitFrame();
    }
    // The new payload is appended only after the old frame has left, so it begins the next buffer.
    const uint32_t result = Append(packet, bodyData, bodyLen);
    // The frame keeps the PES header of the PES that began it, which is the one whose PTS it
    // reports.
    if (newFrame) m_frameHeader = m_newHeader;
    m_discontinuity = false;
    return result;
}

void CTsChnStream::FillCommon(FrameInfo& frame) {
    frame.nStreamType = STREAM_TYPE_TS;
    frame.nFrameType = m_frameType;
    frame.nEncodeType = m_encodeType;
    frame.pFrameBody = m_frame.Data();
    frame.nFrameBodyLen = m_frame.Size();
    frame.pFrameData = m_frame.Data();
    frame.nFrameDataLen = m_frame.Size();
    // The 90 kHz PTS is turned into milliseconds: 180000 ticks gives 2000.
    frame.nTimeStamp = m_frameHeader.nPTS / 90;
    frame.nProgramNumber = static_cast<uint16_t>(m_programNumber);
    frame.struTime = m_time;
}

void CTsChnStream::EmitAudio() {
    FrameInfo frame;
    ClearFrame(frame);
    FillCommon(frame);
    frame.nFrameType = FRAME_TYPE_AUDIO;
    frame.nChannels = kDefaultChannels;
    frame.nBitsPerSample = kDefaultBitsPerSample;
    frame.nSamplesPerSec = kDefaultSampleRate;
    frame.nBitsPerSec = kDefaultBitsPerSec;
    AdtsHeader adts;
    if (m_encodeType == ENC_AUDIO_G711A || m_encodeType == ENC_AUDIO_G711U) {
        frame.nSamplesPerSec = kG711SampleRate;
    } else if (m_encodeType == ENC_AUDIO_AAC && ParseAdtsFixedFields(m_frame.Data(), m_frame.Size(), adts)) {
        // The PMT said ADTS: the sync word is not checked. A reserved index keeps the default.
        frame.nChannels = static_cast<int32_t>(adts.nChannelConfig);
        if (adts.nSampleRate != 0) frame.nSamplesPerSec = static_cast<int32_t>(adts.nSampleRate);
    } else if (m_encodeType == ENC_AUDIO_MPEG) {
        // The first whole frame header in the PES payload; none keeps the defaults.
        FillFromMpegAudioHeader(m_frame.Data(), m_frame.Size(), frame);
    }
    // Audio and video frames are numbered by separate counters.
    frame.nFrameSeq = m_audioSeq++;
    Deliver(frame);
}

void CTsChnStream::DeliverVideo(FrameInfo& frame) {
    frame.nFrameSeq = m_videoSeq++;
    Complete(frame);
    // The codec's own timing, else a rate measured in presentation order.
    const int32_t rate = m_rateEstimator.VideoRate(frame, m_parser ? m_parser->GetStatedFrameRate() : 0);
    frame.nFrameRate = rate > 0 ? rate : kDefaultFrameRate;
    frame.nCurChannel = static_cast<uint8_t>(m_channelIndex);
    Deliver(frame);
}

void CTsChnStream::Deliver(FrameInfo& frame) {
    // The body's start is computed before the buffer is cleared: the payload count minus the
    // frame's size.
    if (m_observer != nullptr) m_observer->OnFrameStart(m_pid, m_appended - m_frame.Size());
    if (m_sink != nullptr) m_sink->OnFrame(&frame, nullptr);
    // With keepDelivered the bytes stay readable until ReleaseDelivered; otherwise the next frame
    // reuses the buffer at once.
    if (m_keepDelivered) {
        m_frame.Publish();
        return;
    }
    m_frame.Clear();
}

void CTsChnStream::EmitFrame() {
    if (m_frameType == FRAME_TYPE_AUDIO) {
        EmitAudio();
        return;
    }
    if (!m_parser) {
        DropBuffer();
        return;
    }
    // With no picture in the buffer, nothing is cleared, so a PES holding only parameter sets, for
    // example, joins the frame that follows.
    if (!m_parser->HasPicture(m_frame.Data(), m_frame.Size())) return;
    FrameInfo frame;
    ClearFrame(frame);
    FillCommon(frame);
    m_parser->ParseFrameInfo(m_frame.Data(), m_frame.Size(), frame);
    const CFramePairing::Pairing pairing = m_pairing.AddPicture(frame.nPicStructure, m_parameterSet);
    // The first field stays in the buffer until its partner arrives.
    if (pairing == CFramePairing::Pairing::kWaitForField) return;
    if (pairing == CFramePairing::Pairing::kLoneField) {
        // Parameter sets began the new PES: the lone field goes out marked (or is dropped
        // while no I frame has been seen).
        if (!m_iFrameSeen) {
            m_frame.Clear();
            return;
        }
        frame.nDeinterlace = 2;
        frame.nValid = kValidSingleField;
        DeliverVideo(frame);
        return;
    }
    frame.nDeinterlace = 2;
    frame.nFrameSubType = static_cast<uint32_t>(m_parser->GetFrameSubType(m_frame.Data(), m_frame.Size()));
    frame.nEncodeType = m_parser->GetEncodeType();
    if (frame.nFrameSubType == SUB_TYPE_I) m_iFrameSeen = true;
    if (!m_iFrameSeen) {
        m_frame.Clear();
        return;
    }
    DeliverVideo(frame);
}

void CTsChnStream::FlushChannel() {
    if (m_frame.Size() == 0) return;
    if (m_frameType == FRAME_TYPE_AUDIO) {
        EmitAudio();
        return;
    }
    FrameInfo frame;
    ClearFrame(frame);
    FillCommon(frame);
    // At end of input the frame goes out without pairing or the I-frame check, and without a
    // parser only the common fields are filled.
    if (m_parser) {
        m_parser->ParseFrameInfo(m_frame.Data(), m_frame.Size(), frame);
        frame.nFrameSubType = static_cast<uint32_t>(m_parser->GetFrameSubType(m_frame.Data(), m_frame.Size()));
        frame.nEncodeType = m_parser->GetEncodeType();
    }
    frame.nDeinterlace = 2;
    m_pairing.Reset();
    DeliverVideo(frame);
}

}  // namespace StreamParser
}  // namespace Quolex

#include "stream/kxav/KXAVStream.h"

#include <zlib.h>

#include <algorithm>
#include <new>

#include "core/ByteReader.h"
#include "stream/kxav/KXAVFrameBody.h"
#include "stream/kxav/KXAVFrameHeader.h"
#include "stream/kxav/KXAVPicSize.h"

namespace Quolex {
namespace StreamParser {
namespace {

using namespace KXAV;

bool IsKeySubType(uint32_t subType) {
    return subType == SUB_TYPE_I || subType == SUB_TYPE_I_VARIANT1 || subType == SUB_TYPE_I_VARIANT2;
}

bool IsPredictedSubType(uint32_t subType) {
    return subType == SUB_TYPE_P || subType == SUB_TYPE_P_VARIANT1 || subType == SUB_TYPE_B;
}

bool MarkDamagedHeader(FrameInfo& frame) {
    frame.nValid = kValidDamagedHeader;
    frame.nFrameDataLen = 4;
    return true;
}


// Body check of item 0x88: word sum, word XOR (little-endian 32-bit words, a short last word
// zero-padded at the top) or CRC-32.
uint32_t BodyCheckValue(uint8_t method, const uint8_t* body, uint32_t length) {
    if (method == 2) {
        uLong crc = crc32(0L, Z_NULL, 0);
        for (uint32_t done = 0; done < length;) {  // zlib counts in uInt
            const uint32_t n = std::min<uint32_t>(length - done, 1u << 30);
            crc = crc32(crc, body + done, n);
            done += n;
        }
        return static_cast<uint32_t>(crc);
    }
    if (method > 1) return 0;
    // A sum over the whole body, not a header: it runs on raw loads, which the loop bounds
    // keep inside the body, at memory speed.
    uint32_t value = 0;
    uint32_t i = 0;
    for (; length - i >= 4; i += 4) {
        const uint32_t word = LoadU32LE(body + i);
        value = method == 0 ? value + word : value ^ word;
    }
    if (i < length) {
        uint32_t word = 0;
        for (uint32_t k = 0; i + k < length; ++k) word |= uint32_t{body[i + k]} << (8 * k);
        value = method == 0 ? value + word : value ^ word;
    }
    return value;
}

uint32_t Crc32(const uint8_t* data, uint32_t length) { return BodyCheckValue(2, data, length); }

}  // namespace

uint32_t CKXAVStream::SetDecryptKey(uint32_t keyType, const uint8_t* key, uint32_t length) {
    bool accepted = false;
    if (keyType == 1)
        accepted = m_aes.SetKey(key, length);
    else if (keyType == CSPDecrypt::kKeyType)
        accepted = m_kind8.SetKey(CSPDecrypt::kKeyType, key, length);
    return accepted ? ERR_SUCCESS : ERR_NULL_PARAM;
}

CStreamParseBase::LeadBytes CKXAVStream::StartCodeLeadBytes() const {
    LeadBytes lead;
    lead.count = 2;
    lead.bytes[0] = static_cast<uint8_t>(kStartCode >> 24);    // 'K'
    lead.bytes[1] = static_cast<uint8_t>(kTrailerCode >> 24);  // 'k'
    return lead;
}

bool CKXAVStream::MatchStartCode(uint32_t window) {
    if (!IsStartCode(window)) return false;
    m_matchedStartCode = window;
    return true;
}

bool CKXAVStream::IsStartCode(uint32_t window) { return window == kStartCode || window == kTrailerCode; }

void CKXAVStream::OnParseBegin() { m_retired.clear(); }

bool CKXAVStream::GetElementaryPicSize(uint32_t encodeType, const uint8_t* data, uint32_t length, PicSize& size) {
    return GetKXAVPicSize(encodeType, data, length, size);
}

bool CKXAVStream::ParseHeader(CLogicData& data, int32_t framePos, FrameInfo& frame, ExtKXAVIFrameInfo& ext) {
    if (m_matchedStartCode == kTrailerCode) {
        // The scanning base keeps the last four bytes of every parse for a start code cut
        // by the block end; a stray code right at the end would be met again in the next
        // parse. It is therefore reported once a byte follows it.
        if (data.GetSize() - framePos <= 4) return false;
        // Delivered raw like a damaged header, so that the record never has a length
        // without data.
        uint8_t* code = data.GetPointer(framePos, 4);
        frame.nValid = kValidStrayTrailer;
        frame.nFrameDataLen = 4;
        frame.pFrameData = code;
        frame.pFrameBody = code;
        frame.nFrameBodyLen = code ? 4 : 0;
        return true;
    }
    const int32_t available = data.GetSize() - framePos;
    if (available < kMinParseBytes) return false;
    FrameHeader& header = m_header;
    if (!ReadFrameHeader(data.GetPointer(framePos, kHeaderSize), kHeaderSize, header)) return false;
    const uint32_t length = header.length;
    if (!header.checksumOk || length < 1 || length >= kMaxFrameLength) return MarkDamagedHeader(frame);
    // Header, extension area and trailer must fit in the frame, or the fields would be read
    // from outside it.
    if (length < header.BodyOffset() + kTrailerSize) return MarkDamagedHeader(frame);
    if (static_cast<uint32_t>(available) < length) return false;
    uint8_t* whole = data.GetPointer(framePos, static_cast<int32_t>(length));
    if (whole == nullptr) return false;
    if (!ReadFrameTrailer(whole, length, m_trailer) || m_trailer.code != kTrailerCode || m_trailer.length != length)
        return MarkDamagedHeader(frame);
    FillFrame(header, whole, frame, ext);
    return true;
}

void CKXAVStream::FillFrame(const FrameHeader& header, uint8_t* whole, FrameInfo& frame, ExtKXAVIFrameInfo& ext) {
    FillTypes(header.typeByte, header.subByte, frame);
    if (frame.nFrameType == FRAME_TYPE_VIDEO) ext.nCarrierSubType = frame.nFrameSubType;
    frame.nFrameSeq = static_cast<int32_t>(header.sequence);
    ext.nIFrameSeq = header.sequence;
    frame.nTimeStamp = header.timeStamp;
    UnpackTime(header.packedTime, frame.struTime);

    m_items = ItemState{};
    ParseItems(whole + kHeaderSize, header.extLength, frame, ext, m_items);

    frame.nStreamType = m_items.has94 ? STREAM_TYPE_SVC : STREAM_TYPE_KXAV;
    frame.pFrameData = whole;
    frame.nFrameDataLen = header.length;
    frame.pFrameBody = whole + header.BodyOffset();
    frame.nFrameBodyLen = header.length - header.BodyOffset() - kTrailerSize;

    // Decrypt before reading the picture size, so that the codec parser sees clear data;
    // carry-over comes after both so that the cached key frame holds its final size.
    DecryptBody(frame);
    FillPicSize(frame, ext);
    CarryOver(frame, ext);
    HandleBodyPrefix(frame);
}

void CKXAVStream::DecryptBody(FrameInfo& frame) {
    if (m_items.has89) {
        frame.nEncryptLen = frame.nFrameBodyLen;
        frame.nEncryptFlagPos1 = m_items.pos89 + kHeaderSize;
    }
    if (m_items.has95) frame.nEncryptFlagPos1 = m_items.pos95 + kHeaderSize;
    // A frame that carries both kind-1 items is decrypted once.
    if ((m_items.has89 || m_items.has95) && frame.nEncryptType == 1 && frame.nEncryptLen != 0 && m_aes.HasKey())
        DecryptRegion(frame);
    if (m_items.hasB5) {
        frame.nEncryptFlagPos8 = m_items.posB5 + kHeaderSize;
        if (frame.nEncryptType == CSPDecrypt::kKeyType && frame.nEncryptLen != 0 && m_kind8.HasKey())
            DecryptRegion(frame);
    }
}

bool CKXAVStream::DecryptFrame(FrameInfo& frame) {
    if (frame.pFrameBody == nullptr || frame.nEncryptLen == 0) return false;
    if (frame.nEncryptType == 1 ? !m_aes.HasKey() : frame.nEncryptType != CSPDecrypt::kKeyType || !m_kind8.HasKey())
        return false;
    const uint32_t valid = frame.nValid;
    frame.bDecrypted = 0;
    DecryptRegion(frame);
    if (frame.bDecrypted) return true;
    frame.nValid = valid;
    return false;
}

// Decrypts nEncryptLen bytes at nEncryptOffset of the body in place. A region that does not
// lie inside the body fails like a wrong key.
void CKXAVStream::DecryptRegion(FrameInfo& frame) {
    const uint32_t bodyLength = frame.nFrameBodyLen;
    bool ok = frame.nEncryptOffset <= bodyLength && frame.nEncryptLen <= bodyLength - frame.nEncryptOffset;
    if (ok) {
        uint8_t* region = frame.pFrameBody + frame.nEncryptOffset;
        if (frame.nEncryptType == 1) {
            // Whole blocks only; a trailing partial block stays as stored.
            uint32_t produced = frame.nEncryptLen;
            ok = m_aes.Decrypt(region, frame.nEncryptLen, region, produced);
        } else {
            ok = m_kind8.Decrypt(frame, region, static_cast<int32_t>(frame.nEncryptLen), region);
        }
    }
    if (ok)
        frame.bDecrypted = 1;
    else
        frame.nValid = kValidDecrypt;
}

void CKXAVStream::FillPicSize(FrameInfo& frame, const ExtKXAVIFrameInfo& ext) {
    if (frame.nFrameType != FRAME_TYPE_VIDEO) return;
    if (!IsKeySubType(frame.nFrameSubType) && frame.nFrameSubType != SUB_TYPE_JPEG) return;
    if (uint32_t{ext.nSliceWidth} * ext.nSliceHeight != 0) return;
    PicSize size;
    if (GetElementaryPicSize(frame.nEncodeType, frame.pFrameBody, frame.nFrameBodyLen, size)) {
        frame.nWidth = size.nWidth;
        frame.nHeight = size.nHeight;
    }
}

void CKXAVStream::StoreKeyFrame(const FrameInfo& frame, const ExtKXAVIFrameInfo& ext) {
    try {
        KeyFrameEntry entry{frame, ext, nullptr};
        // The payloads of items 0x9C, 0xB0 and 0xB1 point into this frame's data, which dies
        // with the next parse: keep copies for the frames that take them over later.
        if (ext.pSignEncDec || ext.pB0Data || ext.pB1Data) {
            auto copies = std::make_shared<Payloads>();
            if (ext.pSignEncDec) copies->sign.assign(ext.pSignEncDec, ext.pSignEncDec + ext.nSignEncDecLen);
            if (ext.pB0Data) copies->b0.assign(ext.pB0Data, ext.pB0Data + ext.nB0DataLen);
            if (ext.pB1Data) copies->b1.assign(ext.pB1Data, ext.pB1Data + ext.nB1DataLen);
            entry.ext.pSignEncDec = ext.pSignEncDec ? copies->sign.data() : nullptr;
            entry.ext.pB0Data = ext.pB0Data ? copies->b0.data() : nullptr;
            entry.ext.pB1Data = ext.pB1Data ? copies->b1.data() : nullptr;
            entry.payloads = std::move(copies);
        }
        KeyFrameEntry& slot = m_keyFrames[frame.nSvcLevelOrder];
        if (slot.payloads) m_retired.push_back(std::move(slot.payloads));
        slot = std::move(entry);
    } catch (const std::bad_alloc&) {
        // The cache keeps its older entry.
    }
}

void CKXAVStream::CarryOver(FrameInfo& frame, ExtKXAVIFrameInfo& ext) {
    if (frame.nFrameType == FRAME_TYPE_VIDEO && IsKeySubType(frame.nFrameSubType)) {
        StoreKeyFrame(frame, ext);
    } else if (frame.nFrameType == FRAME_TYPE_VIDEO && IsPredictedSubType(frame.nFrameSubType)) {
        const auto found = m_keyFrames.find(frame.nSvcLevelOrder);
        if (found != m_keyFrames.end()) {
            if (m_curPayloads && m_curPayloads != found->second.payloads) {
                try {
                    m_retired.push_back(m_curPayloads);
                } catch (const std::bad_alloc&) {
                }
            }
            m_curKeyFrame = found->second.frame;
            m_curKeyExt = found->second.ext;
            m_curPayloads = found->second.payloads;
            m_hasCurKeyFrame = true;
        }
        if (m_hasCurKeyFrame) {
            frame.nEncodeType = m_curKeyFrame.nEncodeType;
            frame.nDeinterlace = m_curKeyFrame.nDeinterlace;
            frame.nWidth = m_curKeyFrame.nWidth;
            frame.nHeight = m_curKeyFrame.nHeight;
            frame.nFrameRate = m_curKeyFrame.nFrameRate;
            frame.nRateDenominator = m_curKeyFrame.nRateDenominator;
            frame.nRateValue = m_curKeyFrame.nRateValue;
            frame.nRotationAngle = m_curKeyFrame.nRotationAngle;
            if (frame.nFrameSubType == SUB_TYPE_P_VARIANT1) {
                const uint32_t ownSeq = ext.nIFrameSeq;
                const uint32_t ownRef = ext.nRefFrameSeq;
                ext = m_curKeyExt;
                ext.nIFrameSeq = ownSeq;
                ext.nRefFrameSeq = ownRef;
                ext.nCarrierSubType = SUB_TYPE_P_VARIANT1;
            }
        }
    }
    // A predicted frame with its own rate item keeps its own rate.
    if (m_items.pendingRate != 0) {
        frame.nFrameRate = static_cast<int32_t>(m_items.pendingRate);
        m_items.pendingRate = 0;
    }
}

void CKXAVStream::HandleBodyPrefix(FrameInfo& frame) {
    const uint32_t subType = frame.nFrameSubType;
    if (subType == kSubTypeKeyFrame) {
        TakeStreamKey(frame);
        return;
    }
    BodyPrefix prefix;
    if (!ReadBodyPrefix(subType, frame.pFrameBody, frame.nFrameBodyLen, prefix)) return;
    if (subType == kSubTypePrefix21) {
        std::copy(std::begin(prefix.values21), std::end(prefix.values21), frame.abyPrefix21);
    } else {
        frame.anPrefix22[0] = prefix.values22[0];
        frame.anPrefix22[1] = prefix.values22[1];
        frame.byPrefix22A = prefix.byte22A;
        frame.byPrefix22B = prefix.byte22B;
    }
    SkipBodyPrefix(frame, prefix.length);
}

// Key material of the stream itself: 3, u16 length (+1), one byte, the key data.
void CKXAVStream::TakeStreamKey(const FrameInfo& frame) {
    constexpr uint8_t kKeyRecordKind = 3;
    ByteReader reader(frame.pFrameBody, frame.nFrameBodyLen);
    uint8_t kind = 0;
    uint16_t lengthPlusOne = 0;
    if (!reader.ReadU8(kind) || kind != kKeyRecordKind || !reader.ReadU16LE(lengthPlusOne) || !reader.Skip(1))
        return;
    const int32_t keyLength = int32_t{lengthPlusOne} - 1;
    const uint8_t* key = nullptr;
    if (keyLength <= 0 || !reader.ReadBytes(static_cast<size_t>(keyLength), key)) return;
    m_kind8.SetKey(CSPDecrypt::kKeyType, key, static_cast<uint32_t>(keyLength));
}

void CKXAVStream::VerifyFrame(CLogicData& data, int32_t framePos, FrameInfo& frame, ExtKXAVIFrameInfo& /*ext*/) {
    CheckSequence(data, framePos, frame);
    // Runs right after ParseHeader filled the frame from m_header and m_trailer.
    const FrameHeader& header = m_header;
    const FrameTrailer& trailer = m_trailer;
    const uint32_t length = frame.nFrameDataLen;
    if (frame.pFrameData == nullptr || length < kHeaderSize + kTrailerSize) return;
    if (trailer.code != kTrailerCode) {
        frame.nValid = kValidDamagedHeader;
        return;
    }
    if (!header.checksumOk) {
        frame.nValid = kValidChecksum;
        return;
    }
    if (trailer.length != length) {
        frame.nValid = kValidTrailerLength;
        return;
    }
    if (m_items.has88 && !BodyCheckOk(header, frame)) {
        frame.nValid = kValidBodyCheck;
        return;
    }
    if (header.subByte == kPictureSubByte) CheckPicture(frame);
}

void CKXAVStream::CheckSequence(CLogicData& data, int32_t framePos, const FrameInfo& frame) {
    if (frame.nFrameType != FRAME_TYPE_VIDEO || frame.nTotalChannels != 0) return;
    const uint32_t sequence = static_cast<uint32_t>(frame.nFrameSeq);
    if (m_lastVideoSeq != kNoSequence && sequence != m_lastVideoSeq + 1) {
        if (sequence == m_lastVideoSeq) return;  // a repeated number is tolerated
        m_lastVideoSeq = sequence;
        FrameInfo report;
        ClearFrame(report);
        report.nFrameType = frame.nFrameType;
        report.nFrameSeq = static_cast<int32_t>(sequence - 1);
        report.nValid = kValidLostFrame;
        // The report stands at the frame that revealed the gap.
        data.SetIndex(framePos, framePos);
        if (m_sink != nullptr) m_sink->OnFrame(&report, nullptr);
        return;
    }
    m_lastVideoSeq = sequence;
}

bool CKXAVStream::BodyCheckOk(const FrameHeader& header, const FrameInfo& frame) const {
    // The body as stored, before a body prefix or a picture header is skipped.
    const uint32_t bodyLength = frame.nFrameDataLen - header.BodyOffset() - kTrailerSize;
    if (bodyLength < 1) return false;
    // Checked: clear bodies, kind-1 bodies as stored, kind-8 bodies once decrypted. Every
    // other case (kind 1 decrypted, kinds 2..7 and 9, kind 8 still encrypted) passes.
    const bool clear = frame.nEncryptType == 0 || (frame.nEncryptType == 1 && !frame.bDecrypted) ||
                       (frame.nEncryptType == CSPDecrypt::kKeyType && frame.bDecrypted);
    if (!clear) return true;
    return BodyCheckValue(m_items.bodyCheckMethod, frame.pFrameData + header.BodyOffset(), bodyLength) ==
           m_items.bodyCheckValue;
}

void CKXAVStream::CheckPicture(FrameInfo& frame) {
    if (frame.nEncryptType != 0 && !frame.bDecrypted) return;
    uint8_t* body = frame.pFrameBody;
    const uint32_t length = frame.nFrameBodyLen;
    PictureHeader picture;
    if (!ReadPictureHeader(body, length, picture)) {
        frame.nValid = kValidPicture;
        return;
    }
    switch (picture.magic) {
        case kPictureMagicBmp: frame.nFrameSubType = kSubTypePictureBmp; break;
        case kPictureMagicJpeg: frame.nFrameSubType = kSubTypePictureJpeg; break;
        case kPictureMagicText: frame.nFrameSubType = kSubTypePictureText; break;
        default: break;
    }
    const uint32_t available = length - kPictureHeaderSize;
    frame.pFrameBody = body + kPictureHeaderSize;
    // Never report more picture bytes than the frame holds.
    frame.nFrameBodyLen = std::min(picture.length, available);
    const size_t bodyEnd = static_cast<size_t>(body - frame.pFrameData) + length;
    uint32_t followingCode = 0;
    const bool trailerFollows = bodyEnd <= frame.nFrameDataLen &&
                                ReadTrailerCode(frame.pFrameData + bodyEnd, frame.nFrameDataLen - bodyEnd, followingCode) &&
                                followingCode == kTrailerCode;
    const bool good = available == picture.length && trailerFollows &&
                      Crc32(body + kPictureHeaderSize, picture.length) == picture.crc;
    if (!good) frame.nValid = kValidPicture;
}

uint32_t CKXAVStream::ParseFrameInMemory(const void* context, FrameInfo* frame) {
    if (context == nullptr || frame == nullptr || frame->pFrameData == nullptr) return ERR_NULL_PARAM;
    uint8_t* whole = frame->pFrameData;
    const uint32_t length = frame->nFrameDataLen;
    FrameHeader header;
    if (!ReadFrameHeader(whole, length, header) || header.startCode != kStartCode) return ERR_NULL_PARAM;
    const uint32_t extLength = header.extLength;
    if (length - kHeaderSize < extLength) return ERR_NULL_PARAM;
    FillTypes(header.typeByte, header.subByte, *frame);
    ExtKXAVIFrameInfo scratch;
    ClearExt(scratch);
    ItemState items;
    ParseItems(whole + kHeaderSize, extLength, *frame, scratch, items);
    const uint32_t remaining = length - header.BodyOffset();
    const uint32_t declared = header.length;
    frame->pFrameBody = whole + header.BodyOffset();
    if (declared != length) {
        const int64_t declaredBody = int64_t{declared} - header.BodyOffset() - kTrailerSize;
        frame->nFrameBodyLen = static_cast<uint32_t>(std::max<int64_t>(0, std::min<int64_t>(declaredBody, remaining)));
    } else {
        frame->nFrameBodyLen = remaining >= kTrailerSize ? remaining - kTrailerSize : 0;
    }
    return ERR_SUCCESS;
}

}  // namespace StreamParser
}  // namespace Quolex

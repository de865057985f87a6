#include "file/mp4/MP4File.h"

#include <cstring>
#include <new>

#include "es/AacConfig.h"
#include "es/ESParserFactory.h"
#include "file/IndexList.h"
#include "file/mp4/MP4Reader.h"
#include "file/mp4/MP4SampleEntry.h"
#include "file/mp4/Mp4Box.h"
#include "rodir/Log.h"

namespace Quolex {
namespace StreamParser {

namespace {

// Top-level boxes: the scan for moov steps from one to the next by their sizes.
constexpr uint32_t kTopLevelTypes[] = {
    MP4::Fourcc("ftyp"), MP4::Fourcc("pdin"), MP4::Fourcc("moof"), MP4::Fourcc("mfra"), MP4::Fourcc("mdat"),
    MP4::Fourcc("free"), MP4::Fourcc("skip"), MP4::Fourcc("meta"), MP4::Fourcc("moov"), MP4::Fourcc("wide"),
    MP4::Fourcc("uuid"), MP4::Fourcc("styp"), MP4::Fourcc("sidx"),
};

bool IsTopLevel(uint32_t type) {
    for (uint32_t t : kTopLevelTypes)
        if (t == type) return true;
    return false;
}

// NAL unit headers (ISO/IEC 14496-10 7.3.1, ISO/IEC 23008-2 7.3.1.2).
constexpr uint8_t kH264NalMask = 0x1F;
constexpr uint8_t kH264Sps = 7;
constexpr uint8_t kH265NalShift = 1, kH265NalMask = 0x3F;
constexpr uint8_t kH265Sps = 33;
constexpr uint32_t kNalLength4 = 4;

bool IsSps(uint32_t encodeType, uint8_t nalHeader) {
    if (encodeType == ENC_VIDEO_H264) return (nalHeader & kH264NalMask) == kH264Sps;
    return ((nalHeader >> kH265NalShift) & kH265NalMask) == kH265Sps;
}

// 4-byte big-endian NAL lengths to start codes, in place, from `data` on; stops at a length of
// 0 or one past the end.
void LengthsToStartCodes(uint8_t* data, size_t size) {
    ByteReader reader(data, size);
    while (reader.remaining() >= kNalLength4) {
        const size_t at = reader.position();
        uint32_t length = 0;
        if (!reader.ReadU32BE(length) || length == 0 || length > reader.remaining() || !reader.Skip(length)) break;
        data[at] = 0;
        data[at + 1] = 0;
        data[at + 2] = 0;
        data[at + 3] = 1;
    }
}

}  // namespace

CMP4File::CMP4File() = default;
CMP4File::~CMP4File() = default;

uint32_t CMP4File::ParseSlice(FilePtr&, IIndexCallBack*, int64_t, int64_t) { return ERR_SUCCESS; }

uint32_t CMP4File::GetProcess(uint32_t* percent) {
    if (percent == nullptr) return ERR_NULL_PARAM;
    *percent = m_progress.load(std::memory_order_relaxed);
    return ERR_SUCCESS;
}

uint32_t CMP4File::Stop() {
    m_stop.store(true, std::memory_order_relaxed);
    return ERR_SUCCESS;
}

uint32_t CMP4File::ParseFile(FilePtr& file, IIndexCallBack* sink) {
    m_progress.store(0, std::memory_order_relaxed);
    m_sink = sink;
    if (!file) return ERR_FILE_OPEN;
    {
        FilePtr own = CreateFileManipulate(file->GetFileName(), kModeRead);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_file = std::move(own);
        m_filePosition = kUnknownPosition;
        m_fileLength = m_file->IsOpen() ? m_file->GetLength() : 0;
        if (!m_file->IsOpen()) return ERR_FILE_OPEN;
    }
    CMP4Reader reader(file.Get());
    uint32_t result = FindMoov(reader);
    if (result != ERR_SUCCESS) {
        SP_LOG_WARN("No Moov Found \n");
        m_progress.store(100, std::memory_order_relaxed);
        return result;
    }
    result = ParseMoov(reader);
    if (result != ERR_SUCCESS) {
        SP_LOG_WARN("ParseMoov Failed \n");
        m_progress.store(100, std::memory_order_relaxed);
        return result;
    }
    result = FrameLoop();
    m_progress.store(100, std::memory_order_relaxed);
    return result;
}

uint32_t CMP4File::FindMoov(CMP4Reader& reader) {
    uint8_t block[kScanBlock];
    bool scan = false;  // the position is not known to be at a box: search for a type
    while (!m_stop.load(std::memory_order_relaxed)) {
        const uint64_t start = reader.Position();
        const uint64_t got = reader.Read(block, sizeof(block));
        if (got < MP4::kBoxHeaderSize) return ERR_BAD_FORMAT;
        if (scan) {
            // A known type whose box (its size field four bytes before the type) begins past
            // `start`; the window holds the four bytes ending at i.
            constexpr uint64_t kTypeEndToBoxStart = MP4::kBoxHeaderSize - 1;
            uint32_t window = 0xFFFFFFFF;
            uint64_t found = 0;
            for (uint64_t i = 0; i < got && found == 0; ++i) {
                window = (window << 8) | block[i];
                if (i > kTypeEndToBoxStart && IsTopLevel(window)) found = i - kTypeEndToBoxStart;
            }
            if (found == 0) {
                reader.SeekTo(start + got - kTypeEndToBoxStart);  // a header cut by the block end
                continue;
            }
            reader.SeekTo(start + found);
            scan = false;
            continue;
        }
        ByteReader header(block, got);
        MP4::BoxHeader box;
        if (!MP4::ReadBoxHeader(header, box) || !IsTopLevel(box.type)) {
            reader.SeekTo(start);
            scan = true;
            continue;
        }
        if (box.type == MP4::Fourcc("moov")) {
            reader.SeekTo(start);
            return ERR_SUCCESS;
        }
        if (box.type == MP4::Fourcc("moof") || box.type == MP4::Fourcc("mfra")) {
            SP_LOG_WARN("movie fragments (%x) before moov: fragmented files are not read\n", box.type);
            return ERR_BAD_FORMAT;
        }
        // A box that runs to the end of the file (size 0) leaves nothing after it.
        if (box.toEnd || box.size > UINT64_MAX - start) return ERR_BAD_FORMAT;
        reader.SeekTo(start + box.size);
    }
    return ERR_BAD_FORMAT;
}

uint32_t CMP4File::ParseMoov(CMP4Reader& reader) {
    const uint64_t start = reader.Position();
    uint32_t size32 = 0;
    uint64_t size = 0;
    if (!reader.ReadU32BE(size32)) return ERR_BAD_FORMAT;
    size = size32;
    if (size32 == MP4::kSizeLarge) {
        uint32_t type = 0;
        if (!reader.ReadU32BE(type) || !reader.ReadU64BE(size)) return ERR_BAD_FORMAT;
    } else if (size32 == MP4::kSizeToEnd) {
        size = m_fileLength > start ? m_fileLength - start : 0;
    }
    // The box is read whole; it cannot be larger than what the file holds after its start.
    if (size < MP4::kBoxHeaderSize || start > m_fileLength || size > m_fileLength - start || size > kMaxMoovSize)
        return ERR_BAD_FORMAT;
    std::unique_ptr<uint8_t[]> box(new (std::nothrow) uint8_t[size]);
    if (!box) return ERR_NO_MEMORY;
    reader.SeekTo(start);
    if (reader.Read(box.get(), size) != size) return ERR_BAD_FORMAT;

    FileInfo info{};
    uint64_t largest = 0;
    const uint32_t result = m_moov.Init(box.get(), static_cast<size_t>(size), m_fileLength, info, largest);
    if (result != ERR_SUCCESS) return result;
    if (info.nFrameCount == 0) return ERR_SUCCESS;  // no frames follow, and no summary
    if (largest == 0 || largest >= m_fileLength) return ERR_BAD_FORMAT;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const uint64_t reserve = largest < kMaxFrameLength ? largest : kMaxFrameLength;
        try {
            m_frameBuffer.reserve(static_cast<size_t>(reserve));
        } catch (...) {
            return ERR_BAD_FORMAT;
        }
    }
    if (m_sink != nullptr) m_sink->OnFileInfo(&info);
    return ERR_SUCCESS;
}

void CMP4File::MarkBeyondFile(FrameInfo& frame, const indexInfo& entry) const {
    if (entry.nFrameStartPos == CTrackBox::kNoOffset || entry.nFrameStartPos > m_fileLength ||
        frame.nFrameDataLen > m_fileLength - entry.nFrameStartPos)
        frame.nValid = kValidBeyondFile;
}

uint32_t CMP4File::FrameLoop() {
    const uint32_t total = m_moov.TotalFrames();
    for (uint32_t i = 0; i < total && !m_stop.load(std::memory_order_relaxed); ++i) {
        FrameInfo frame;
        ClearFrame(frame);
        indexInfo entry{};
        const uint32_t produced = m_moov.NextFrame(frame, entry);
        if (produced == ERR_NO_MEMORY) return ERR_NO_MEMORY;
        if (produced != ERR_SUCCESS) {
            SP_LOG_WARN("FrameCount not correctly! expect %d, actually %d", static_cast<int>(total),
                        static_cast<int>(i + 1));
            break;
        }
        MarkBeyondFile(frame, entry);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            BuildFrame(frame, entry, m_deliverData, m_frameBuffer);
        }
        entry.nIndexNumber = i;
        if (m_sink != nullptr) {
            const int32_t answer = static_cast<int32_t>(m_sink->OnIndex(&entry, &frame, nullptr));
            if (answer < 0) m_deliverData = false;
        }
        m_progress.store(static_cast<uint32_t>(uint64_t{i} * 100 / total), std::memory_order_relaxed);
    }
    m_progress.store(100, std::memory_order_relaxed);
    return ERR_SUCCESS;
}

bool CMP4File::ReadAt(uint64_t offset, uint8_t* out, uint32_t length) {
    if (!m_file || offset > static_cast<uint64_t>(INT64_MAX)) return false;
    // The samples of a chunk follow each other: no seek when the handle already stands there.
    if (offset != m_filePosition && !m_file->Seek(static_cast<int64_t>(offset), kSeekBegin)) {
        m_filePosition = kUnknownPosition;
        return false;
    }
    const uint64_t got = m_file->Read(out, length);
    m_filePosition = got == length ? offset + got : kUnknownPosition;
    return got == length;
}

bool CMP4File::CarriesParameterSets(const CStsdBox& stsd, uint64_t offset, uint32_t length) {
    const uint32_t encodeType = stsd.EncodeType();
    const std::vector<uint8_t>& info = stsd.CodecInfo();
    if (encodeType == ENC_VIDEO_MPEG4) {
        // MPEG-4 video whose key frame begins with its own configuration headers.
        if (length < info.size()) return false;
        m_probe.resize(info.size());
        return ReadAt(offset, m_probe.data(), static_cast<uint32_t>(info.size())) &&
               std::memcmp(m_probe.data(), info.data(), info.size()) == 0;
    }
    if ((encodeType != ENC_VIDEO_H264 && encodeType != ENC_VIDEO_H265) || stsd.NalLengthSize() != kNalLength4)
        return false;
    const uint32_t probe = length < kParameterSetProbe ? length : kParameterSetProbe;
    m_probe.resize(probe);
    if (!ReadAt(offset, m_probe.data(), probe)) return false;
    ByteReader reader(m_probe.data(), probe);
    while (reader.remaining() >= kNalLength4 + 1) {
        uint32_t nalLength = 0;
        uint8_t header = 0;
        if (!reader.ReadU32BE(nalLength) || !reader.PeekU8(0, header)) break;
        if (nalLength == 0) {
            SP_LOG_WARN("AVC NAL has error length! %d\n", 0);
            break;
        }
        if (IsSps(encodeType, header)) return true;
        if (!reader.Skip(nalLength)) break;
    }
    return false;
}

const uint8_t* CMP4File::Prefix(const FrameInfo& frame, uint64_t offset, uint32_t& prefixLength) {
    prefixLength = 0;
    const CTrackBox* track = m_moov.TrackOf(frame.nFrameType);
    const CStsdBox* stsd = track ? track->Stsd() : nullptr;
    if (stsd == nullptr) return nullptr;
    const std::vector<uint8_t>& info = stsd->CodecInfo();
    if (frame.nFrameType == FRAME_TYPE_VIDEO) {
        if (frame.nFrameSubType != SUB_TYPE_I || info.empty()) return nullptr;
        if (CarriesParameterSets(*stsd, offset, frame.nFrameDataLen)) return nullptr;
        prefixLength = static_cast<uint32_t>(info.size());
        return info.data();
    }
    const AacConfig* aac = stsd->Aac();
    if (frame.nFrameType != FRAME_TYPE_AUDIO || stsd->EncodeType() != ENC_AUDIO_AAC || aac == nullptr) return nullptr;
    if (!BuildAdtsHeader(*aac, frame.nFrameDataLen, m_adts)) return nullptr;  // too long for ADTS's length field
    prefixLength = kAdtsHeaderSize;
    return m_adts;
}

bool CMP4File::BuildFrame(FrameInfo& frame, const indexInfo& entry, bool needData, std::vector<uint8_t>& buffer) {
    const uint32_t length = frame.nFrameDataLen;
    if (frame.nValid == kValidBeyondFile || length < 1 || length >= kMaxFrameLength) {
        // Nothing in the file to hand out: the frame comes with its place and no bytes.
        if (frame.nValid == 0) frame.nValid = kValidNoFrame;
        frame.nFrameDataLen = frame.nFrameBodyLen = 0;
        frame.pFrameData = frame.pFrameBody = nullptr;
        return false;
    }
    uint32_t prefixLength = 0;
    const uint8_t* prefix = Prefix(frame, entry.nFrameStartPos, prefixLength);
    const bool video = frame.nFrameType == FRAME_TYPE_VIDEO;
    const bool sizeKnown = frame.nValid != kValidDamagedPes && frame.nWidth != 0 && frame.nHeight != 0;
    if (!needData && video && sizeKnown) {
        frame.nFrameDataLen = frame.nFrameBodyLen = length + prefixLength;
        return true;
    }
    const size_t total = size_t{length} + prefixLength;
    if (buffer.size() < total) {
        try {
            buffer.resize(total);
        } catch (...) {
            frame.nValid = kValidNoFrame;
            frame.nFrameDataLen = frame.nFrameBodyLen = 0;
            return false;
        }
    }
    if (prefixLength != 0) std::memcpy(buffer.data(), prefix, prefixLength);
    if (!ReadAt(entry.nFrameStartPos, buffer.data() + prefixLength, length)) {
        frame.nValid = kValidBeyondFile;
        frame.nFrameDataLen = frame.nFrameBodyLen = 0;
        frame.pFrameData = frame.pFrameBody = nullptr;
        return false;
    }
    const uint32_t encodeType = frame.nEncodeType;
    const CTrackBox* track = m_moov.TrackOf(frame.nFrameType);
    if ((encodeType == ENC_VIDEO_H264 || encodeType == ENC_VIDEO_H265) && track && track->Stsd() &&
        track->Stsd()->NalLengthSize() == kNalLength4)
        LengthsToStartCodes(buffer.data() + prefixLength, length);
    frame.nFrameDataLen = frame.nFrameBodyLen = static_cast<uint32_t>(total);
    frame.pFrameData = frame.pFrameBody = buffer.data();
    if (encodeType == MP4::kEncodeMpegAudioByFrame && !video)
        frame.nEncodeType = total > 1 ? MP4::MpegAudioLayerEncodeType(buffer[1]) : 0;
    if (video && !sizeKnown) FillFromBitstream(frame);
    return true;
}

void CMP4File::FillFromBitstream(FrameInfo& frame) {
    const uint32_t encodeType = frame.nEncodeType;
    if (!HasESParser(encodeType)) return;
    if (!m_esParser || m_esParser->GetEncodeType() != encodeType) m_esParser = CreateESParser(encodeType);
    if (!m_esParser) return;
    m_esParser->ParseFrameInfo(frame.pFrameData, frame.nFrameDataLen, frame);
    frame.nValid = kValidSound;
}

uint32_t CMP4File::GetFrameByIndex(indexInfo* entry, FrameInfo* frame, ExtKXAVIFrameInfo* /*ext*/) {
    if (entry == nullptr || frame == nullptr) return kReadBackFailed;
    const uint64_t number = entry->nIndexNumber;
    FrameInfo rebuilt;
    ClearFrame(rebuilt);
    indexInfo stored{};
    if (number > UINT32_MAX || !m_moov.GetFrame(static_cast<uint32_t>(number), rebuilt, stored)) {
        if (number > UINT32_MAX) SP_LOG_WARN("Index Invailed %d \n", static_cast<int>(number));
        return kReadBackFailed;
    }
    MarkBeyondFile(rebuilt, stored);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!BuildFrame(rebuilt, stored, true, m_readBackBuffer)) return kReadBackFailed;
    }
    *entry = stored;
    *frame = rebuilt;
    return ERR_SUCCESS;
}

uint32_t CMP4File::GetOneIndex(uint32_t number, indexInfo* entry, FrameInfo* frame, ExtKXAVIFrameInfo* ext) {
    if (entry == nullptr) return ERR_NULL_PARAM;
    indexInfo local{};
    local.nIndexNumber = number;
    FrameInfo record;
    ClearFrame(record);
    if (GetFrameByIndex(&local, &record, ext) != ERR_SUCCESS) return ERR_LIST_EMPTY;
    *entry = local;
    if (frame != nullptr) *frame = record;
    return ERR_SUCCESS;
}

uint32_t CMP4File::GetIndexCount(uint32_t mask, uint32_t* count) {
    if (count == nullptr) return ERR_NULL_PARAM;
    const uint32_t produced = m_moov.Produced();
    if (mask == kMaskAll) {  // every produced frame matches; no need to rebuild each
        *count = produced;
        return ERR_SUCCESS;
    }
    uint32_t n = 0;
    for (uint32_t i = 0; i < produced; ++i) {
        FrameInfo frame;
        ClearFrame(frame);
        indexInfo entry{};
        if (m_moov.GetFrame(i, frame, entry) && CIndexList::Matches(mask, frame)) ++n;
    }
    *count = n;
    return ERR_SUCCESS;
}

uint32_t CMP4File::GetAllIndex(uint32_t mask, indexInfo* entries, FrameInfo* frames, uint32_t maxCount,
                               uint32_t* count) {
    if (count == nullptr) return ERR_NULL_PARAM;
    const int32_t limit = static_cast<int32_t>(maxCount);
    const uint32_t produced = m_moov.Produced();
    uint32_t copied = 0;
    for (uint32_t i = 0; i < produced && static_cast<int64_t>(copied) < limit; ++i) {
        FrameInfo frame;
        ClearFrame(frame);
        indexInfo entry{};
        if (!m_moov.GetFrame(i, frame, entry) || !CIndexList::Matches(mask, frame)) continue;
        MarkBeyondFile(frame, entry);
        if (entries != nullptr) entries[copied] = entry;
        if (frames != nullptr) frames[copied] = frame;
        ++copied;
    }
    *count = copied;
    return ERR_SUCCESS;
}

}  // namespace StreamParser
}  // namespace Quolex

#include "es/H264ESParser.h"

#include "rodir/Log.h"

namespace Quolex {
namespace StreamParser {

namespace {

constexpr uint32_t kNalSliceNonIdr = 1;
constexpr uint32_t kNalSliceIdr = 5;
constexpr uint32_t kNalSei = 6;
constexpr uint32_t kNalSps = 7;
constexpr uint32_t kNalAud = 9;

// Used when an SPS with VUI reading ends without timing, or with a timing that truncates to 0.
constexpr uint32_t kDefaultFrameRate = 25;

// nal_unit_type is the low five bits of the one-byte NAL header.
uint32_t NalType(uint8_t header) { return header & 0x1Fu; }
bool IsSlice(uint32_t nalType) { return nalType == kNalSliceNonIdr || nalType == kNalSliceIdr; }

// slice_type 0..9 (5..9 say every slice of the picture has that type): P, B, I, SP, SI.
int32_t SubTypeOfSlice(uint32_t sliceType) {
    // Maps to 0 I, 1 P, 2 B; SP (3, 8), SI (4, 9) and out-of-range values give -1, e.g. slice_type
    // 7 gives 0.
    switch (sliceType) {
    case 0: case 5: return 1;
    case 1: case 6: return 2;
    case 2: case 7: return 0;
    default: return -1;
    }
}

// Profiles whose SPS carries chroma format, bit depths and scaling matrices.
bool HasChromaInfo(uint32_t profileIdc) {
    // For these profile_idc values the SPS syntax inserts chroma_format_idc and the fields after
    // it; for any other profile they are absent and ReadSps goes straight to
    // log2_max_frame_num_minus4.
    switch (profileIdc) {
    case 100: case 110: case 122: case 144: case 244: case 44:
    case 83: case 86: case 118: case 128: case 138:
        return true;
    default:
        return false;
    }
}

// A field of n bits where n comes from the stream: wider than 32 bits is skipped and read as 0.
uint32_t ReadField(BitReader& reader, uint64_t n) {
    // n is log2_max_frame_num_minus4 + 4 from the last SPS, e.g. 0 + 4 reads four bits; a huge ue
    // value still advances the reader by n bits.
    if (n >= 1 && n <= 32) return reader.Read(static_cast<int>(n));
    reader.Skip(n);
    return 0;
}

// Eight scaling lists (whatever the chroma format), read and discarded.
void SkipScalingMatrices(BitReader& reader) {
    for (int list = 0; list < 8; ++list) {
        // A list whose present flag is 0 has no delta values.
        if (reader.Read1() == 0) continue;
        // The first six lists are 4x4 (16 coefficients), the other two 8x8 (64).
        const int size = list < 6 ? 16 : 64;
        int64_t last = 8;
        int64_t next = 8;
        for (int j = 0; j < size && next != 0; ++j) {
            // Each delta_scale is added modulo 256; a result of 0 ends the list early, e.g. last 8
            // and delta -8 give next 0 and the loop stops.
            next = (last + reader.ReadSE() + 256) % 256;
            if (next != 0) last = next;
        }
    }
}

}  // namespace

int32_t CH264ESParser::ParseFrameInfo(const uint8_t* data, uint32_t length, FrameInfo& frame) {
    H264AccessUnit unit;
    if (data != nullptr && length > 3) {
        // i is the offset of the three-byte start code; the NAL header is at i + 3.
        size_t i = FindStartCode(data, length);
        while (i < length - 3) {
            const uint32_t type = NalType(data[i + 3]);
            // The search starts after the current start code so it does not find itself; next is
            // an absolute offset.
            const size_t next = i + 3 + FindStartCode(data + i + 3, length - i - 3);
            if (next < length - 3) {
                ParseNalUnit(data + i, static_cast<uint32_t>(next - i), type, unit);
                i = next;
            } else {
                // The last unit is handed on without the data's final byte.
                ParseNalUnit(data + i, static_cast<uint32_t>(length - i - 1), type, unit);
                break;
            }
        }
    }

    const PictureSummary& summary = unit.summary;
    if (summary.nSubType != 0) {
        FillPictureFields(frame, summary.nSubType, m_lastPicture, m_lastPicture.nStructure);
    } else if (summary.nWidth == 0 || summary.nHeight == 0) {
        // An I picture without its own SPS: size and rate of the last SPS seen.
        m_lastPicture = m_lastSps;
        // The structure still comes from this frame's slices. An SPS that failed before its size
        // fields left width 0, so the last good SPS is used here.
        FillPictureFields(frame, 0, m_lastSps, summary.nStructure);
    } else {
        m_lastPicture = summary;
        FillPictureFields(frame, 0, summary, summary.nStructure);
    }
    return 0;
}

int32_t CH264ESParser::ParseNalUnit(const uint8_t* nal, uint32_t length, uint32_t nalType,
                                    H264AccessUnit& unit) {
    if (nal == nullptr) return -1;
    PictureSummary& summary = unit.summary;
    if (IsSlice(nalType)) {
        H264SliceInfo slice;
        ParseSlice(nal, length, slice);
        // Structures are bit flags, so a top field (1) followed by a bottom field (2) accumulates
        // 3, the same value as a frame.
        summary.nStructure |= slice.nStructure;
        // A field pair coded I then P (or B) is an I frame; for frames the last slice decides.
        const bool keepIntra = unit.bSliceSeen && summary.nSubType == 0 && slice.nSubType != 0 &&
                               slice.nStructure != PIC_FRAME;
        if (!keepIntra) summary.nSubType = slice.nSubType;
        unit.bSliceSeen = true;
    } else if (nalType == kNalSps) {
        H264SpsInfo info;
        ParseSPS(nal, length, info);  // a failed parse still gives what it reached
        // These are copied even when ParseSPS failed. It clears info first, so a failure before
        // the size fields yields 0 and ParseFrameInfo falls back to the last good SPS.
        summary.nWidth = info.nWidth;
        summary.nHeight = info.nHeight;
        summary.nFrameRate = info.nFrameRate;
    }
    return 0;
}

int32_t CH264ESParser::ParseSPS(const uint8_t* nal, uint32_t length, H264SpsInfo& info) {
    // Cleared first, so a failed or null parse leaves zeros rather than the caller's values.
    info = H264SpsInfo{};
    if (nal == nullptr) return -1;
    uint8_t rbsp[kNalCopySize];
    // The payload past the start code and NAL header is copied into the local buffer of
    // kNalCopySize bytes; the bit reader sees only that copy.
    const uint32_t size = PrepareNalPayload(nal, length, kH264NalHeaderBytes, rbsp);
    BitReader reader(rbsp, size);
    // ReadSps writes the two members as soon as it reads them, so a failure later in the SPS still
    // changes how following slice headers are read; m_lastSps and the stated rate below change
    // only on success.
    if (ReadSps(reader, true, info, m_log2MaxFrameNumMinus4, m_frameMbsOnlyFlag) != 0) return -1;
    m_lastSps.nWidth = info.nWidth;
    m_lastSps.nHeight = info.nHeight;
    m_lastSps.nFrameRate = info.nFrameRate;
    m_statedFrameRate = info.nStatedFrameRate;
    return 0;
}

int32_t CH264ESParser::ReadSps(BitReader& reader, bool withVui, H264SpsInfo& info,
                               uint32_t& log2MaxFrameNumMinus4, uint32_t& frameMbsOnlyFlag) {
    const uint32_t profileIdc = reader.Read(8);
    reader.Skip(8 + 8);  // constraint_set flags, reserved bits, level_idc
    // seq_parameter_set_id must be 0..31.
    if (reader.ReadUE() >= 32) {
        SP_LOG_ERROR("sps_id out of range\n");
        return -1;
    }
    if (HasChromaInfo(profileIdc)) {
        const uint32_t chromaFormatIdc = reader.ReadUE();
        // chroma_format_idc above 3 is invalid.
        if (chromaFormatIdc > 3) return -1;
        if (chromaFormatIdc == 3) reader.Skip(1);  // separate_colour_plane_flag
        // Widened to 64 bits so a huge ue value plus 8 cannot wrap below the 14 limit.
        const uint64_t bitDepthLuma = uint64_t{reader.ReadUE()} + 8;
        const uint64_t bitDepthChroma = uint64_t{reader.ReadUE()} + 8;
        // Equal depths are required; e.g. luma 10 with chroma 8 is rejected.
        if (bitDepthLuma != bitDepthChroma) {
            SP_LOG_ERROR("Different chroma and luma bit depth.\n");
            return -1;
        }
        if (bitDepthLuma < 8 || bitDepthLuma > 14 || bitDepthChroma < 8 || bitDepthChroma > 14) {
            SP_LOG_ERROR("Illagel bit depth.\n");
            return -1;
        }
        reader.Skip(1);  // qpprime_y_zero_transform_bypass_flag
        // seq_scaling_matrix_present_flag.
        if (reader.Read1()) SkipScalingMatrices(reader);
    }

    // Stored through the reference before any later check can fail.
    log2MaxFrameNumMinus4 = reader.ReadUE();
    const uint32_t picOrderCntType = reader.ReadUE();
    if (picOrderCntType == 0) {
        // log2_max_pic_order_cnt_lsb_minus4 above 12 is rejected.
        if (reader.ReadUE() > 12) {
            SP_LOG_ERROR("Out of range.\n");
            return -1;
        }
    } else if (picOrderCntType == 1) {
        reader.Skip(1);  // delta_pic_order_always_zero_flag
        reader.ReadSE();
        reader.ReadSE();
        // num_ref_frames_in_pic_order_cnt_cycle; the bound of 16 caps the loop.
        const uint32_t cycle = reader.ReadUE();
        if (cycle >= 16) return -1;
        for (uint32_t i = 0; i < cycle; ++i) reader.ReadSE();
    } else if (picOrderCntType != 2) {
        return -1;
    }

    reader.ReadUE();  // max_num_ref_frames
    reader.Skip(1);   // gaps_in_frame_num_value_allowed_flag
    // Sizes are 32-bit quantities: absurd values wrap instead of overflowing.
    uint32_t width = (reader.ReadUE() + 1u) * 16u;
    // With frame_mbs_only_flag 0 each map unit covers two macroblock rows, hence fieldFactor
    // below.
    const uint32_t heightInMapUnits = reader.ReadUE() + 1u;
    frameMbsOnlyFlag = reader.Read1();
    const uint32_t fieldFactor = 2u - frameMbsOnlyFlag;
    // Example: progressive 1080 lines code 68 map units, 1 * 68 * 16 = 1088; interlaced codes 34,
    // 2 * 34 * 16 = 1088.
    uint32_t height = fieldFactor * heightInMapUnits * 16u;
    if (frameMbsOnlyFlag == 0) {
        info.nInterlaced = 1;
        reader.Skip(1);  // mb_adaptive_frame_field_flag
    }
    reader.Skip(1);  // direct_8x8_inference_flag
    if (reader.Read1()) {
        // Crop offsets in 4:2:0 units whatever the chroma format.
        const uint32_t left = reader.ReadUE();
        const uint32_t right = reader.ReadUE();
        const uint32_t top = reader.ReadUE();
        const uint32_t bottom = reader.ReadUE();
        // Each offset counts two luma samples horizontally and 2 * fieldFactor vertically: bottom
        // 4 on progressive 1088 gives 1088 - 8 = 1080; bottom 2 on interlaced 1088 gives 1088 - 2
        // * 2 * 2 = 1080.
        width -= 2u * (left + right);
        height -= 2u * fieldFactor * (top + bottom);
    }
    info.nWidth = static_cast<int32_t>(width);
    info.nHeight = static_cast<int32_t>(height);
    // GetPicSize stops here, so nFrameRate stays 0 and the default below is not applied.
    if (!withVui) return 0;

    if (reader.Read1()) {                                   // vui_parameters_present_flag
        SkipCommonVuiHead(reader);
        if (reader.Read1()) {                               // timing_info_present_flag
            const uint32_t numUnitsInTick = reader.Read(32);
            const uint32_t timeScale = reader.Read(32);
            reader.Skip(1);                                 // fixed_frame_rate_flag
            // One tick is a field period: two per frame.
            const uint32_t ticksPerFrame = 2u * numUnitsInTick;
            // Integer division truncates: num_units_in_tick 1001 and time_scale 60000 give 60000 /
            // 2002 = 29, while nStatedFrameRate keeps the rounded value from RoundedFrameRate. A
            // zero tick leaves the rate 0.
            if (ticksPerFrame != 0) info.nFrameRate = static_cast<int32_t>(timeScale / ticksPerFrame);
            info.nStatedFrameRate = RoundedFrameRate(timeScale, ticksPerFrame);
        }
    }
    // Covers an SPS without VUI or timing, a zero tick, and a time_scale below ticksPerFrame.
    if (info.nFrameRate == 0) info.nFrameRate = kDefaultFrameRate;
    return 0;
}

int32_t CH264ESParser::ParseSlice(const uint8_t* nal, uint32_t length, H264SliceInfo& info) {
    info = H264SliceInfo{};
    if (nal == nullptr) return -1;
    uint8_t rbsp[kNalCopySize];
    const uint32_t size = PrepareNalPayload(nal, length, kH264NalHeaderBytes, rbsp);
    BitReader reader(rbsp, size);
    // ReadSliceHeader has no failure path; reads past the end give 1-bits.
    ReadSliceHeader(reader, info);
    return 0;
}

void CH264ESParser::ReadSliceHeader(BitReader& reader, H264SliceInfo& info) const {
    info.nFirstMbInSlice = reader.ReadUE();
    info.nSliceType = reader.ReadUE();
    reader.ReadUE();  // pic_parameter_set_id
    // The frame_num width comes from the last SPS this object parsed; slices read before any SPS
    // use the initial 0, i.e. four bits.
    info.nFrameNum = ReadField(reader, uint64_t{m_log2MaxFrameNumMinus4} + 4);
    info.nSubType = SubTypeOfSlice(info.nSliceType);
    info.nStructure = PIC_FRAME;
    // field_pic_flag and bottom_field_flag exist only when the last SPS allowed fields; with the
    // initial m_frameMbsOnlyFlag of 1, every slice is a frame.
    if (m_frameMbsOnlyFlag == 0 && reader.Read1())  // field_pic_flag
        info.nStructure = reader.Read1() ? PIC_BOTTOM_FIELD : PIC_TOP_FIELD;
}

int32_t CH264ESParser::GetFrameSubType(const uint8_t* data, uint32_t length) {
    int32_t subType = -1;
    // A callback returning true ends the scan, so only the first slice is examined, even when its
    // header lies past the data and the result stays -1.
    ForEachStartCode(data, length, [&](size_t p) {
        if (!IsSlice(NalType(data[p + 3]))) return false;
        if (p + 4 < length) {
            // Bits are read straight from the NAL bytes after the one-byte header.
            BitReader reader(data + p + 4, length - p - 4);
            reader.ReadUE();  // first_mb_in_slice
            subType = SubTypeOfSlice(reader.ReadUE());
        }
        return true;
    });
    return subType;
}

bool CH264ESParser::HasPicture(const uint8_t* data, uint32_t length) {
    return ForEachStartCode(data, length, [&](size_t p) { return IsSlice(NalType(data[p + 3])); });
}

bool CH264ESParser::IsFrameStart(const uint8_t* data, uint32_t length) {
    return ForEachStartCode(data, length, [&](size_t p) {
        const uint32_t type = NalType(data[p + 3]);
        // Types 6 to 9 are SEI, SPS, PPS and the access unit delimiter, each of which opens a
        // frame.
        if (type >= kNalSei && type <= kNalAud) return true;
        // first_mb_in_slice 0 is the one-bit code "1".
        return IsSlice(type) && p + 4 < length && data[p + 4] >= 0x80;
    });
}

uint32_t CH264ESParser::GetPicStruct(const uint8_t* data, uint32_t length) {
    uint32_t structure = 0;
    // The callback never returns true, so every start code is visited and the last slice's
    // structure wins.
    ForEachStartCode(data, length, [&](size_t p) {
        if (IsSlice(NalType(data[p + 3]))) {
            // Uses the field flag left by the last SPS this object parsed.
            BitReader reader(data + p + 4, length - p - 4);
            H264SliceInfo slice;
            ReadSliceHeader(reader, slice);
            structure = slice.nStructure;
        }
        return false;
    });
    return structure;
}

bool CH264ESParser::GetPicSize(const uint8_t* data, uint32_t length, PicSize& size) {
    // length serves as the not-found marker.
    size_t sps = length;
    ForEachStartCode(data, length, [&](size_t p) {
        if (NalType(data[p + 3]) != kNalSps) return false;
        sps = p;
        return true;
    });
    // No SPS start code was found in the data.
    if (sps >= length) return false;
    // Raw bytes after the three-byte start code and the one-byte NAL header.
    BitReader reader(data + sps + 4, length - sps - 4);
    H264SpsInfo info;
    // These locals receive what ReadSps writes, so the members that slice reading depends on stay
    // untouched.
    uint32_t log2MaxFrameNumMinus4 = 0;
    uint32_t frameMbsOnlyFlag = 1;
    // withVui false stops after the cropping window.
    if (ReadSps(reader, false, info, log2MaxFrameNumMinus4, frameMbsOnlyFlag) != 0) return false;
    size.nWidth = info.nWidth;
    size.nHeight = info.nHeight;
    return true;
}

}  // namespace StreamParser
}  // namespace Quolex

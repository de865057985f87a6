#include "es/H265ESParser.h"

#include "rodir/Log.h"

namespace Quolex {
namespace StreamParser {

namespace {

constexpr uint32_t kNalVps = 32;
constexpr uint32_t kNalSps = 33;
constexpr uint32_t kNalPps = 34;

// Applied by ParseSps when neither the VPS nor the VUI gave a non-zero rate.
constexpr int32_t kDefaultFrameRate = 25;

// Chroma sub-sampling units by chroma_format_idc (monochrome, 4:2:0, 4:2:2, 4:4:4).
constexpr uint32_t kSubWidth[4] = {1, 2, 2, 1};
// Indexed only by a chroma_format_idc already checked below 4 (0 when colour planes are separate).
constexpr uint32_t kSubHeight[4] = {1, 2, 1, 1};

// nal_unit_type is bits 1..6 of the first of the two header bytes; the top bit is
// forbidden_zero_bit, checked in ParseNal.
uint32_t NalType(uint8_t header) { return (header & 0x7Eu) >> 1; }

// VCL NAL unit types that carry slice segments (0..9 and the IRAP types 16..21).
bool IsSlice(uint32_t nalType) { return nalType < 10 || (nalType >= 16 && nalType <= 21); }

// profile_tier_level(1, maxSubLayersMinus1), read and discarded.
void SkipProfileTierLevel(BitReader& reader, uint32_t maxSubLayersMinus1) {
    // The general part is a fixed 96 bits.
    reader.Skip(88 + 8);  // general profile space..flags, general_level_idc
    if (maxSubLayersMinus1 == 0) return;
    bool profilePresent[8] = {};
    bool levelPresent[8] = {};
    // maxSubLayersMinus1 is a 3-bit value, at most 7, so the eight-entry arrays hold every flag.
    for (uint32_t i = 0; i < maxSubLayersMinus1; ++i) {
        profilePresent[i] = reader.Read1() != 0;
        levelPresent[i] = reader.Read1() != 0;
    }
    // Example: maxSubLayersMinus1 2 gives 4 flag bits and 12 reserved bits, 16 bits in all; with 0
    // none of this part is present.
    reader.Skip(2 * (8 - maxSubLayersMinus1));  // reserved_zero_2bits up to eight sub-layers
    for (uint32_t i = 0; i < maxSubLayersMinus1; ++i) {
        // A sub-layer's profile fields take 88 bits and its level_idc 8.
        if (profilePresent[i]) reader.Skip(88);
        if (levelPresent[i]) reader.Skip(8);
    }
}

// *_sub_layer_ordering_info_present_flag and the three values per sub-layer.
void SkipSubLayerOrdering(BitReader& reader, uint32_t maxSubLayersMinus1) {
    // With the flag 0 only the highest sub-layer carries max_dec_pic_buffering, num_reorder_pics
    // and max_latency: maxSubLayersMinus1 2 reads one triple, while with the flag 1 it reads
    // three.
    const uint32_t first = reader.Read1() ? 0 : maxSubLayersMinus1;
    for (uint32_t i = first; i <= maxSubLayersMinus1; ++i) {
        reader.ReadUE();
        reader.ReadUE();
        reader.ReadUE();
    }
}

// scaling_list_data(): for sizeId 3 only matrices 0 and 3 are coded. A coded list has 16
// coefficients at sizeId 0 and 64 otherwise, plus a DC value from sizeId 2 up.
void SkipScalingListData(BitReader& reader) {
    for (uint32_t sizeId = 0; sizeId < 4; ++sizeId) {
        for (uint32_t matrixId = 0; matrixId < 6; matrixId += sizeId == 3 ? 3 : 1) {
            if (reader.Read1() == 0) {  // scaling_list_pred_mode_flag
                reader.ReadUE();        // scaling_list_pred_matrix_id_delta
                continue;
            }
            if (sizeId >= 2) reader.ReadSE();  // scaling_list_dc_coef_minus8
            const uint32_t coefficients = sizeId == 0 ? 16 : 64;
            for (uint32_t i = 0; i < coefficients; ++i) reader.ReadSE();
        }
    }
}

// st_ref_pic_set(i) for every set of the SPS. A predicted set refers to the set before it
// (an SPS has no delta_idx_minus1); its picture count is the number of entries with
// use_delta_flag (inferred 1 when used_by_curr_pic_flag is set). Loops stop once the reader
// has passed the end: every later read gives the same 1-bits, so only time would be spent.
void SkipShortTermRefPicSets(BitReader& reader) {
    const uint32_t count = reader.ReadUE();
    uint64_t previousPics = 0;
    for (uint64_t i = 0; i < count && !reader.PastEnd(); ++i) {
        uint64_t pics = 0;
        if (i != 0 && reader.Read1()) {  // inter_ref_pic_set_prediction_flag
            reader.Skip(1);              // delta_rps_sign
            reader.ReadUE();             // abs_delta_rps_minus1
            // The reference set contributes previousPics + 1 entries, e.g. a previous set of 2
            // pictures means three flag groups.
            for (uint64_t j = 0; j <= previousPics && !reader.PastEnd(); ++j) {
                const bool used = reader.Read1() != 0;
                // use_delta_flag is read only when used_by_curr_pic_flag is 0.
                if (used || reader.Read1() != 0) ++pics;
            }
        } else {
            const uint64_t negative = reader.ReadUE();
            const uint64_t positive = reader.ReadUE();
            // Summed in 64 bits, so two large ue values cannot wrap the loop bound.
            pics = negative + positive;
            for (uint64_t j = 0; j < pics && !reader.PastEnd(); ++j) {
                reader.ReadUE();  // delta_poc_s0/s1_minus1
                reader.Skip(1);   // used_by_curr_pic_s0/s1_flag
            }
        }
        // The next predicted set refers to this one.
        previousPics = pics;
    }
}

}  // namespace

int32_t CH265ESParser::ParseFrameInfo(const uint8_t* data, uint32_t length, FrameInfo& frame) {
    PictureSummary summary;
    // -1 marks that no slice was seen; a slice of any known type overwrites it.
    summary.nSubType = -1;
    const int32_t result = ParseFrame(data, length, summary);
    if (summary.nSubType != 0) {
        FillPictureFields(frame, summary.nSubType, m_lastPicture, m_lastPicture.nStructure);
    } else if (summary.nWidth == 0 || summary.nHeight == 0) {
        FillPictureFields(frame, 0, m_lastPicture, summary.nStructure);
    } else {
        m_lastPicture = summary;
        FillPictureFields(frame, 0, summary, summary.nStructure);
    }
    // -1 when ParseFrame met a bad unit; the frame record is filled anyway.
    return result;
}

int32_t CH265ESParser::GetFrameSubType(const uint8_t* data, uint32_t length) {
    PictureSummary summary;
    summary.nSubType = -1;
    // This runs the full NAL path, so parameter sets in the data update m_sps, m_pps and
    // m_statedFrameRate as a side effect.
    ParseFrame(data, length, summary);
    return summary.nSubType;
}

bool CH265ESParser::HasPicture(const uint8_t* data, uint32_t length) {
    return ForEachStartCode(data, length, [&](size_t p) { return IsSlice(NalType(data[p + 3])); });
}

bool CH265ESParser::IsFrameStart(const uint8_t* data, uint32_t length) {
    return ForEachStartCode(data, length, [&](size_t p) {
        const uint32_t type = NalType(data[p + 3]);
        // VPS, SPS and PPS each begin a frame.
        if (type >= kNalVps && type <= kNalPps) return true;
        // first_slice_segment_in_pic_flag is the first bit after the two-byte NAL header, at p +
        // 5.
        return IsSlice(type) && p + 5 < length && (data[p + 5] & 0x80) != 0;
    });
}

bool CH265ESParser::GetPicSize(const uint8_t* data, uint32_t length, PicSize& size) {
    size_t sps = length;
    ForEachStartCode(data, length, [&](size_t p) {
        if (NalType(data[p + 3]) != kNalSps) return false;
        sps = p;
        return true;
    });
    // Fails when no SPS was found or nothing follows its start code and two-byte header.
    if (sps >= length || sps + 5 >= length) return false;
    uint8_t rbsp[kNalCopySize];
    const uint32_t rbspSize = PrepareNalPayload(data + sps, static_cast<uint32_t>(length - sps),
                                                kH265NalHeaderBytes, rbsp);
    BitReader reader(rbsp, rbspSize);
    // Local state leaves m_sps, which slice parsing relies on, unchanged.
    SpsState spsState;
    PictureSummary summary;
    uint32_t chromaFormatIdc = 0;
    uint32_t maxSubLayersMinus1 = 0;
    // Only the SPS head is read; a failure there reports no size.
    if (ReadSpsHead(reader, spsState, summary, chromaFormatIdc, maxSubLayersMinus1) != 0)
        return false;
    size.nWidth = summary.nWidth;
    size.nHeight = summary.nHeight;
    return true;
}

int32_t CH265ESParser::ParseFrame(const uint8_t* data, uint32_t length, PictureSummary& summary) {
    // Null or empty data is an error; data without a start code returns 0 and leaves the summary
    // as it was.
    if (data == nullptr || length == 0) return -1;
    size_t p = FindStartCode(data, length);
    const bool found = length >= 4 && p < length - 3;
    // A start code at offset 0 or 1 stays silent, which allows one byte ahead of the three-byte
    // start code.
    if (!found || p > 1) SP_LOG_WARN("MAYBE something wrong in H265 data.\n");
    if (!found) return 0;
    while (p < length - 3) {
        // Each unit runs from its start code to the next one (or the end of the data).
        size_t next = p + 3 + FindStartCode(data + p + 3, length - p - 3);
        // The last unit keeps every byte up to the end of the data.
        if (next >= length - 3) next = length;
        // A failing unit stops the walk, so slices after a bad SPS are not read and the sub-type
        // can stay -1.
        if (ParseNal(data + p, static_cast<uint32_t>(next - p), summary) != 0) return -1;
        p = next;
    }
    return 0;
}

int32_t CH265ESParser::ParseNal(const uint8_t* unit, uint32_t length, PictureSummary& summary) {
    // unit begins with a three-byte start code, so the first NAL header byte is at offset 3.
    const uint8_t header = unit[3];
    if ((header & 0x80) != 0) return -1;  // forbidden_zero_bit
    const uint32_t type = NalType(header);
    // SEI, delimiters and other types are skipped without copying.
    if (type != kNalVps && type != kNalSps && type != kNalPps && !IsSlice(type)) return 0;

    uint8_t rbsp[kNalCopySize];
    // The payload past the start code and two-byte header is copied into the local buffer before
    // bit reading.
    const uint32_t size = PrepareNalPayload(unit, length, kH265NalHeaderBytes, rbsp);
    BitReader reader(rbsp, size);
    switch (type) {
    case kNalVps:
        ParseVps(reader, summary);
        return 0;
    case kNalSps:
        // Only SPS errors reach ParseFrame; the VPS, PPS and slice handlers have no failure
        // result.
        return ParseSps(reader, summary);
    case kNalPps:
        ParsePps(reader);
        return 0;
    default:
        ParseSlice(reader, type, summary);
        return 0;
    }
}

void CH265ESParser::ParseVps(BitReader& reader, PictureSummary& summary) {
    reader.Skip(4 + 1 + 1 + 6);  // vps id, base layer flags, vps_max_layers_minus1
    const uint32_t maxSubLayersMinus1 = reader.Read(3);
    reader.Skip(1 + 16);  // vps_temporal_id_nesting_flag, vps_reserved_0xffff_16bits
    SkipProfileTierLevel(reader, maxSubLayersMinus1);
    SkipSubLayerOrdering(reader, maxSubLayersMinus1);
    // Each layer set after set 0 has one layer_id_included_flag per layer id 0..vps_max_layer_id,
    // e.g. a max id of 0 gives one bit per set.
    const uint64_t layerIdBits = uint64_t{reader.Read(6)} + 1;  // layers 0..vps_max_layer_id
    const uint64_t numLayerSetsMinus1 = reader.ReadUE();
    // Stopping at the end avoids spinning through a huge ue count.
    for (uint64_t i = 1; i <= numLayerSetsMinus1 && !reader.PastEnd(); ++i) reader.Skip(layerIdBits);
    if (reader.Read1()) {  // vps_timing_info_present_flag
        const uint32_t numUnitsInTick = reader.Read(32);
        const uint32_t timeScale = reader.Read(32);
        // Here one tick is a frame: num_units_in_tick 1 and time_scale 50 give 50. A zero tick
        // leaves the rate for the VUI or the SPS default.
        if (numUnitsInTick != 0) summary.nFrameRate = static_cast<int32_t>(timeScale / numUnitsInTick);
        summary.nStatedFrameRate = RoundedFrameRate(timeScale, numUnitsInTick);
    }
}

int32_t CH265ESParser::ReadSpsHead(BitReader& reader, SpsState& sps, PictureSummary& summary,
                                   uint32_t& chromaFormatIdc, uint32_t& maxSubLayersMinus1) {
    sps.nVideoParameterSetId = reader.Read(4);
    if (sps.nVideoParameterSetId >= 16) {
        SP_LOG_ERROR("sps video parameter set id is out of range.\n");
        return -1;
    }
    maxSubLayersMinus1 = reader.Read(3);
    // Only values 0..6 pass.
    if (maxSubLayersMinus1 + 1 >= 8) {
        SP_LOG_ERROR("sps max_sub_layer  is out of range.\n");
        return -1;
    }
    reader.Skip(1);  // sps_temporal_id_nesting_flag
    SkipProfileTierLevel(reader, maxSubLayersMinus1);
    sps.nSeqParameterSetId = reader.ReadUE();
    if (sps.nSeqParameterSetId >= 16) {
        SP_LOG_ERROR("sps id  is out of range.\n");
        return -1;
    }
    chromaFormatIdc = reader.ReadUE();
    // Values of 4 and up would index past the sub-sampling tables.
    if (chromaFormatIdc >= 4) {
        SP_LOG_ERROR("chroma_format_idc is invalid.\n");
        return -1;
    }
    // With separate colour planes ChromaArrayType is 0, so crop offsets count single samples.
    if (chromaFormatIdc == 3 && reader.Read1()) chromaFormatIdc = 0;  // separate colour planes
    sps.nPicWidthInLumaSamples = reader.ReadUE();
    sps.nPicHeightInLumaSamples = reader.ReadUE();
    // 32-bit sizes: absurd offsets wrap instead of overflowing.
    uint32_t width = sps.nPicWidthInLumaSamples;
    uint32_t height = sps.nPicHeightInLumaSamples;
    // m_sps-side state keeps the uncropped size that SliceAddressBits needs; the summary gets it
    // too and is replaced below when a conformance window follows.
    summary.nWidth = static_cast<int32_t>(width);
    summary.nHeight = static_cast<int32_t>(height);
    if (reader.Read1()) {  // conformance_window_flag
        const uint32_t left = reader.ReadUE();
        const uint32_t right = reader.ReadUE();
        const uint32_t top = reader.ReadUE();
        const uint32_t bottom = reader.ReadUE();
        // Offsets are in chroma units: 4:2:0 at 1920x1088 with bottom offset 4 gives height 1088 -
        // 4 * 2 = 1080.
        width -= (left + right) * kSubWidth[chromaFormatIdc];
        height -= (top + bottom) * kSubHeight[chromaFormatIdc];
        summary.nWidth = static_cast<int32_t>(width);
        summary.nHeight = static_cast<int32_t>(height);
    }
    return 0;
}

int32_t CH265ESParser::ParseSps(BitReader& reader, PictureSummary& summary) {
    uint32_t chromaFormatIdc = 0;
    uint32_t maxSubLayersMinus1 = 0;
    // ReadSpsHead writes m_sps directly, so a later failure here still leaves the new ids and
    // picture size for slice parsing, and the summary already holds the size.
    if (ReadSpsHead(reader, m_sps, summary, chromaFormatIdc, maxSubLayersMinus1) != 0) return -1;

    const uint64_t bitDepthLuma = uint64_t{reader.ReadUE()} + 8;
    const uint64_t bitDepthChroma = uint64_t{reader.ReadUE()} + 8;
    // chromaFormatIdc 0 (monochrome or separate planes) skips the check.
    if (bitDepthLuma != bitDepthChroma && chromaFormatIdc != 0) {
        SP_LOG_ERROR("bit_depth_luma not equal bit_depth_chroma.\n");
        return -1;
    }
    const uint64_t log2MaxPicOrderCntLsb = uint64_t{reader.ReadUE()} + 4;
    // log2_max_pic_order_cnt_lsb may be 4..16; it also sets the long-term lsb width below.
    if (log2MaxPicOrderCntLsb >= 17) {
        SP_LOG_ERROR("pic_order_cnt_lsb out range.\n");
        return -1;
    }
    SkipSubLayerOrdering(reader, maxSubLayersMinus1);

    m_sps.nLog2MinLumaCodingBlockSizeMinus3 = reader.ReadUE();
    m_sps.nLog2DiffMaxMinLumaCodingBlockSize = reader.ReadUE();
    const uint64_t log2MinTransformBlockSize = uint64_t{reader.ReadUE()} + 2;
    const uint32_t log2DiffMaxMinTransformBlockSize = reader.ReadUE();
    const uint64_t log2MinCodingBlockSize = uint64_t{m_sps.nLog2MinLumaCodingBlockSizeMinus3} + 3;
    // ue values that put the minimum coding block above 2^30 are rejected.
    if (log2MinCodingBlockSize < 3 || log2MinCodingBlockSize > 30) {
        SP_LOG_ERROR("log2_min_luma_coding_block_size Invalid.\n");
        return -1;
    }
    if (m_sps.nLog2DiffMaxMinLumaCodingBlockSize >= 31) {
        SP_LOG_ERROR("log2_diff_max_min_luma_coding_block_size Invalid.\n");
        return -1;
    }
    // The minimum transform block must be smaller than the minimum coding block, e.g. 8x8 coding
    // blocks (3) allow only 4x4 transforms (2).
    if (log2MinTransformBlockSize < 2 || log2MinTransformBlockSize >= log2MinCodingBlockSize) {
        SP_LOG_ERROR("log2_min_luma_transform_block_size Invalid.\n");
        return -1;
    }
    if (log2DiffMaxMinTransformBlockSize >= 31) {
        SP_LOG_ERROR("log2_diff_max_min_luma_transform_block_size Invalid.\n");
        return -1;
    }

    reader.ReadUE();  // max_transform_hierarchy_depth_inter
    reader.ReadUE();  // max_transform_hierarchy_depth_intra
    // sps_scaling_list_data_present_flag is read only when scaling_list_enabled_flag is 1, through
    // short-circuit evaluation.
    if (reader.Read1() && reader.Read1()) SkipScalingListData(reader);
    reader.Skip(2);        // amp_enabled_flag, sample_adaptive_offset_enabled_flag
    if (reader.Read1()) {  // pcm_enabled_flag
        // PCM sample bit depths for luma and chroma, then two size ues and
        // pcm_loop_filter_disabled_flag.
        reader.Skip(4 + 4);
        reader.ReadUE();
        reader.ReadUE();
        reader.Skip(1);
    }
    SkipShortTermRefPicSets(reader);
    if (reader.Read1()) {  // long_term_ref_pics_present_flag
        const uint32_t count = reader.ReadUE();
        // Each lt_ref_pic_poc_lsb_sps has log2MaxPicOrderCntLsb bits and is followed by
        // used_by_curr_pic_lt_sps_flag.
        for (uint32_t i = 0; i < count && !reader.PastEnd(); ++i) reader.Skip(log2MaxPicOrderCntLsb + 1);
    }
    reader.Skip(2);  // sps_temporal_mvp_enabled_flag, strong_intra_smoothing_enabled_flag
    // vui_parameters_present_flag.
    if (reader.Read1()) ParseVui(reader, summary);
    // This is the VUI rate when present, else whatever the VPS left in the summary.
    m_statedFrameRate = summary.nStatedFrameRate;
    // A VPS rate is kept when the VUI gives none; with neither, the default applies.
    if (summary.nFrameRate == 0) summary.nFrameRate = kDefaultFrameRate;
    return 0;
}

void CH265ESParser::ParseVui(BitReader& reader, PictureSummary& summary) {
    SkipCommonVuiHead(reader);
    reader.Skip(2);  // neutral_chroma_indication_flag, field_seq_flag
    m_sps.nFrameFieldInfoPresentFlag = reader.Read1();
    if (reader.Read1()) {  // default_display_window_flag
        // Display window offsets do not change the reported size.
        for (int i = 0; i < 4; ++i) reader.ReadUE();
    }
    if (reader.Read1()) {  // vui_timing_info_present_flag
        const uint32_t numUnitsInTick = reader.Read(32);
        const uint32_t timeScale = reader.Read(32);
        // A zero tick, or a time_scale below num_units_in_tick, gives 0 and any VPS rate stays.
        const int32_t rate = numUnitsInTick != 0 ? static_cast<int32_t>(timeScale / numUnitsInTick) : 0;
        if (rate != 0) {
            if (summary.nFrameRate != 0 && summary.nFrameRate != rate)
                SP_LOG_WARN("Rate is not same in VPS and VUI, prior to use VUI\n");
            // The VUI value takes precedence over the VPS one.
            summary.nFrameRate = rate;
            summary.nStatedFrameRate = RoundedFrameRate(timeScale, numUnitsInTick);
        }
    }
}

void CH265ESParser::ParsePps(BitReader& reader) {
    // Only the fields up to num_extra_slice_header_bits are read, which is all ParseSlice needs.
    // One PPS is held: the last parsed, whatever its id.
    m_pps.nPicParameterSetId = reader.ReadUE();
    m_pps.nSeqParameterSetId = reader.ReadUE();
    m_pps.nDependentSliceSegmentsEnabledFlag = reader.Read1();
    reader.Skip(1);  // output_flag_present_flag
    m_pps.nNumExtraSliceHeaderBits = reader.Read(3);
}

uint32_t CH265ESParser::SliceAddressBits() const {
    // CtbLog2SizeY from the last SPS.
    const uint64_t ctbLog2 = uint64_t{m_sps.nLog2MinLumaCodingBlockSizeMinus3} +
                             m_sps.nLog2DiffMaxMinLumaCodingBlockSize + 3;
    auto ctbs = [ctbLog2](uint64_t samples) -> uint64_t {
        if (ctbLog2 >= 32) return samples != 0 ? 1 : 0;  // one CTB covers any 32-bit size
        return (samples + (uint64_t{1} << ctbLog2) - 1) >> ctbLog2;
    };
    // Both factors are below 2^32, so the product fits.
    const uint64_t picSizeInCtbs = ctbs(m_sps.nPicWidthInLumaSamples) * ctbs(m_sps.nPicHeightInLumaSamples);
    // A picture of a single CTB has no slice_segment_address bits; a size of 0 also gives 0.
    if (picSizeInCtbs <= 1) return 0;
    // Ceil(Log2(PicSizeInCtbsY)): 1920x1080 with 64x64 CTBs gives 30 * 17 = 510 CTBs, and 509 has
    // 9 significant bits, so 9 bits are read.
    return static_cast<uint32_t>(64 - __builtin_clzll(picSizeInCtbs - 1));
}

void CH265ESParser::ParseSlice(BitReader& reader, uint32_t nalType, PictureSummary& summary) const {
    const uint32_t firstSliceSegmentInPic = reader.Read1();
    // IRAP types 16..23 carry no_output_of_prior_pics_flag.
    if (nalType >= 16 && nalType <= 23) reader.Skip(1);  // no_output_of_prior_pics_flag
    reader.ReadUE();                                     // slice_pic_parameter_set_id
    if (firstSliceSegmentInPic == 0) {
        // dependent_slice_segment_flag is present only when the last PPS enables dependent
        // segments.
        const bool dependent = m_pps.nDependentSliceSegmentsEnabledFlag != 0 && reader.Read1() != 0;
        reader.Skip(SliceAddressBits());
        if (dependent) return;  // a dependent segment repeats its predecessor's header
    }
    // slice_reserved_flag bits, their count taken from the last PPS.
    reader.Skip(m_pps.nNumExtraSliceHeaderBits);
    const uint32_t sliceType = reader.ReadUE();
    switch (sliceType) {
    case 0:  // B
        summary.nSubType = 2;
        break;
    case 1:  // P
        if (summary.nSubType != 2) summary.nSubType = 1;
        break;
    case 2:  // I
        if (summary.nSubType != 1 && summary.nSubType != 2) summary.nSubType = 0;
        break;
    default:
        // An unknown type leaves the merged value as it was.
        SP_LOG_ERROR("Unknown Slice Type %d\n", static_cast<int>(sliceType));
        break;
    }
}

}  // namespace StreamParser
}  // namespace Quolex

// Test helpers for the H.264 and H.265 parsers: fixture streams cut into access units, and
// builders for parameter sets and slice headers that no encoder writes (field pictures,
// out-of-range values).
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "core/FrameInfo.h"
#include "support/BitWriter.h"

namespace Quolex {
namespace Testing {

using Bytes = std::vector<uint8_t>;

// Reads the whole file under SP_TEST_DATA_DIR/es/ as raw bytes. A missing or unreadable file gives
// an empty vector, not an error, so callers check for emptiness.
inline Bytes ReadFixture(const std::string& name) {
    std::ifstream in(std::string(SP_TEST_DATA_DIR) + "/es/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One access unit of a fixture and its picture type from ffprobe ('I', 'P' or 'B').
struct AccessUnit {
    // Bytes from this unit's listed offset up to the next unit's offset, or to the end of the
    // stream for the last unit.
    Bytes data;
    char type;
};

// Cuts <name> at the offsets listed in its .frames file ("<offset> <type>" per line).
inline std::vector<AccessUnit> ReadAccessUnits(const std::string& name) {
    const Bytes stream = ReadFixture(name);
    // The list file's name is the fixture's name with its last extension replaced by .frames, so
    // clip.h264 gives clip.frames. A name without a dot gives npos, and substr then keeps the
    // whole name.
    std::ifstream list(std::string(SP_TEST_DATA_DIR) + "/es/" + name.substr(0, name.rfind('.')) +
                       ".frames");
    // Rows are read until the first line that fails to parse, so a malformed line silently ends
    // the list.
    std::vector<std::pair<size_t, char>> rows;
    size_t offset = 0;
    char type = 0;
    while (list >> offset >> type) rows.emplace_back(offset, type);
    std::vector<AccessUnit> units;
    for (size_t i = 0; i < rows.size(); ++i) {
        // Each unit ends where the next row starts, and the last one runs to the end of the
        // stream. For example, rows at 0, 120 and 300 over a 500-byte stream give units of 120,
        // 180 and 200 bytes.
        const size_t end = i + 1 < rows.size() ? rows[i + 1].first : stream.size();
        // Offsets must ascend and stay inside the stream. One bad row makes the whole result empty
        // rather than partial.
        if (rows[i].first > end || end > stream.size()) return {};
        units.push_back({Bytes(stream.begin() + rows[i].first, stream.begin() + end), rows[i].second});
    }
    return units;
}

// Joins the parts in order into one buffer, for example parameter sets and a slice into one access
// unit.
inline Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Start code, NAL header bytes, escaped RBSP.
inline Bytes Nal(std::initializer_list<uint8_t> header, const BitWriter& rbsp) {
    // Always writes the four-byte start code, never the three-byte form.
    Bytes out = {0, 0, 0, 1};
    for (uint8_t byte : header) out.push_back(byte);
    const Bytes body = rbsp.Escaped();
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// The picture fields of a frame record, unpacked (gtest binds references to its arguments,
// which the packed record's fields do not allow).
struct Picture {
    int32_t nFrameSubType;
    int32_t nWidth;
    int32_t nHeight;
    int32_t nFrameRate;
    uint32_t nPicStructure;
};

// Copies the fields into a plain struct so tests can compare them with gtest. nFrameSubType is
// cast to match Picture's int32_t.
inline Picture PictureOf(const StreamParser::FrameInfo& frame) {
    return {static_cast<int32_t>(frame.nFrameSubType), frame.nWidth, frame.nHeight, frame.nFrameRate,
            frame.nPicStructure};
}

// ---- H.264 ----

struct H264Sps {
    uint32_t profileIdc = 66;
    uint32_t spsId = 0;
    uint32_t chromaFormatIdc = 1;  // High profiles only
    uint32_t bitDepthLumaMinus8 = 0;
    uint32_t bitDepthChromaMinus8 = 0;
    uint32_t log2MaxFrameNumMinus4 = 0;
    uint32_t picOrderCntType = 2;
    uint32_t log2MaxPocLsbMinus4 = 0;
    uint32_t pocCycleLength = 0;  // type 1
    // The defaults give 22 × 18 macroblocks, which is 352×288 when frameMbsOnly is 1. With
    // frameMbsOnly 0, each map unit covers two macroblock rows, so the frame is 576 high.
    uint32_t widthInMbs = 22;
    uint32_t heightInMapUnits = 18;
    uint32_t frameMbsOnly = 1;
    uint32_t cropLeft = 0, cropRight = 0, cropTop = 0, cropBottom = 0;
    bool vui = false;
    bool timing = false;
    uint32_t numUnitsInTick = 1;
    uint32_t timeScale = 50;
};

inline Bytes BuildH264Sps(const H264Sps& s) {
    BitWriter w;
    // Writes profile_idc, a zero constraint-flag byte, level_idc 40, then the SPS id.
    w.Byte(static_cast<uint8_t>(s.profileIdc)).Byte(0).Byte(40).UE(s.spsId);
    // The chroma format and bit-depth fields are written only for profile_idc 100. Chroma format 3
    // adds separate_colour_plane_flag 0, and the last two zero bits are the transform-bypass and
    // scaling-matrix flags.
    if (s.profileIdc == 100) {
        w.UE(s.chromaFormatIdc);
        if (s.chromaFormatIdc == 3) w.Bit(0);
        w.UE(s.bitDepthLumaMinus8).UE(s.bitDepthChromaMinus8).Bit(0).Bit(0);
    }
    w.UE(s.log2MaxFrameNumMinus4).UE(s.picOrderCntType);
    if (s.picOrderCntType == 0) w.UE(s.log2MaxPocLsbMinus4);
    // Type 1 writes delta_pic_order_always_zero 0, offsets -1 and 2, then the declared cycle
    // length. At most 300 entries of i - 3 follow, for example -3, -2, -1 for a length of 3.
    if (s.picOrderCntType == 1) {
        w.Bit(0).SE(-1).SE(2).UE(s.pocCycleLength);
        for (uint32_t i = 0; i < s.pocCycleLength && i < 300; ++i) w.SE(static_cast<int32_t>(i) - 3);
    }
    // Writes one reference frame, no frame_num gaps, sizes minus one, then frame_mbs_only_flag.
    // When that flag is 0, mb_adaptive_frame_field_flag 0 is inserted before direct_8x8_inference
    // 1. A width or height of 0 wraps in the unsigned subtraction.
    w.UE(1).Bit(0).UE(s.widthInMbs - 1).UE(s.heightInMapUnits - 1).Bit(s.frameMbsOnly);
    if (!s.frameMbsOnly) w.Bit(0);
    w.Bit(1);
    // Cropping is signalled only when some offset is non-zero, so all zeros write just the flag.
    const bool crop = s.cropLeft || s.cropRight || s.cropTop || s.cropBottom;
    w.Bit(crop);
    if (crop) w.UE(s.cropLeft).UE(s.cropRight).UE(s.cropTop).UE(s.cropBottom);
    w.Bit(s.vui);
    if (s.vui) {
        w.Bit(1).Byte(255).Bits(4, 16).Bits(3, 16);  // Extended_SAR
        // Writes no overscan info, then a video signal type with format 5, limited range and
        // colour description 1/1/1. Chroma sample locations are present, with both set to 0.
        w.Bit(0).Bit(1).Bits(5, 3).Bit(0).Bit(1).Byte(1).Byte(1).Byte(1).Bit(1).UE(0).UE(0);
        w.Bit(s.timing);
        // Writes the tick, the time scale and fixed_frame_rate_flag 1. With the defaults 1 and 50,
        // time_scale / (2 × num_units_in_tick) gives 25 frames per second.
        if (s.timing) w.Bits(s.numUnitsInTick, 32).Bits(s.timeScale, 32).Bit(1);
        w.Bit(0).Bit(0).Bit(0).Bit(0);  // no HRD, no bitstream restriction
    }
    w.Trailing();
    return Nal({0x67}, w);
}

// Every field is fixed: PPS id 0 on SPS id 0, CAVLC, one slice group, no weighted prediction, QP
// offsets 0, and deblocking control present. Slices built here therefore name PPS 0 and SPS 0.
inline Bytes BuildH264Pps() {
    BitWriter w;
    w.UE(0).UE(0).Bit(0).Bit(0).UE(0).UE(0).UE(0).Bit(0).Bits(0, 2).SE(0).SE(0).SE(0);
    w.Bit(1).Bit(0).Bit(0).Trailing();
    return Nal({0x68}, w);
}

// Frame writes no field bits. Top and Bottom set field_pic_flag, and Bottom also sets
// bottom_field_flag.
enum class Field { Frame, Top, Bottom };

struct H264Slice {
    // 5 gives an IDR slice with idr_pic_id and header 0x65. Any other value is written with header
    // 0x41.
    uint32_t nalType = 5;
    uint32_t firstMb = 0;
    // Values 5 to 9 declare every slice of the picture the same type; 7 is I.
    uint32_t sliceType = 7;
    uint32_t frameNumBits = 4;  // log2_max_frame_num_minus4 + 4 of the SPS
    Field field = Field::Frame;
    bool interlacedSps = false;  // frame_mbs_only_flag 0: field_pic_flag is present
};

inline Bytes BuildH264Slice(const H264Slice& s) {
    BitWriter w;
    // frame_num is written as frameNumBits zero bits. If frameNumBits differs from the SPS's
    // log2_max_frame_num_minus4 + 4, every later field is read shifted.
    w.UE(s.firstMb).UE(s.sliceType).UE(0).Bits(0, static_cast<int>(s.frameNumBits));
    if (s.interlacedSps) {
        w.Bit(s.field != Field::Frame);
        if (s.field != Field::Frame) w.Bit(s.field == Field::Bottom);
    }
    if (s.nalType == 5) w.UE(0);  // idr_pic_id
    // No pic_order_cnt_lsb is written, so the header lines up only with an SPS of picOrderCntType
    // 2, as in the H264Sps default.
    w.Bits(0x5A5A, 16).Trailing();  // some slice data
    return Nal({static_cast<uint8_t>(s.nalType == 5 ? 0x65 : 0x41)}, w);
}

// Six fixed bytes, returned directly without going through Nal and its escaping.
inline Bytes H264Aud() { return {0, 0, 0, 1, 0x09, 0xF0}; }

// ---- H.265 ----

inline void WriteProfileTierLevel(BitWriter& w, uint32_t maxSubLayersMinus1) {
    // Writes the general part: a profile byte, 32 compatibility flags, 48 constraint bits and
    // general_level_idc 93, all fixed.
    w.Bits(0x01, 8).Bits(0x60000000, 32).Bits(0x90000000, 32).Bits(0, 16).Byte(93);
    if (maxSubLayersMinus1 == 0) return;
    // Each sub-layer gets profile and level present flags of 1. Two-bit padding fills the list up
    // to eight entries, then each sub-layer gets 88 profile bits and level 90.
    for (uint32_t i = 0; i < maxSubLayersMinus1; ++i) w.Bit(1).Bit(1);
    for (uint32_t i = maxSubLayersMinus1; i < 8; ++i) w.Bits(0, 2);
    for (uint32_t i = 0; i < maxSubLayersMinus1; ++i) w.Bits(0x01, 8).Bits(0, 32).Bits(0, 32).Bits(0, 16).Byte(90);
}

struct H265Vps {
    uint32_t maxSubLayersMinus1 = 0;
    uint32_t numLayerSetsMinus1 = 0;
    bool timing = false;
    uint32_t numUnitsInTick = 1;
    uint32_t timeScale = 25;
};

inline Bytes BuildH265Vps(const H265Vps& v) {
    BitWriter w;
    // Writes VPS id 0, base layer internal and available, max_layers_minus1 0, the sub-layer
    // count, temporal nesting 1, and the reserved 0xFFFF.
    w.Bits(0, 4).Bit(1).Bit(1).Bits(0, 6).Bits(v.maxSubLayersMinus1, 3).Bit(1).Bits(0xFFFF, 16);
    WriteProfileTierLevel(w, v.maxSubLayersMinus1);
    w.Bit(1);
    // With sub_layer_ordering_info_present 1, every sub-layer gets its own buffering, reorder and
    // latency values of 4, 2 and 0.
    for (uint32_t i = 0; i <= v.maxSubLayersMinus1; ++i) w.UE(4).UE(2).UE(0);
    // vps_max_layer_id is 2, so each layer set after the first carries three layer flags.
    w.Bits(2, 6).UE(v.numLayerSetsMinus1);
    for (uint32_t i = 1; i <= v.numLayerSetsMinus1; ++i) w.Bits(5, 3);  // layers 0..2
    w.Bit(v.timing);
    // Writes the tick, the time scale, poc_proportional 0 and no HRD parameters; the last Bit(0)
    // is vps_extension_flag.
    if (v.timing) w.Bits(v.numUnitsInTick, 32).Bits(v.timeScale, 32).Bit(0).UE(0);
    w.Bit(0).Trailing();
    return Nal({0x40, 0x01}, w);
}

struct H265Sps {
    uint32_t vpsId = 0;
    uint32_t maxSubLayersMinus1 = 0;
    uint32_t spsId = 0;
    uint32_t chromaFormatIdc = 1;
    bool separateColourPlane = false;
    uint32_t width = 640;
    uint32_t height = 368;
    uint32_t confLeft = 0, confRight = 0, confTop = 0, confBottom = 0;
    uint32_t bitDepthLumaMinus8 = 0;
    uint32_t bitDepthChromaMinus8 = 0;
    uint32_t log2MaxPocLsbMinus4 = 4;
    uint32_t log2MinCbMinus3 = 0;
    uint32_t log2DiffMaxMinCb = 3;
    uint32_t log2MinTbMinus2 = 0;
    uint32_t log2DiffMaxMinTb = 3;
    bool scalingList = false;
    bool pcm = false;
    bool interRps = false;        // a second short-term set predicted from the first
    uint32_t longTermPics = 0;    // > 0: long_term_ref_pics_present_flag with that many
    bool vui = false;
    bool vuiTiming = false;
    uint32_t numUnitsInTick = 1;
    uint32_t timeScale = 50;
};

inline Bytes BuildH265Sps(const H265Sps& s) {
    BitWriter w;
    // Writes the VPS id, the sub-layer count and temporal nesting 1, then the same profile, tier
    // and level as the VPS.
    w.Bits(s.vpsId, 4).Bits(s.maxSubLayersMinus1, 3).Bit(1);
    WriteProfileTierLevel(w, s.maxSubLayersMinus1);
    w.UE(s.spsId).UE(s.chromaFormatIdc);
    if (s.chromaFormatIdc == 3) w.Bit(s.separateColourPlane);
    // Width and height are written directly in luma samples.
    w.UE(s.width).UE(s.height);
    const bool window = s.confLeft || s.confRight || s.confTop || s.confBottom;
    w.Bit(window);
    if (window) w.UE(s.confLeft).UE(s.confRight).UE(s.confTop).UE(s.confBottom);
    w.UE(s.bitDepthLumaMinus8).UE(s.bitDepthChromaMinus8).UE(s.log2MaxPocLsbMinus4);
    // Ordering info is present for every sub-layer, with the same 4, 2, 0 as the VPS.
    w.Bit(1);
    for (uint32_t i = 0; i <= s.maxSubLayersMinus1; ++i) w.UE(4).UE(2).UE(0);
    w.UE(s.log2MinCbMinus3).UE(s.log2DiffMaxMinCb).UE(s.log2MinTbMinus2).UE(s.log2DiffMaxMinTb);
    // Both transform hierarchy depths are 1, then scaling_list_enabled_flag.
    w.UE(1).UE(1).Bit(s.scalingList);
    if (s.scalingList) {
        // For sizeId 3, the step of 3 visits only matrices 0 and 3. Even matrices send an explicit
        // list: a DC value of 3 for sizeId 2 and 3, then 16 or 64 deltas cycling -1, 0, 1. Odd
        // ones copy their reference with delta 0.
        w.Bit(1);
        for (int sizeId = 0; sizeId < 4; ++sizeId) {
            for (int matrixId = 0; matrixId < 6; matrixId += sizeId == 3 ? 3 : 1) {
                if (matrixId % 2 == 0) {  // explicit list
                    w.Bit(1);
                    if (sizeId >= 2) w.SE(3);
                    for (int i = 0; i < (sizeId == 0 ? 16 : 64); ++i) w.SE(i % 3 - 1);
                } else {
                    w.Bit(0).UE(0);
                }
            }
        }
    }
    // Writes amp 0 and sample adaptive offset 1, then pcm_enabled_flag.
    w.Bit(0).Bit(1).Bit(s.pcm);
    // PCM uses 8-bit samples for luma and chroma, a minimum size of log2 3, a difference of 1, and
    // loop filter disabled.
    if (s.pcm) w.Bits(7, 4).Bits(7, 4).UE(0).UE(1).Bit(1);
    w.UE(s.interRps ? 3 : 1);
    // Set 0 holds deltas -1 and -3, both used, and +1, unused.
    w.UE(2).UE(1).UE(0).Bit(1).UE(1).Bit(1).UE(0).Bit(0);  // set 0: two negative, one positive
    if (s.interRps) {
        // Set 1 from set 0 (3 pictures, 4 entries): used; unused; use_delta; unused -> 2 pictures.
        w.Bit(1).Bit(0).UE(0).Bit(1).Bit(0).Bit(0).Bit(0).Bit(1).Bit(0).Bit(0);
        // Set 2 from set 1 (2 pictures, 3 entries): all used.
        w.Bit(1).Bit(1).UE(1).Bit(1).Bit(1).Bit(1);
    }
    // Each long-term picture gets POC LSB i in log2MaxPocLsbMinus4 + 4 bits (8 by default) and a
    // used flag of 1.
    w.Bit(s.longTermPics > 0);
    if (s.longTermPics > 0) {
        w.UE(s.longTermPics);
        for (uint32_t i = 0; i < s.longTermPics; ++i) w.Bits(i, static_cast<int>(s.log2MaxPocLsbMinus4 + 4)).Bit(1);
    }
    // Temporal MVP and strong intra smoothing are both on, then the VUI flag is written.
    w.Bit(1).Bit(1).Bit(s.vui);
    if (s.vui) {
        w.Bit(1).Byte(1).Bit(0).Bit(1).Bits(5, 3).Bit(0).Bit(1).Byte(1).Byte(1).Byte(1).Bit(0);
        // No neutral chroma, no field_seq, frame_field_info_present 1, and a default display
        // window with offsets 0, 0, 2, 2.
        w.Bit(0).Bit(0).Bit(1).Bit(1).UE(0).UE(0).UE(2).UE(2);
        w.Bit(s.vuiTiming);
        // Writes the tick, the time scale, poc_proportional 0 and no HRD; the Bit(0) after the
        // block ends the VUI without bitstream restriction.
        if (s.vuiTiming) w.Bits(s.numUnitsInTick, 32).Bits(s.timeScale, 32).Bit(0).Bit(0);
        w.Bit(0);
    }
    w.Bit(0).Trailing();
    return Nal({0x42, 0x01}, w);
}

struct H265Pps {
    bool dependentSlices = false;
    uint32_t extraSliceHeaderBits = 0;
};

inline Bytes BuildH265Pps(const H265Pps& p) {
    BitWriter w;
    // H265Slice's ppsDependent and extraBits must match dependentSlices and extraSliceHeaderBits
    // here, or the slice header is read out of step.
    w.UE(0).UE(0).Bit(p.dependentSlices).Bit(0).Bits(p.extraSliceHeaderBits, 3).Bit(1).Bit(0);
    // The PPS stops at cu_qp_delta_enabled_flag, right before the trailing bits.
    w.UE(0).UE(0).SE(0).Bit(0).Bit(0).Bit(0).Trailing();
    return Nal({0x44, 0x01}, w);
}

struct H265Slice {
    uint32_t nalType = 1;
    bool first = true;
    bool dependent = false;      // written only when the PPS enables dependent segments
    bool ppsDependent = false;
    // For the default H265Sps, CTBs are 64 samples (min CB 8 with a log2 difference of 3). That
    // gives 10 × 6 = 60 CTBs, so the address needs Ceil(Log2(60)) = 6 bits.
    uint32_t addressBits = 0;    // slice_segment_address width for the SPS
    uint32_t address = 0;
    uint32_t extraBits = 0;
    uint32_t sliceType = 2;
};

inline Bytes BuildH265Slice(const H265Slice& s) {
    BitWriter w;
    w.Bit(s.first);
    // IRAP types 16 to 23 carry no_output_of_prior_pics_flag, written as 0.
    if (s.nalType >= 16 && s.nalType <= 23) w.Bit(0);
    w.UE(0);
    // Only non-first segments carry the dependent flag, and only when the PPS enables it, followed
    // by the address.
    if (!s.first) {
        if (s.ppsDependent) w.Bit(s.dependent);
        w.Bits(s.address, static_cast<int>(s.addressBits));
    }
    // A dependent segment reuses the previous header, so it omits the extra bits and slice_type. A
    // sliceType of 2 is I.
    if (!s.dependent) w.Bits(0, static_cast<int>(s.extraBits)).UE(s.sliceType);
    w.Bits(0xA5A5, 16).Trailing();
    // The type fills bits 1 to 6 of the first header byte, so type 1 gives 0x02 and type 19 gives
    // 0x26.
    return Nal({static_cast<uint8_t>(s.nalType << 1), 0x01}, w);
}

// SVAC units: the NAL header carries the unit type in bits 2..5.
inline uint8_t SvacHeader(uint32_t type) { return static_cast<uint8_t>(0x40 | (type << 2)); }

// An SVAC sequence header of 352x288 at 30 fps.
inline Bytes BuildSvacSps() {
    BitWriter w;
    w.Byte(0x4D).Byte(0x28).UE(0).Bits(1, 2).UE(0).UE(0);
    w.UE(21).UE(17).Bits(0, 2).Bit(0).Bit(1).Bit(1).Bits(1, 32).Bits(30, 32).Trailing();
    // SvacHeader(7) gives 0x40 | 0x1C = 0x5C.
    return Nal({SvacHeader(7)}, w);
}

inline Bytes BuildSvacSlice(uint32_t type, uint32_t firstMb = 0) {
    BitWriter w;
    // The type appears only in the header byte, so slices of different types differ only there.
    w.UE(firstMb).UE(2).UE(0).Bits(0x5A5A, 16).Trailing();
    return Nal({SvacHeader(type)}, w);
}

}  // namespace Testing
}  // namespace Quolex

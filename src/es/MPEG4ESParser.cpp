/*
 * Parses MPEG-4 Part 2 visual headers by walking start codes. PeekCode aligns the reader and peeks
 * each 32-bit code; known headers are read or stepped over by fixed widths, and NextStartCode
 * jumps past anything else. ParseFrameInfo and GetPicSize share ReadVisualObject and ReadVol: the
 * first fills a FrameInfo and m_statedFrameRate, the second a PicSize. GetPicSize also hands
 * studio-profile VOLs to ReadStudioVol once the visual object sequence header has marked the
 * stream as studio. GetFrameSubType, HasPicture and IsFrameStart only test raw bytes at positions
 * found by FindStartCode, and GetVOLFrameRate matches fixed byte layouts.
 */
#include "es/MPEG4ESParser.h"

#include "es/BitReader.h"
#include "es/StartCodeScan.h"
#include "rodir/Log.h"

namespace Quolex {
namespace StreamParser {

namespace {

// Start codes of ISO/IEC 14496-2 Table 6-3.
constexpr uint32_t kVideoObjectFirst = 0x00000100;
constexpr uint32_t kVideoObjectLast = 0x0000011F;
constexpr uint32_t kVolFirst = 0x00000120;
constexpr uint32_t kVolLast = 0x0000012F;
constexpr uint32_t kVisualObjectSequence = 0x000001B0;
constexpr uint32_t kVisualObjectSequenceEnd = 0x000001B1;
constexpr uint32_t kUserData = 0x000001B2;
constexpr uint32_t kGroupOfVop = 0x000001B3;
constexpr uint32_t kVisualObject = 0x000001B5;
constexpr uint32_t kVop = 0x000001B6;

constexpr uint32_t kVisualObjectTypeVideo = 1;
constexpr uint32_t kShapeRectangular = 0;
constexpr uint32_t kShapeBinaryOnly = 2;
constexpr uint32_t kShapeGrayscale = 3;
constexpr uint32_t kSimpleStudioVoType = 14;
constexpr uint32_t kCoreStudioVoType = 15;
constexpr uint32_t kStudioProfile = 14;
constexpr uint32_t kStudioBitDepth = 10;
constexpr int32_t kDefaultFrameRate = 25;

// vop_coding_type: 0 I, 1 P, 2 B, 3 S (sprite/GMC, predicted like P).
constexpr int32_t kVopSubType[4] = {0, 1, 2, 1};

// Moves the reader to the next start code after the current byte; false when none is left.
bool NextStartCode(BitReader& reader, const uint8_t* data, uint32_t length) {
    // Reached only after PeekCode aligned the reader, so the skip of (next - pos) * 8 bits lands
    // exactly on the next start code.
    const uint64_t pos = reader.BitPosition() / 8;
    if (pos >= length) return false;
    // Searching from pos + 1 steps past the unhandled code at pos; searching from pos would find
    // it again and loop forever.
    const uint32_t next = FindStartCode(data, length, static_cast<uint32_t>(pos) + 1);
    if (next >= length) return false;
    reader.Skip((next - pos) * 8);
    return true;
}

// Aligns and peeks the next 32 bits; false when fewer than four bytes of data remain.
bool PeekCode(BitReader& reader, uint32_t length, uint32_t& code) {
    // Aligning drops the stuffing bits that pad a header out to the byte boundary before the next
    // start code.
    reader.AlignToByte();
    // Widened to 64 bits so that length * 8 cannot overflow for lengths near 4 GiB.
    if (reader.BitPosition() + 32 > uint64_t{length} * 8) return false;
    code = reader.Peek(32);
    return true;
}

// visual_object() after its start code, up to the video signal type; false for a visual
// object that is not video. Studio-profile visual objects carry verid and type only.
bool ReadVisualObject(BitReader& reader, bool studio) {
    // Studio streams read the verid and the type with no is_visual_object_identifier flag and no
    // video signal type.
    if (studio) {
        reader.Skip(4);  // visual_object_verid
        return reader.Read(4) == kVisualObjectTypeVideo;
    }
    if (reader.Read1()) reader.Skip(4 + 3);  // visual_object_verid, visual_object_priority
    if (reader.Read(4) != kVisualObjectTypeVideo) return false;
    if (reader.Read1()) {                    // video_signal_type
        reader.Skip(4);                      // video_format, video_range
        if (reader.Read1()) reader.Skip(24); // colour_primaries, transfer, matrix
    }
    return true;
}

// Number of bits of vop_time_increment: enough for resolution - 1, at least 1.
int IncrementBits(uint32_t resolution) {
    // Example: resolution 25 grows bits 1..5 until 32 is no longer below 25, giving 5 bits;
    // resolution 30000 gives 15 bits; 0 and 1 give 1 bit. The cap of 16 matches the 16-bit
    // resolution field.
    int bits = 1;
    while (bits < 16 && (uint32_t{1} << bits) < resolution) ++bits;
    return bits;
}

}  // namespace

CMPEG4ESParser::VolResult CMPEG4ESParser::ReadVol(BitReader& reader, int32_t& width,
                                                  int32_t& height, int32_t& frameRate, int32_t& statedRate) {
    // Without a layer identifier the verid is 1, which decides whether the grayscale shape
    // extension is present.
    uint32_t verid = 1;
    if (reader.Read1()) {  // is_object_layer_identifier
        verid = reader.Read(4);
        reader.Skip(3);    // video_object_layer_priority
    }
    if (reader.Read(4) == 15) reader.Skip(16);  // aspect_ratio_info: extended PAR
    if (reader.Read1()) {                        // vol_control_parameters
        reader.Skip(2 + 1);                      // chroma_format, low_delay
        if (reader.Read1()) reader.Skip(79);     // vbv_parameters
    }
    const uint32_t shape = reader.Read(2);
    if (shape == kShapeGrayscale && verid != 1) reader.Skip(4);  // shape extension
    reader.Skip(1);  // marker
    const uint32_t resolution = reader.Read(16);
    reader.Skip(1);  // marker
    if (reader.Read1()) {  // fixed_vop_rate
        // Example: resolution 30000 and increment 1001 give frameRate 30000 / 1001 = 29
        // (truncated), while statedRate is computed by RoundedFrameRate from the same pair.
        const uint32_t increment = reader.Read(IncrementBits(resolution));
        // A zero increment would divide by zero, and bits read past the end are not in the data;
        // either case leaves both rates untouched.
        if (increment != 0 && !reader.PastEnd()) {
            frameRate = static_cast<int32_t>(resolution / increment);
            statedRate = RoundedFrameRate(resolution, increment);
        }
    }
    // A binary-only shape has no size fields, so the caller moves on to the next start code.
    if (shape == kShapeBinaryOnly) return VolResult::KeepScanning;
    if (shape != kShapeRectangular) return VolResult::Fail;
    // The marker bits around the 13-bit coded width and height are skipped, not checked.
    reader.Skip(1);
    const uint32_t codedWidth = reader.Read(13);
    reader.Skip(1);
    const uint32_t codedHeight = reader.Read(13);
    // A VOL cut short would report the all-ones size of the bits past the end.
    if (reader.PastEnd()) return VolResult::Fail;
    width = static_cast<int32_t>(codedWidth);
    height = static_cast<int32_t>(codedHeight);
    return VolResult::Size;
}

bool CMPEG4ESParser::ReadStudioVol(BitReader& reader, PicSize& size) {
    reader.Skip(4);  // video_object_layer_verid
    const uint32_t shape = reader.Read(2);
    reader.Skip(4 + 1);  // shape extension, progressive_sequence
    // Binary-only studio layers carry no rgb_components, chroma format or bit depth.
    if (shape != kShapeBinaryOnly) {
        reader.Skip(1);  // rgb_components
        if (reader.Read(2) == 0) {
            SP_LOG_ERROR("MPEG4 illegal chroma format\n");
            return false;
        }
        if (reader.Read(4) != kStudioBitDepth) {
            SP_LOG_ERROR("MPEG4 error patch\n");
            return false;
        }
    }
    // Any shape other than rectangular fails here, including a binary-only one that passed over
    // the checks above.
    if (shape != kShapeRectangular) {
        SP_LOG_ERROR("MPEG4 error patch\n");
        return false;
    }
    reader.Skip(1);
    const uint32_t width = reader.Read(14);
    reader.Skip(1);
    const uint32_t height = reader.Read(14);
    if (reader.PastEnd()) return false;  // cut short: no size
    size.nWidth = static_cast<int32_t>(width);
    size.nHeight = static_cast<int32_t>(height);
    return true;
}

int32_t CMPEG4ESParser::ParseFrameInfo(const uint8_t* data, uint32_t length, FrameInfo& frame) {
    BitReader reader(data, length);
    uint32_t code = 0;
    while (PeekCode(reader, length, code)) {
        if (code == kVisualObjectSequence) {
            // The start code plus the 8-bit profile_and_level_indication.
            reader.Skip(40);
        } else if (code == kVisualObjectSequenceEnd || (code >= kVideoObjectFirst && code <= kVideoObjectLast)) {
            reader.Skip(32);
        } else if (code == kVisualObject) {
            reader.Skip(32);
            if (!ReadVisualObject(reader, false)) return -1;
        } else if (code >= kVolFirst && code <= kVolLast) {
            reader.Skip(32 + 1 + 8);  // random_accessible_vol, video_object_type_indication
            int32_t width = 0, height = 0, rate = 0, stated = 0;
            const VolResult result = ReadVol(reader, width, height, rate, stated);
            // Overwritten by every VOL reached, so a later VOL without a fixed VOP rate resets the
            // stated rate to 0.
            m_statedFrameRate = stated;
            // The default of 25 applies only when the record has no rate yet, so a rate already in
            // the record survives a VOL without one.
            if (rate != 0)
                frame.nFrameRate = rate;
            else if (frame.nFrameRate == 0)
                frame.nFrameRate = kDefaultFrameRate;
            // The rates are stored before this check, so a VOL that fails on its shape still
            // updates them.
            if (result == VolResult::Fail) return -1;
            if (result == VolResult::Size) {
                frame.nWidth = width;
                frame.nHeight = height;
                return 0;
            }
        } else if (code == kGroupOfVop) {
            // The start code plus an 18-bit time_code, closed_gov and broken_link.
            reader.Skip(52);
        } else if (code == kUserData) {
            // Only 16 bits past the code are skipped; the rest of the user data is passed by
            // NextStartCode on a later iteration.
            reader.Skip(48);
        } else if (code == kVop) {
            reader.Skip(32);
            const uint32_t codingType = reader.Read(2);
            // The two coding-type bits index kVopSubType; the sub-type is written only when those
            // bits were inside the data, and the walk still returns -1 because no VOL came first.
            if (!reader.PastEnd()) frame.nFrameSubType = static_cast<uint32_t>(kVopSubType[codingType]);
            return -1;
        } else if (!NextStartCode(reader, data, length)) {
            break;
        }
    }
    return -1;
}

bool CMPEG4ESParser::GetPicSize(const uint8_t* data, uint32_t length, PicSize& size) {
    BitReader reader(data, length);
    bool studio = false;
    uint32_t code = 0;
    while (PeekCode(reader, length, code)) {
        if (code == kVisualObjectSequence) {
            reader.Skip(32);
            const uint32_t profile = reader.Read(4);
            uint32_t level = reader.Read(4);
            // Profile and level are the two nibbles of profile_and_level_indication.
            if (profile == 0 && level == 8) level = 0;  // simple profile level 0
            // studio decides how later visual objects are read and which VOL types are accepted.
            studio = profile == kStudioProfile && level >= 1 && level <= 8;
        } else if (code == kVisualObjectSequenceEnd || (code >= kVideoObjectFirst && code <= kVideoObjectLast)) {
            reader.Skip(32);
        } else if (code == kVisualObject) {
            reader.Skip(32);
            if (!ReadVisualObject(reader, studio)) return false;
        } else if (code >= kVolFirst && code <= kVolLast) {
            reader.Skip(32 + 1);  // random_accessible_vol
            const uint32_t voType = reader.Read(8);
            // Studio VOL types are accepted only after a studio sequence header; ordinary types
            // are refused after one.
            if (voType == kSimpleStudioVoType || voType == kCoreStudioVoType) {
                if (!studio) {
                    SP_LOG_ERROR("MPEG4 Invalid data.\n");
                    return false;
                }
                return ReadStudioVol(reader, size);
            }
            if (studio) {
                SP_LOG_ERROR("MPEG4 error patch\n");
                return false;
            }
            int32_t width = 0, height = 0, rate = 0, stated = 0;
            const VolResult result = ReadVol(reader, width, height, rate, stated);
            if (result == VolResult::Fail) return false;
            if (result == VolResult::Size) {
                size.nWidth = width;
                size.nHeight = height;
                return true;
            }
        } else if (code == kGroupOfVop) {
            reader.Skip(52);
        } else if (code == kUserData) {
            reader.Skip(48);
        } else if (code == kVop) {
            // A VOP before any VOL means the data holds no size.
            return false;
        } else if (!NextStartCode(reader, data, length)) {
            break;
        }
    }
    return false;
}

int32_t CMPEG4ESParser::GetFrameSubType(const uint8_t* data, uint32_t length) {
    for (uint32_t pos = FindStartCode(data, length, 0); pos + 4 < length;
         pos = FindStartCode(data, length, pos + 1)) {
        // pos + 4 < length keeps data[pos + 4] in range. Its top two bits are vop_coding_type: for
        // example 0x8A >> 6 = 2, a B-VOP.
        if (data[pos + 3] == 0xB6) return kVopSubType[data[pos + 4] >> 6];
    }
    return -1;
}

bool CMPEG4ESParser::HasPicture(const uint8_t* data, uint32_t length) {
    for (uint32_t pos = FindStartCode(data, length, 0); pos < length; pos = FindStartCode(data, length, pos + 1))
        if (data[pos + 3] == 0xB6) return true;
    return false;
}

bool CMPEG4ESParser::IsFrameStart(const uint8_t* data, uint32_t length) {
    for (uint32_t pos = FindStartCode(data, length, 0); pos + 4 < length;
         pos = FindStartCode(data, length, pos + 1)) {
        // S-VOPs (coding type 3) are not counted as a frame start.
        if (data[pos + 3] == 0xB6 && (data[pos + 4] >> 6) != 3) return true;
    }
    return false;
}

uint32_t CMPEG4ESParser::GetVOLFrameRate(const uint8_t* vol, uint32_t length, bool& bRateFromVol) {
    bRateFromVol = false;
    if (vol == nullptr || length < 11) return 0;
    const uint32_t b0 = vol[0], b1 = vol[1], b2 = vol[2], b3 = vol[3], b4 = vol[4], b5 = vol[5],
                   b6 = vol[6], b7 = vol[7];
    // In this layout the resolution is 16 bits (the low 7 of b3, b4 and the top bit of b5), and
    // the increment is 15 bits (the low 5 of b5, b6 and the top 2 of b7). For example, 30000 /
    // 1000 gives 30.
    if (b1 == 0xC8 && b2 == 0x88) {
        const uint32_t resolution = ((b3 & 0x7F) << 9) | (b4 << 1) | (b5 >> 7);
        const uint32_t increment = ((b5 & 0x1F) << 10) | (b6 << 2) | (b7 >> 6);
        if (increment == 0) return 0;
        // The quotient is truncated toward zero by the conversion back to an integer.
        return static_cast<uint32_t>(static_cast<double>(resolution) / increment);
    }
    if (b0 == 0 && b1 == 0x86) {
        // Bits 2..17 of the 24 bits b2 b3 b4, masked to 16 bits; any value above 30 is reported as
        // 25.
        const uint32_t rate = (((b2 << 16) | (b3 << 8) | b4) >> 2) & 0xFFFF;
        return rate > 30 ? 25 : rate;
    }
    // A 5-bit rate built from the low four bits of b4 followed by the top bit of b5.
    if (b0 == 0 && b1 == 0xC8 && b2 == 0x08 && b3 == 0x80) return ((b4 & 15) << 1) | (b5 >> 7);
    if (b0 == 0 && b1 == 0xCA) {
        // Only this layout sets bRateFromVol; its rate is the top five bits of b5.
        bRateFromVol = true;
        return b5 >> 3;
    }
    return 0;
}

}  // namespace StreamParser
}  // namespace Quolex

#include "es/MPEG2ESParser.h"

#include "es/BitReader.h"
#include "es/StartCodeScan.h"

namespace Quolex {
namespace StreamParser {

namespace {

// Start codes of ISO/IEC 13818-2 Table 6-1.
constexpr uint32_t kPicture = 0x00000100;
constexpr uint32_t kSliceFirst = 0x00000101;
constexpr uint32_t kSliceLast = 0x000001AF;
constexpr uint32_t kUserData = 0x000001B2;
constexpr uint32_t kSequenceHeader = 0x000001B3;
constexpr uint32_t kExtension = 0x000001B5;
constexpr uint32_t kSequenceEnd = 0x000001B7;
constexpr uint32_t kGroup = 0x000001B8;

// extension_start_code_identifier, Table 6-2.
enum ExtensionId : uint32_t {
    kSequenceExtension = 1,
    kSequenceDisplayExtension = 2,
    kQuantMatrixExtension = 3,
    kPictureDisplayExtension = 7,
    kPictureCodingExtension = 8,
};

constexpr uint32_t kNoMotion = 15;  // f_code value of an unused prediction direction

}  // namespace

constexpr int32_t CMPEG2ESParser::kFrameRates[13];

int32_t CMPEG2ESParser::GetStatedFrameRate() const {
    // The NTSC rates are kept by their numerators over this denominator.
    constexpr int32_t kNtscDenominator = 1001;
    const auto rate = static_cast<int32_t>(m_nFrameRate);
    return rate >= kNtscDenominator ? (rate + kNtscDenominator / 2) / kNtscDenominator : rate;
}

int32_t CMPEG2ESParser::ParseFrameInfo(const uint8_t* data, uint32_t length, FrameInfo& frame) {
    BitReader reader(data, length);
    const uint64_t end = uint64_t{length} * 8;
    uint32_t previous = 0;  // the last start code handled, for the extension order checks
    for (;;) {
        reader.AlignToByte();
        if (reader.BitPosition() + 32 > end) return -1;
        const uint32_t code = reader.Peek(32);
        if (code == kSequenceHeader) {
            reader.Skip(32);
            const uint32_t width = reader.Read(12);
            const uint32_t height = reader.Read(12);
            if (width == 0 || height == 0) return -1;
            if (reader.Read(4) == 0) return -2;  // aspect_ratio_information
            const uint32_t rateCode = reader.Read(4);
            if (rateCode < 1 || rateCode > 12) return -3;
            m_nWidth = width;
            m_nHeight = height;
            m_nFrameRate = static_cast<uint32_t>(kFrameRates[rateCode]);
        } else if (code == kExtension) {
            reader.Skip(32);
            const uint32_t id = reader.Read(4);
            if (id == kSequenceExtension) {
                if (previous != kSequenceHeader) return -4;
            } else if (id == kSequenceDisplayExtension) {
                reader.Skip(3);                          // video_format
                if (reader.Read1()) reader.Skip(24);     // colour_description
                reader.Skip(14 + 1 + 14 + 3);            // display sizes, marker
            } else if (id == kPictureCodingExtension) {
                if (previous != kPicture) return -4;
                const uint32_t forward = reader.Read(8);
                const uint32_t backward = reader.Read(8);
                reader.Skip(2);  // intra_dc_precision
                const uint32_t structure = reader.Read(2);
                // Cut short, the missing f_codes would read as 15 (unused) and turn a B
                // picture into a P picture.
                if (reader.PastEnd()) return -1;
                if (backward != (kNoMotion << 4 | kNoMotion))
                    frame.nFrameSubType = SUB_TYPE_B;
                else if (forward != (kNoMotion << 4 | kNoMotion))
                    frame.nFrameSubType = SUB_TYPE_P;
                else
                    frame.nFrameSubType = SUB_TYPE_I;
                frame.nPicStructure = structure;
            }
            // Quant matrix (3) and picture display (7) extensions: only the id is read.
            // Extensions do not count as "previous": several may follow one header.
        } else if (code == kPicture || code == kUserData) {
            reader.Skip(32);
            if (code == kPicture) {
                frame.nWidth = static_cast<int32_t>(m_nWidth);
                frame.nHeight = static_cast<int32_t>(m_nHeight);
                frame.nFrameRate = static_cast<int32_t>(m_nFrameRate);
            }
        } else if (code >= kSliceFirst && code <= kSliceLast) {
            return 0;
        } else {
            // Not a header handled here: go on at the next start code (the stream cannot
            // hold 00 00 01 anywhere else).
            const uint32_t pos = static_cast<uint32_t>(reader.BitPosition() / 8);
            const uint32_t next = FindStartCode(data, length, pos + 1);
            if (next >= length) return -1;
            if ((code >> 8) == 1) previous = code;  // a start code not handled here (GOP)
            reader.Skip(uint64_t{next - pos} * 8);
            continue;
        }
        if (code != kExtension) previous = code;
    }
}

int32_t CMPEG2ESParser::GetFrameSubType(const uint8_t* data, uint32_t length) {
    for (uint32_t pos = FindStartCode(data, length, 0); pos < length; pos = FindStartCode(data, length, pos + 1)) {
        const uint8_t value = data[pos + 3];
        if (value >= (kSliceFirst & 0xFF) && value <= (kSliceLast & 0xFF)) return -1;
        if (value == (kPicture & 0xFF)) {
            BitReader reader(data + pos + 4, length - pos - 4);
            reader.Skip(10);  // temporal_reference
            switch (reader.Read(3)) {
                case 1: return SUB_TYPE_I;
                case 2: return SUB_TYPE_P;
                case 3: return SUB_TYPE_B;
                default: return -1;
            }
        }
    }
    return -1;
}

bool CMPEG2ESParser::HasPicture(const uint8_t* data, uint32_t length) {
    for (uint32_t pos = FindStartCode(data, length, 0); pos < length; pos = FindStartCode(data, length, pos + 1)) {
        switch (0x100u | data[pos + 3]) {
            case kPicture:
            case kGroup:
            case kSequenceHeader:
            case kSequenceEnd:
            case kSliceFirst:
                return true;
            default:
                break;
        }
    }
    return false;
}

}  // namespace StreamParser
}  // namespace Quolex

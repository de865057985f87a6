/*
 * Decodes the type bytes of a KXAV frame header and walks its extension area. ParseItems steps
 * through the area with a ByteReader. At each position an ItemView covering the rest of the area
 * is built, ItemSize takes the item's length from its tag, and HandleItem passes the item on to
 * the video, audio, encryption or extension handlers, which write into FrameInfo,
 * ExtKXAVIFrameInfo and ItemState. Some handlers read nFrameSubType and nFrameSeq, so those must
 * be filled before the walk; FillTypes sets the sub-type. Codes that are missing from the lookup
 * tables fall back to fixed defaults.
 */
#include "stream/kxav/KXAVItems.h"

#include <algorithm>
#include <array>

#include "core/ByteReader.h"

namespace Quolex {
namespace StreamParser {
namespace KXAV {
namespace {

// Data-frame sub-type by header byte 5 (types 0xF1 and 0xF2); bytes above 23 give 0.
constexpr std::array<uint8_t, 24> kDataSubTypes = {15, 0, 0, 0, 0, 7, 0, 0, 13, 12, 10, 9,
                                                   17, 14, 11, 0, 0, 22, 21, 23, 0, 24, 25, 26};

// Indexed by the rate byte of items 0x83 and 0x8C; SampleRate gives 8000 for an index of 14 or
// more.
constexpr std::array<int32_t, 14> kSampleRates = {8000,  4000,  8000,  11025, 16000,  20000,  22050,
                                                  32000, 44100, 48000, 96000, 128000, 192000, 64000};

// Indexed by byte 5 of item 0x8C; code 0 and every code from 22 on give 0.
constexpr std::array<uint32_t, 22> kBitRates = {0,      16000,  32000,  5300,   6300,   8000,
                                                24000,  40000,  48000,  56000,  64000,  80000,
                                                96000,  112000, 128000, 144000, 160000, 192000,
                                                224000, 256000, 320000, 384000};

// Header type byte values.
constexpr uint8_t kTypeVideoI = 0xFD;
constexpr uint8_t kTypeVideoP = 0xFC;
constexpr uint8_t kTypeVideoB = 0xFE;
constexpr uint8_t kTypeJpeg = 0xFB;
constexpr uint8_t kTypeAudio = 0xF0;
// Both data type bytes share the kDataSubTypes table in FillTypes.
constexpr uint8_t kTypeData1 = 0xF1;
constexpr uint8_t kTypeData2 = 0xF2;
constexpr uint8_t kTypeDataU = 0x55;  // 'U'

// One item seen through the rest of the extension area from its tag on: fields at fixed
// offsets, read through the checked reader. Reads beyond the area give 0; handlers test Has()
// for fields that may lie past the item's fixed head. `At` hands out payload pointers into
// the (writable) frame data, only for offsets inside the area.
class ItemView {
public:
    // m_rest spans from the item's tag to the end of the area, so every offset below is counted
    // from the tag.
    ItemView(uint8_t* item, size_t avail) : m_item(item), m_rest(item, avail) {}
    // For example, Has(43) asks whether the full form of item 0xB5 fits before the end of the
    // area.
    bool Has(size_t n) const { return n <= m_rest.remaining(); }
    uint8_t U8(size_t i) const {
        uint8_t value = 0;
        // Peeks at offset i without moving the reader; a byte outside the area reads as 0.
        return m_rest.PeekU8(i, value) ? value : 0;
    }
    uint16_t U16(size_t i) const { return static_cast<uint16_t>(LittleEndian(i, 2)); }
    uint32_t U24(size_t i) const { return LittleEndian(i, 3); }
    uint32_t U32(size_t i) const { return LittleEndian(i, 4); }
    // Has(i) accepts i equal to the bytes left, so At can hand out the end pointer as well, which
    // std::copy needs as its end.
    uint8_t* At(size_t i) const { return Has(i) ? m_item + i : nullptr; }

private:
    // A field of n bytes at i, or 0 when it does not lie wholly inside the area.
    uint32_t LittleEndian(size_t i, size_t n) const {
        // The whole field must fit: U16(4) needs Has(6), otherwise it is 0 and not half-read.
        if (!Has(i + n)) return 0;
        uint32_t value = 0;
        // Starts from the highest byte and shifts left, so bytes 0x34, 0x12 at i and i+1 give
        // 0x1234.
        for (size_t k = n; k-- > 0;) value = (value << 8) | U8(i + k);
        return value;
    }

    uint8_t* m_item;
    ByteReader m_rest;
};

// Byte 1 gives 1, byte 2 gives 0, and any other value gives 2.
uint32_t InterlaceCode(uint8_t code) { return code == 1 ? 1 : code == 2 ? 0 : 2; }

// Only code 10 is remapped; every other codec byte is used as the encode type unchanged.
uint32_t AudioEncodeType(uint8_t code) { return code == 10 ? static_cast<uint32_t>(ENC_AUDIO_G711U) : code; }

// Codes 7 and 0x30 give 8 bits per sample; all other codes give 16.
int32_t AudioBits(uint8_t code) { return (code == 7 || code == 0x30) ? 8 : 16; }

bool IsPredicted(uint32_t subType) {
    return subType == SUB_TYPE_P || subType == SUB_TYPE_B || subType == SUB_TYPE_P_VARIANT1;
}

// Length of the item at `item`, or 0 when the bytes that give it are not in the area.
size_t ItemSize(uint8_t tag, const ItemView& item) {
    // The length includes the tag byte; ParseItems takes 0 as the end of the walk.
    switch (tag) {
        case 0x82: case 0x88: case 0x8A: case 0x8C: case 0x91: case 0x92:
        case 0x93: case 0x95: case 0x9A: case 0x9B:
            return 8;
        case 0x99:
            if (!item.Has(3)) return 0;
            // An 8-byte head plus a 16-byte entry for each of the N×M slices in bytes 1 and 2: N =
            // 2 and M = 3 give 8 + 96 = 104. size_t keeps 16 × 255 × 255 from overflowing.
            return 8 + size_t{16} * item.U8(1) * item.U8(2);
        case 0x9C:
            if (!item.Has(6)) return 0;
            // An 8-byte head plus the length of the enc/dec data held in the u16 at 4 (see item
            // 0x9C below).
            return 8 + size_t{item.U16(4)};
        case 0xB0: case 0xB1: case 0xB3: case 0xB4: case 0xB5:
            if (!item.Has(2)) return 0;
            // A length byte above 2 is the item's length; values 0 to 2 mean the 4-byte short
            // form.
            return item.U8(1) > 2 ? item.U8(1) : 4;
        default:
            // Every unlisted tag below 0xB2 is 4 bytes long, unknown tags included.
            if (tag < 0xB2) return 4;
            // 0xB2 and every tag from 0xB6 on carry their length in byte 1.
            if (!item.Has(2)) return 0;
            return item.U8(1) == 0 ? 4 : item.U8(1);
    }
}

void HandleVideoItem(uint8_t tag, const ItemView& item, FrameInfo& frame, ItemState& state) {
    switch (tag) {
        case 0x80:
            // Width and height are given in units of 8 pixels: byte 2 = 90 gives 720.
            frame.nDeinterlace = InterlaceCode(item.U8(1));
            frame.nWidth = item.U8(2) * 8;
            frame.nHeight = item.U8(3) * 8;
            break;
        case 0x81:
            frame.nEncodeType = VideoEncodeType(item.U8(2));
            frame.nFrameRate = item.U8(3);
            // Set only for predicted frames, so it relies on nFrameSubType being filled before the
            // walk.
            if (IsPredicted(frame.nFrameSubType)) state.pendingRate = item.U8(3);
            break;
        case 0x82:
            frame.nDeinterlace = InterlaceCode(item.U8(1));
            // Unlike 0x80, the sizes here are full u16 pixel counts.
            frame.nWidth = item.U16(4);
            frame.nHeight = item.U16(6);
            break;
        case 0x8A:
            frame.nEncodeType = VideoEncodeType(item.U8(2));
            // The frame rate is given as a numerator and denominator pair.
            frame.nRateValue = item.U16(4);
            frame.nRateDenominator = item.U16(6);
            break;
        case 0x8B:
            frame.nRotationAngle = item.U8(1);
            break;
        default:
            break;
    }
}

void HandleAudioItem(uint8_t tag, const ItemView& item, FrameInfo& frame) {
    if (tag == 0x83) {
        // HandleItem sends only 0x83 and 0x8C here, so the else branch is 0x8C, whose fields sit
        // one byte later and add a bit-rate code at byte 5.
        frame.nChannels = item.U8(1);
        frame.nEncodeType = AudioEncodeType(item.U8(2));
        frame.nBitsPerSample = AudioBits(item.U8(2));
        frame.nSamplesPerSec = SampleRate(item.U8(3));
    } else {  // 0x8C
        frame.nChannels = item.U8(2);
        frame.nEncodeType = AudioEncodeType(item.U8(3));
        frame.nBitsPerSample = AudioBits(item.U8(3));
        frame.nSamplesPerSec = SampleRate(item.U8(4));
        frame.nBitsPerSec = BitRate(item.U8(5));
    }
}

void HandleEncryptionItem(uint8_t tag, const ItemView& item, uint32_t offset, FrameInfo& frame, ItemState& state) {
    // Byte 1 plus one, widened first, so byte 0 gives kind 1 and byte 255 gives 256 instead of
    // wrapping to 0.
    const uint32_t kind = uint32_t{item.U8(1)} + 1;
    if (tag == 0x89) {
        // Kinds 1 to 3 are kept and others give 0; the position stored is the tag's offset within
        // the area.
        frame.nEncryptType = kind <= 3 ? kind : 0;
        state.has89 = true;
        state.pos89 = offset;
        return;
    }
    if (tag == 0x95) {
        // Item 0x95 accepts kinds 1 to 7.
        frame.nEncryptType = kind <= 7 ? kind : 0;
        frame.nEncryptOffset = item.U16(2);
        frame.nEncryptLen = item.U32(4);
        state.has95 = true;
        state.pos95 = offset;
        return;
    }
    // 0xB5: the short form only marks the position.
    state.posB5 = offset;
    if (item.U8(1) <= 2) return;
    state.hasB5 = true;
    constexpr size_t kFullForm = 43;  // through the initialisation vector at [27..42]
    // A long form shorter than 43 bytes sets hasB5 but leaves the encryption fields untouched.
    if (!item.Has(kFullForm)) return;
    const uint8_t mode = item.U8(2);
    // Mode 1 gives type 8, mode 2 gives 9, and any other mode gives 0.
    frame.nEncryptType = mode == 1 ? 8 : mode == 2 ? 9 : 0;
    // The 24-bit offset is cut to the 16 bits of nEncryptOffset.
    frame.nEncryptOffset = static_cast<uint16_t>(item.U24(3));
    frame.nEncryptLen = item.U24(6);
    // A 16-byte key id at 9 to 24, the check u16 at 25 and a 16-byte IV at 27 to 42; Has(43)
    // ensures that every At pointer here is non-null.
    std::copy(item.At(9), item.At(25), frame.abyKeyId);
    frame.nKeyCheck = item.U16(25);
    std::copy(item.At(27), item.At(43), frame.abyIV);
}

void HandleExtItem(uint8_t tag, const ItemView& item, uint32_t offset, FrameInfo& frame, ExtKXAVIFrameInfo& ext) {
    switch (tag) {
        case 0x85:
            ext.nCustomChangeType = item.U8(1);
            ext.nCustomChangeLen = item.U8(2);
            ext.nCustomChangeValue = item.U8(3);
            break;
        case 0x91:
            ext.nFisheyeGain = item.U8(1);
            ext.nFisheyeDenoiseLevel = item.U8(2);
            ext.nFishInstallStyle = item.U8(3);
            break;
        case 0x93:
            ext.nFogValid = 1;
            ext.nFogThMode = item.U8(1);
            ext.nFogThIntension = item.U8(2);
            ext.nFogAirLightMode = item.U8(3);
            ext.nFogAirLightIntension = item.U8(4);
            break;
        case 0x99:
            ext.nSliceN = item.U8(1);
            ext.nSliceM = item.U8(2);
            ext.nSliceWidth = item.U16(3);
            ext.nSliceHeight = item.U16(5);
            // Converted to a frame offset: area offset plus the 24-byte header plus the 8-byte
            // head, so an item at area offset 10 gives 42.
            ext.nBlockTableOffset = static_cast<uint16_t>(offset + KXAV::kHeaderSize + 8);
            ext.nBlockTableLen = static_cast<uint16_t>(16u * item.U8(1) * item.U8(2));
            break;
        case 0x9A:
            ext.nFisheyeCorrectMode = item.U8(1);
            ext.nFisheyeCircleX = item.U16(2);
            ext.nFisheyeCircleY = item.U16(4);
            ext.nFisheyeRadius = item.U16(6);
            break;
        case 0x9B:
            ext.nRatioWidth = item.U8(1);
            ext.nRatioHeight = item.U8(2);
            ext.nRatioEncodeWidth = item.U8(3);
            ext.nRatioEncodeHeight = item.U8(4);
            break;
        case 0x9C:
            ext.nSignSampleLen = item.U24(1);
            ext.nSignEncDecLen = item.U16(4);
            // An algorithm is set to 1 only when its byte is 0; otherwise the field keeps its
            // earlier value.
            if (item.U8(6) == 0) ext.nSignDigestAlgorithm = 1;
            if (item.U8(7) == 0) ext.nSignEncryptAlgorithm = 1;
            ext.pSignEncDec = ext.nSignEncDecLen ? item.At(8) : nullptr;  // the item size covers the D bytes
            break;
        case 0xB0: {
            if (item.U8(1) <= 2) break;
            const uint8_t count = item.U8(7);
            // ItemSize sized this item from byte 1, not from the count at byte 7, so the data
            // range is checked against the area separately.
            if (!item.Has(size_t{8} + count)) break;
            ext.nB0Value = item.U16(2);
            ext.nB0DataLen = count;
            ext.pB0Data = count ? item.At(8) : nullptr;
            break;
        }
        case 0xB1: {
            if (item.U8(1) <= 2) break;
            // The data length is the length byte minus the 2-byte tag and length head: byte 1 = 10
            // gives 8 bytes from offset 2.
            const uint8_t count = static_cast<uint8_t>(item.U8(1) - 2);
            ext.nB1DataLen = count;  // the item size covers the bytes
            ext.pB1Data = item.At(2);
            break;
        }
        case 0xB2:
            // The frame's sequence minus the u16 distance at 2, using nFrameSeq from before the
            // walk: sequence 100 and distance 3 give 97; unsigned arithmetic wraps below 0.
            ext.nRefFrameSeq = static_cast<uint32_t>(frame.nFrameSeq) - item.U16(2);
            break;
        case 0xB3:
            if (item.U8(1) <= 2) break;
            // The low half is taken from bytes 2 and 3 and the high half from bytes 6 and 7, with
            // bytes A and B between them.
            ext.nB3Value = (uint32_t{item.U16(6)} << 16) | item.U16(2);
            ext.nB3ByteA = item.U8(4);
            ext.nB3ByteB = item.U8(5);
            break;
        case 0xB4:
            // The data follows the 4-byte head; a range that leaves the area is not handed out.
            if (item.U8(1) <= 2 || !item.Has(4 + size_t{8} * item.U8(2) * item.U8(3))) break;
            ext.nB4CountA = item.U8(3);
            ext.nB4CountB = item.U8(2);
            // A frame offset: area offset plus the 24-byte header plus the 4-byte head, where the
            // table of 8-byte entries starts.
            ext.nB4DataPos = static_cast<uint16_t>(offset + KXAV::kHeaderSize + 4);
            ext.nB4DataLen = static_cast<uint16_t>(item.U8(2) * 8u * item.U8(3));
            break;
        default:
            break;
    }
}

void HandleItem(uint8_t tag, const ItemView& item, uint32_t offset, FrameInfo& frame, ExtKXAVIFrameInfo& ext,
                ItemState& state) {
    // Tags not listed here go to HandleExtItem, which ignores any tag it does not know.
    switch (tag) {
        case 0x80: case 0x81: case 0x82: case 0x8A: case 0x8B:
            HandleVideoItem(tag, item, frame, state);
            break;
        case 0x83: case 0x8C:
            HandleAudioItem(tag, item, frame);
            break;
        case 0x88:
            state.has88 = true;
            // The expected value is the u32 at 1 and the method is byte 7; they are only stored
            // here for the body check.
            state.bodyCheckValue = item.U32(1);
            state.bodyCheckMethod = item.U8(7);
            break;
        case 0x89: case 0x95: case 0xB5:
            HandleEncryptionItem(tag, item, offset, frame, state);
            break;
        case 0x92:
            frame.nTPCompanyType = item.U16(2);
            frame.nTPStreamHeaderLen = item.U16(4);
            break;
        case 0x94:
            state.has94 = true;
            frame.nSvcAllLevels = item.U8(1);
            frame.nSvcLevelOrder = item.U8(2);
            break;
        case 0x96:
            frame.nTotalChannels = item.U8(1);
            frame.nCurChannel = item.U8(2);
            break;
        case 0xA0:
            // Overrides only the millisecond of the frame time.
            frame.struTime.nMillisecond = item.U16(2);
            break;
        case 0xA1:
            // Only the top bit of byte 1 is kept, so the flag is either 0x80 or 0.
            frame.byVideoFlag = item.U8(1) & 0x80;
            break;
        default:
            HandleExtItem(tag, item, offset, frame, ext);
            break;
    }
}

}  // namespace

// The same checksum as ReadFrameHeader, taken on a raw pointer; the caller must supply at least 24
// bytes.
bool HeaderChecksumOk(const uint8_t* header) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < kChecksumOffset; ++i) sum += header[i];
    return static_cast<uint8_t>(sum) == header[kChecksumOffset];
}

void FillTypes(uint8_t typeByte, uint8_t subByte, FrameInfo& frame) {
    switch (typeByte) {
        case kTypeVideoI:
            frame.nFrameType = FRAME_TYPE_VIDEO;
            frame.nFrameSubType = subByte == 1 ? SUB_TYPE_I_VARIANT1 : subByte == 2 ? SUB_TYPE_I_VARIANT2 : SUB_TYPE_I;
            break;
        case kTypeVideoP:
            frame.nFrameType = FRAME_TYPE_VIDEO;
            frame.nFrameSubType = subByte == 1 ? SUB_TYPE_P_VARIANT1 : SUB_TYPE_P;
            break;
        case kTypeVideoB:
            frame.nFrameType = FRAME_TYPE_VIDEO;
            frame.nFrameSubType = SUB_TYPE_B;
            break;
        case kTypeJpeg:
            frame.nFrameType = FRAME_TYPE_VIDEO;
            frame.nFrameSubType = SUB_TYPE_JPEG;
            break;
        case kTypeAudio:
            frame.nFrameType = FRAME_TYPE_AUDIO;
            frame.nFrameSubType = 0;
            break;
        case kTypeData1:
        case kTypeData2:
            frame.nFrameType = FRAME_TYPE_DATA;
            // Sub bytes from 24 on give sub-type 0.
            frame.nFrameSubType = subByte < kDataSubTypes.size() ? kDataSubTypes[subByte] : 0;
            break;
        case kTypeDataU:
            frame.nFrameType = FRAME_TYPE_DATA;
            // 'U' data frames use the sub byte itself as the sub-type, with 0 mapped to 256.
            frame.nFrameSubType = subByte == 0 ? 256 : subByte;
            break;
        default:
            // An unknown type byte gives FRAME_TYPE_UNKNOWN with sub-type 0.
            frame.nFrameType = FRAME_TYPE_UNKNOWN;
            frame.nFrameSubType = 0;
            break;
    }
}

uint32_t VideoEncodeType(uint8_t code) {
    // Codec code of items 0x81 and 0x8A → encode type; codes not listed give 0.
    switch (code) {
        // Codes 1 and 3 both map to MPEG-4.
        case 1: return ENC_VIDEO_MPEG4;
        case 2: return ENC_VIDEO_H264_KX2;
        case 3: return ENC_VIDEO_MPEG4;
        case 5: return ENC_VIDEO_JPEG;
        case 8: return ENC_VIDEO_H264;
        case 9: return ENC_VIDEO_MPEG2;
        case 10: return ENC_VIDEO_KX10;
        case 11: return ENC_VIDEO_SVAC;
        case 12: return ENC_VIDEO_H265;
        case 13: return ENC_VIDEO_KX35;
        case 14: return ENC_VIDEO_KX129;
        case 15: return ENC_VIDEO_KX13;
        default: return 0;
    }
}

int32_t SampleRate(uint8_t index) { return index < kSampleRates.size() ? kSampleRates[index] : 8000; }

uint32_t BitRate(uint8_t code) { return code < kBitRates.size() ? kBitRates[code] : 0; }

void ParseItems(uint8_t* area, uint32_t length, FrameInfo& frame, ExtKXAVIFrameInfo& ext, ItemState& state) {
    ByteReader reader(area, length);
    while (reader.remaining() > 0) {
        // The item's offset within the area, which the handlers store as the item's position.
        const uint32_t offset = static_cast<uint32_t>(reader.position());
        // The view runs to the end of the area, not just the item, so ItemSize can read the length
        // bytes before the size is known.
        const ItemView view(area + offset, reader.remaining());  // the item and what follows it
        const uint8_t tag = view.U8(0);
        const size_t size = ItemSize(tag, view);
        ByteReader item;
        // A size of 0 must end the walk, because the reader would otherwise never advance and the
        // loop would not end.
        if (size == 0 || !reader.SubReader(size, item)) break;  // the last item is cut off
        // The handlers get the view of the whole remaining area, so their Has checks are measured
        // against the area's end, not the item's.
        HandleItem(tag, view, offset, frame, ext, state);
    }
    // After the walk, MPEG-4 and H264_KX2 frames always get deinterlace 2, whatever items 0x80 or
    // 0x82 set.
    if (frame.nEncodeType == ENC_VIDEO_MPEG4 || frame.nEncodeType == ENC_VIDEO_H264_KX2) frame.nDeinterlace = 2;
}

}  // namespace KXAV
}  // namespace StreamParser
}  // namespace Quolex

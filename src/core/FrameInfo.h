// The internal frame records shared by every parser, and the value tables their fields use.
//
// Both records are byte-packed and copied as whole blocks between parsers, the stream front
// and the converters. Their pointers borrow the parser's input (CLogicData storage or the
// caller's block) and stay valid until the next parsing call on the same parser; the
// records own nothing.
#pragma once

#include <cstdint>
#include <cstring>

namespace Quolex {
namespace StreamParser {

#pragma pack(push, 1)

struct SPTime {
    int32_t nYear;
    int32_t nMonth;
    int32_t nDay;
    int32_t nHour;
    int32_t nMinute;
    int32_t nSecond;
    int32_t nMillisecond;
};

struct FrameInfo {
    uint32_t nFrameType;
    uint32_t nFrameSubType;
    uint32_t nEncodeType;
    uint32_t nStreamType;
    uint8_t* pFrameBody;       // coded payload without the container's header
    uint32_t nFrameBodyLen;
    uint8_t* pFrameData;       // whole frame as found in the input
    uint32_t nFrameDataLen;
    SPTime struTime;
    uint32_t nTimeStamp;
    int32_t nFrameSeq;
    uint32_t nValid;           // 0 = sound; other codes belong to the parser that sets them
    uint8_t nTotalChannels;
    uint8_t nCurChannel;
    uint8_t* pExtraData;
    uint32_t nExtraDataLen;
    uint32_t nEncryptType;     // 0 clear, 1 or 8
    uint32_t nEncryptLen;
    uint16_t nEncryptOffset;
    uint8_t byVideoFlag;
    uint16_t nProgramCount;
    uint16_t nProgramNumber;
    int32_t nFrameRate;
    int32_t nWidth;
    int32_t nHeight;
    uint32_t nDeinterlace;
    uint32_t nPicStructure;    // 1 top field, 2 bottom field, 3 frame
    uint8_t nRotationAngle;
    uint8_t nSourceVariant;
    uint16_t nRateValue;
    uint16_t nRateDenominator;
    int32_t nSamplesPerSec;
    int32_t nBitsPerSample;
    int32_t nChannels;
    uint32_t nBitsPerSec;
    uint8_t abyPrefix21[3];
    uint16_t anPrefix22[2];
    uint8_t byPrefix22A;
    uint8_t byPrefix22B;
    uint16_t nTPCompanyType;
    uint16_t nTPStreamHeaderLen;
    uint8_t abyKeyId[16];
    uint32_t nKeyCheck;
    uint8_t abyIV[16];
    uint32_t nEncryptFlagPos8;
    uint32_t nEncryptFlagPos1;
    uint8_t bDecrypted;
    uint8_t nSvcAllLevels;
    uint8_t nSvcLevelOrder;
    uint8_t byReserved;        // pads the record to its fixed 212 bytes
};

struct ExtKXAVIFrameInfo {
    uint32_t nIFrameSeq;
    uint32_t nFogValid;
    int32_t nFogThMode;
    int32_t nFogThIntension;
    int32_t nFogAirLightMode;
    int32_t nFogAirLightIntension;
    uint8_t nCustomChangeType;
    uint8_t nCustomChangeLen;
    uint8_t nCustomChangeValue;
    uint16_t nSliceN;
    uint16_t nSliceM;
    uint16_t nSliceWidth;
    uint16_t nSliceHeight;
    uint16_t nBlockTableOffset;
    uint16_t nBlockTableLen;
    uint8_t nFisheyeGain;
    uint8_t nFisheyeDenoiseLevel;
    uint8_t nFishInstallStyle;
    uint8_t nFisheyeCorrectMode;
    uint16_t nFisheyeCircleX;
    uint16_t nFisheyeCircleY;
    uint16_t nFisheyeRadius;
    uint8_t nRatioWidth;
    uint8_t nRatioHeight;
    uint8_t nRatioEncodeWidth;
    uint8_t nRatioEncodeHeight;
    uint32_t nSignSampleLen;
    uint16_t nSignEncDecLen;
    uint8_t nSignDigestAlgorithm;
    uint8_t nSignEncryptAlgorithm;
    uint8_t* pSignEncDec;
    uint8_t nB0DataLen;
    uint16_t nB0Value;
    uint8_t* pB0Data;
    uint8_t nB1DataLen;
    uint8_t* pB1Data;
    uint32_t nRefFrameSeq;
    uint32_t nB3Value;
    uint8_t nB3ByteA;
    uint8_t nB3ByteB;
    uint8_t nB4CountA;
    uint8_t nB4CountB;
    uint16_t nB4DataPos;
    uint16_t nB4DataLen;
    uint32_t nCarrierSubType;
    uint8_t abyReserved[5];    // pads the record to its fixed 114 bytes
};

#pragma pack(pop)

static_assert(sizeof(FrameInfo) == 212, "FrameInfo is a fixed 212-byte record");
static_assert(sizeof(ExtKXAVIFrameInfo) == 114, "ExtKXAVIFrameInfo is a fixed 114-byte record");

inline void ClearFrame(FrameInfo& frame) { std::memset(&frame, 0, sizeof(frame)); }
inline void ClearExt(ExtKXAVIFrameInfo& ext) { std::memset(&ext, 0, sizeof(ext)); }

// Frame types (nFrameType).
enum FrameType : uint32_t {
    FRAME_TYPE_UNKNOWN = 0,
    FRAME_TYPE_VIDEO = 1,
    FRAME_TYPE_AUDIO = 2,
    FRAME_TYPE_DATA = 3,
};

// Video sub-types (nFrameSubType).
enum FrameSubType : uint32_t {
    SUB_TYPE_I = 0,
    SUB_TYPE_P = 1,
    SUB_TYPE_B = 2,
    SUB_TYPE_JPEG = 8,
    SUB_TYPE_I_VARIANT1 = 18,
    SUB_TYPE_P_VARIANT1 = 19,
    SUB_TYPE_I_VARIANT2 = 20,
    SUB_TYPE_PREFIX21 = 21,
    SUB_TYPE_PREFIX22 = 22,
    SUB_TYPE_UNKNOWN = 0xFFFFFFFF,
};

// Stream types (nStreamType; also the creating functions' type argument).
enum StreamType : uint32_t {
    STREAM_TYPE_UNKNOWN = 0,
    STREAM_TYPE_MPEG4_OLD = 1,
    STREAM_TYPE_KXPT = 3,
    STREAM_TYPE_NEW = 4,
    STREAM_TYPE_HB = 5,
    STREAM_TYPE_AUDIO = 6,
    STREAM_TYPE_PS = 7,
    STREAM_TYPE_KXAV = 8,
    STREAM_TYPE_ASF = 9,
    STREAM_TYPE_RAW = 11,
    STREAM_TYPE_TS = 12,
    STREAM_TYPE_SVC = 13,
    STREAM_TYPE_AVI = 14,
    STREAM_TYPE_MP4 = 15,
    STREAM_TYPE_CGI = 16,
    STREAM_TYPE_WAV = 17,
    STREAM_TYPE_FLV = 18,
    STREAM_TYPE_MKV = 19,
    STREAM_TYPE_RTP = 20,
    STREAM_TYPE_MPEG4 = 21,
    STREAM_TYPE_H264 = 22,
    STREAM_TYPE_H265 = 23,
    STREAM_TYPE_MPEG2 = 25,
    STREAM_TYPE_SVAC = 26,
    STREAM_TYPE_VOB = 28,
    STREAM_TYPE_H263 = 29,
    STREAM_TYPE_RM = 30,
    STREAM_TYPE_KXPS = 31,
    STREAM_TYPE_HENGYI = 129,
    STREAM_TYPE_HUANGHE = 130,
    STREAM_TYPE_LANGCHI = 131,
    STREAM_TYPE_TDWY = 132,
    STREAM_TYPE_DALI = 133,
    STREAM_TYPE_LVFF = 134,
    STREAM_TYPE_H3C = 135,
    STREAM_TYPE_FENGDA = 136,
    STREAM_TYPE_MDVRX = 137,
    STREAM_TYPE_PU8000 = 138,
    STREAM_TYPE_DVR = 139,
    STREAM_TYPE_IFV = 140,
    STREAM_TYPE_264DV = 141,
    STREAM_TYPE_ZWSJ = 142,
    STREAM_TYPE_SANLI = 143,
    STREAM_TYPE_HIKPRIV = 144,
    STREAM_TYPE_HIKPS = 145,
    STREAM_TYPE_STAR = 146,
    STREAM_TYPE_LIYUAN = 147,
    STREAM_TYPE_KAER = 148,
    STREAM_TYPE_SSAV = 149,
    STREAM_TYPE_ZLAV = 150,
    STREAM_TYPE_STAR_EX = 152,
    STREAM_TYPE_DONGYANG = 153,
    STREAM_TYPE_CREARO = 154,
    STREAM_TYPE_MP3 = 155,
    STREAM_TYPE_AAC = 156,
    STREAM_TYPE_XGZT = 157,
    STREAM_TYPE_KXOLD = 194,
};

// Encode types (nEncodeType). Video and audio share the number space.
enum EncodeType : uint32_t {
    ENC_VIDEO_MPEG4 = 1,
    ENC_VIDEO_H264_KX2 = 2,
    ENC_VIDEO_JPEG = 3,
    ENC_VIDEO_H264 = 4,
    ENC_VIDEO_H264_KX8 = 8,
    ENC_VIDEO_MPEG2 = 9,
    ENC_VIDEO_SVAC = 11,
    ENC_VIDEO_H265 = 12,
    // Further video codes of the KXAV format, passed through without a codec parser.
    ENC_VIDEO_KX10 = 10,
    ENC_VIDEO_KX13 = 13,
    ENC_VIDEO_KX35 = 35,
    ENC_VIDEO_KX129 = 129,
    ENC_VIDEO_JPEG2000 = 6,
    ENC_VIDEO_H263 = 35,         // the same number as ENC_VIDEO_KX35
    ENC_VIDEO_3IVD = 39,

    ENC_AUDIO_PCM8 = 7,
    ENC_AUDIO_G729 = 8,
    ENC_AUDIO_IMA_ADPCM = 9,
    ENC_AUDIO_AMR = 15,
    ENC_AUDIO_MP3 = 33,
    ENC_AUDIO_AC3 = 49,
    ENC_AUDIO_FLV_ADPCM = 13,
    ENC_AUDIO_G711A = 14,
    ENC_AUDIO_PCM16 = 16,
    ENC_AUDIO_G711U = 22,
    ENC_AUDIO_G723_1 = 25,
    ENC_AUDIO_AAC = 26,
    ENC_AUDIO_MPEG = 31,
    ENC_AUDIO_G722_1 = 34,
    ENC_AUDIO_PCM8_SIGNED = 48,  // device audio frames: a second code with 8-bit samples
};

// Picture structure (nPicStructure).
enum PicStructure : uint32_t {
    PIC_TOP_FIELD = 1,
    PIC_BOTTOM_FIELD = 2,
    PIC_FRAME = 3,
};

// Result codes shared by parser operations and the exported functions.
enum ErrorCode : uint32_t {
    ERR_SUCCESS = 0,
    ERR_INVALID_HANDLE = 1,
    ERR_FILE_TYPE = 2,
    ERR_STREAM_TYPE = 3,
    ERR_CREATE_THREAD = 4,
    ERR_CLOSE_THREAD = 5,
    ERR_NULL_PARAM = 6,
    ERR_INDEX_RANGE = 7,
    ERR_FILE_SIZE_ZERO = 8,
    ERR_BAD_FORMAT = 9,
    ERR_FILE_READ = 10,
    ERR_FILE_OPEN = 11,
    ERR_BUFFER_OVERFLOW = 12,
    ERR_NO_MEMORY = 13,
    ERR_LIST_EMPTY = 14,
    ERR_IVS_VERSION = 15,
    ERR_TYPE_NOT_DETECTED = 15,  // a stream parser has no container parser yet
    ERR_IVS_OBJECT_COUNT = 16,
    ERR_IVS_PARSE_TYPE = 17,
};

// Validity codes (nValid). 0 is a sound frame; every other code marks a damaged frame that is
// still delivered. The numbers are what callers and stored indexes see, so they never change;
// 11 has a different meaning in the KXAV container than in the video of the MPEG containers
// and raw streams, and both names stand for it.
enum FrameValidity : uint32_t {
    kValidSound = 0,
    // The frame header or the frame boundary is damaged; the scanning base measures the frame
    // again up to the next start code. KXAV: checksum, length, trailer or extension area;
    // raw MPEG-4 audio, the vendor formats, AVI, FLV: no valid start code after the frame.
    kValidDamagedHeader = 2,
    kValidChecksum = 3,             // KXAV: header checksum wrong at verification
    kValidBodyCheck = 4,            // KXAV: body check (item 0x88) failed; still indexed
    kValidStrayTrailer = 5,         // KXAV: a trailer code "kxav" where a frame should start
    kValidNoFrame = 6,              // file front: no frame could be read at an entry
    kValidLostFrame = 7,            // a gap in the sequence numbers (an extra report record)
    kValidPicture = 8,              // KXAV: picture header check failed; still indexed
    kValidBadPictureHeader = 9,     // raw MPEG-2: the picture parser rejected the headers
    kValidTrailerLength = 11,       // KXAV: trailer length differs from the header length
    kValidSingleField = 11,         // H.264/H.265 video: one field delivered without its pair
    kValidDamagedPes = 12,          // program stream: the PES was cut short or inconsistent
    kValidDecrypt = 13,             // KXAV: decryption failed
    kValidBeyondFile = 17,          // file front: the frame's data lies beyond the file end
};

}  // namespace StreamParser
}  // namespace Quolex

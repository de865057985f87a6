/*
 * StreamParser public C interface.
 *
 * A caller creates a parser, receives a handle (a small integer, 0 = none) and passes it
 * to every later call. Every function returns one of the SP_ERROR codes below unless
 * stated otherwise. No function throws.
 */
#ifndef STREAMPARSER_H
#define STREAMPARSER_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define SP_API __declspec(dllexport)
#else
#define SP_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/// Handle of a parser object: 1..4095, 0 = no handle.
typedef uintptr_t SP_HANDLE;

/// Result codes of every exported function (text: SP_ErrorToString).
enum {
    SP_SUCCESS = 0,
    SP_ERROR_INVALID_HANDLE = 1,
    SP_ERROR_FILE_TYPE = 2,
    SP_ERROR_STREAM_TYPE = 3,
    SP_ERROR_CREATE_THREAD = 4,
    SP_ERROR_CLOSE_THREAD = 5,
    SP_ERROR_NULL_PARAM = 6,
    SP_ERROR_INDEX_RANGE = 7,
    SP_ERROR_FILE_SIZE_ZERO = 8,
    SP_ERROR_BAD_FORMAT = 9,
    SP_ERROR_FILE_READ = 10,
    SP_ERROR_FILE_OPEN = 11,
    SP_ERROR_BUFFER_OVERFLOW = 12,
    SP_ERROR_NO_MEMORY = 13,
    SP_ERROR_LIST_EMPTY = 14,
    SP_ERROR_IVS_VERSION = 15,
    SP_ERROR_IVS_OBJECT_COUNT = 16,
    SP_ERROR_IVS_PARSE_TYPE = 17
};

/// Stream types: the type argument of the creating functions and SP_FRAME_INFO.nStreamType.
enum {
    SP_STREAM_TYPE_UNKNOWN = 0,
    SP_STREAM_TYPE_MPEG4_OLD = 1,
    SP_STREAM_TYPE_KXPT = 3,
    SP_STREAM_TYPE_NEW = 4,
    SP_STREAM_TYPE_HB = 5,
    SP_STREAM_TYPE_AUDIO = 6,
    SP_STREAM_TYPE_PS = 7,
    SP_STREAM_TYPE_KXAV = 8,
    SP_STREAM_TYPE_ASF = 9,
    SP_STREAM_TYPE_RAW = 11,
    SP_STREAM_TYPE_TS = 12,
    SP_STREAM_TYPE_SVC = 13,
    SP_STREAM_TYPE_AVI = 14,
    SP_STREAM_TYPE_MP4 = 15,
    SP_STREAM_TYPE_CGI = 16,
    SP_STREAM_TYPE_WAV = 17,
    SP_STREAM_TYPE_FLV = 18,
    SP_STREAM_TYPE_MKV = 19,
    SP_STREAM_TYPE_RTP = 20,
    SP_STREAM_TYPE_MPEG4 = 21,
    SP_STREAM_TYPE_H264 = 22,
    SP_STREAM_TYPE_H265 = 23,
    SP_STREAM_TYPE_MPEG2 = 25,
    SP_STREAM_TYPE_SVAC = 26,
    SP_STREAM_TYPE_VOB = 28,
    SP_STREAM_TYPE_H263 = 29,
    SP_STREAM_TYPE_RM = 30,
    SP_STREAM_TYPE_KXPS = 31,
    SP_STREAM_TYPE_HENGYI = 129,
    SP_STREAM_TYPE_HUANGHE = 130,
    SP_STREAM_TYPE_LANGCHI = 131,
    SP_STREAM_TYPE_TDWY = 132,
    SP_STREAM_TYPE_DALI = 133,
    SP_STREAM_TYPE_LVFF = 134,
    SP_STREAM_TYPE_H3C = 135,
    SP_STREAM_TYPE_FENGDA = 136,
    SP_STREAM_TYPE_MDVRX = 137,
    SP_STREAM_TYPE_PU8000 = 138,
    SP_STREAM_TYPE_DVR = 139,
    SP_STREAM_TYPE_IFV = 140,
    SP_STREAM_TYPE_264DV = 141,
    SP_STREAM_TYPE_ZWSJ = 142,
    SP_STREAM_TYPE_SANLI = 143,
    SP_STREAM_TYPE_HIKPRIV = 144,
    SP_STREAM_TYPE_HIKPS = 145,
    SP_STREAM_TYPE_STAR = 146,
    SP_STREAM_TYPE_LIYUAN = 147,
    SP_STREAM_TYPE_KAER = 148,
    SP_STREAM_TYPE_SSAV = 149,
    SP_STREAM_TYPE_ZLAV = 150,
    SP_STREAM_TYPE_STAR_EX = 152,
    SP_STREAM_TYPE_DONGYANG = 153,
    SP_STREAM_TYPE_CREARO = 154,
    SP_STREAM_TYPE_MP3 = 155,
    SP_STREAM_TYPE_AAC = 156,
    SP_STREAM_TYPE_XGZT = 157,
    SP_STREAM_TYPE_KXOLD = 194
};

/// Frame types (SP_FRAME_INFO.nFrameType).
enum {
    SP_FRAME_TYPE_UNKNOWN = 0,
    SP_FRAME_TYPE_VIDEO = 1,
    SP_FRAME_TYPE_AUDIO = 2,
    SP_FRAME_TYPE_DATA = 3
};

/// Video frame sub-types (SP_FRAME_INFO.nFrameSubType).
enum {
    SP_FRAME_SUB_TYPE_I = 0,
    SP_FRAME_SUB_TYPE_P = 1,
    SP_FRAME_SUB_TYPE_B = 2,
    SP_FRAME_SUB_TYPE_JPEG = 8,
    SP_FRAME_SUB_TYPE_I_VARIANT1 = 18,
    SP_FRAME_SUB_TYPE_P_VARIANT1 = 19,
    SP_FRAME_SUB_TYPE_I_VARIANT2 = 20,
    SP_FRAME_SUB_TYPE_PREFIX21 = 21,
    SP_FRAME_SUB_TYPE_PREFIX22 = 22,
    SP_FRAME_SUB_TYPE_UNKNOWN = -1
};

/// Encode types (SP_FRAME_INFO.nEncodeType). Video and audio share the number space;
/// nFrameType tells which table applies.
enum {
    SP_ENC_VIDEO_MPEG4 = 1,
    SP_ENC_VIDEO_H264_KX2 = 2,
    SP_ENC_VIDEO_JPEG = 3,
    SP_ENC_VIDEO_H264 = 4,
    SP_ENC_VIDEO_H264_KX8 = 8,
    SP_ENC_VIDEO_MPEG2 = 9,
    SP_ENC_VIDEO_SVAC = 11,
    SP_ENC_VIDEO_H265 = 12,

    SP_ENC_AUDIO_PCM8 = 7,
    SP_ENC_AUDIO_G729 = 8,
    SP_ENC_AUDIO_IMA_ADPCM = 9,
    SP_ENC_AUDIO_FLV_ADPCM = 13,
    SP_ENC_AUDIO_G711A = 14,
    SP_ENC_AUDIO_PCM16 = 16,
    SP_ENC_AUDIO_G711U = 22,
    SP_ENC_AUDIO_G723_1 = 25,
    SP_ENC_AUDIO_AAC = 26,
    SP_ENC_AUDIO_MPEG = 31,
    SP_ENC_AUDIO_G722_1 = 34
};

/// Wall-clock time of a frame.
typedef struct SP_TIME {
    int32_t nYear;
    int32_t nMonth;
    int32_t nDay;
    int32_t nHour;
    int32_t nMinute;
    int32_t nSecond;
    int32_t nMillisecond;
} SP_TIME;

/// Public frame record, 320 bytes, natural alignment, owned by the caller.
/// The library writes only the named fields; the reserved bytes keep what the caller had.
/// Pointers lead into the parser's input and stay valid until the next parsing call on
/// the same handle.
typedef struct SP_FRAME_INFO {
    uint32_t nFrameType;            /* 0 */
    uint32_t nFrameSubType;         /* 4 */
    uint32_t nEncodeType;           /* 8 */
    uint32_t nStreamType;           /* 12 */
    unsigned char* pFrameBody;      /* 16 */
    uint32_t nFrameBodyLen;         /* 24 */
    uint8_t reserved28[4];          /* 28 */
    unsigned char* pFrameData;      /* 32 */
    uint32_t nFrameDataLen;         /* 40 */
    SP_TIME struTime;               /* 44 */
    uint32_t nTimeStamp;            /* 72 */
    uint32_t nFrameSeq;             /* 76 */
    uint32_t nFrameRate;            /* 80 */
    uint32_t nWidth;                /* 84 */
    uint32_t nHeight;               /* 88 */
    uint32_t nDeinterlace;          /* 92 */
    uint8_t reserved96[4];          /* 96 */
    uint32_t nSamplesPerSec;        /* 100 */
    uint32_t nBitsPerSample;        /* 104 */
    uint32_t nChannels;             /* 108 */
    uint32_t nValid;                /* 112 */
    uint32_t nFogValid;             /* 116 */
    uint32_t nFogThMode;            /* 120 */
    uint32_t nFogThIntension;       /* 124 */
    uint32_t nFogAirLightMode;      /* 128 */
    uint32_t nFogAirLightIntension; /* 132 */
    uint8_t nSvcAllLevels;          /* 136 */
    uint8_t nSvcLevelOrder;         /* 137 */
    uint16_t nTPCompanyType;        /* 138 */
    uint16_t nTPStreamHeaderLen;    /* 140 */
    uint8_t nTotalChannels;         /* 142 */
    uint8_t nCurChannel;            /* 143 */
    uint32_t nEncryptType;          /* 144 */
    uint32_t nEncryptLen;           /* 148 */
    uint8_t nCustomChangeType;      /* 152 */
    uint8_t nCustomChangeLen;       /* 153 */
    uint8_t nCustomChangeValue;     /* 154 */
    uint8_t reserved155;            /* 155 */
    uint16_t nRateValue;            /* 156 */
    uint16_t nRateDenominator;      /* 158 */
    uint16_t nSliceN;               /* 160 */
    uint16_t nSliceM;               /* 162 */
    uint16_t nSliceWidth;           /* 164 */
    uint16_t nSliceHeight;          /* 166 */
    uint16_t nBlockTableOffset;     /* 168 */
    uint16_t nBlockTableLen;        /* 170 */
    uint8_t nFisheyeGain;           /* 172 */
    uint8_t nFisheyeDenoiseLevel;   /* 173 */
    uint8_t nFishInstallStyle;      /* 174 */
    uint8_t nFisheyeCorrectMode;    /* 175 */
    uint16_t nFisheyeCircleX;       /* 176 */
    uint16_t nFisheyeCircleY;       /* 178 */
    uint16_t nFisheyeRadius;        /* 180 */
    uint16_t nEncryptOffset;        /* 182 */
    uint32_t nPicStructure;         /* 184 */
    uint8_t nRatioWidth;            /* 188 */
    uint8_t nRatioHeight;           /* 189 */
    uint8_t nRatioEncodeWidth;      /* 190 */
    uint8_t nRatioEncodeHeight;     /* 191 */
    uint32_t nSignSampleLen;        /* 192 */
    uint16_t nSignEncDecLen;        /* 196 */
    uint8_t nSignDigestAlgorithm;   /* 198 */
    uint8_t nSignEncryptAlgorithm;  /* 199 */
    unsigned char* pSignEncDec;     /* 200 */
    uint8_t nRotationAngle;         /* 208 */
    uint8_t nB0DataLen;             /* 209 */
    uint16_t nB0Value;              /* 210 */
    uint8_t reserved212[4];         /* 212 */
    unsigned char* pB0Data;         /* 216 */
    uint32_t nBitsPerSec;           /* 224 */
    uint8_t reserved228[4];         /* 228 */
    unsigned char* pExtraData;      /* 232 */
    uint32_t nExtraDataLen;         /* 240 */
    uint8_t nSourceVariant;         /* 244 */
    uint8_t nB1DataLen;             /* 245 */
    uint8_t byVideoFlag;            /* 246 */
    uint8_t reserved247;            /* 247 */
    unsigned char* pB1Data;         /* 248 */
    uint32_t nRefFrameSeq;          /* 256 */
    uint32_t nB3Value;              /* 260 */
    uint8_t nB3ByteA;               /* 264 */
    uint8_t nB3ByteB;               /* 265 */
    uint16_t nProgramCount;         /* 266 */
    uint16_t nProgramNumber;        /* 268 */
    uint8_t nB4CountA;              /* 270 */
    uint8_t nB4CountB;              /* 271 */
    uint16_t nB4DataPos;            /* 272 */
    uint16_t nB4DataLen;            /* 274 */
    uint8_t abyPrefix21[3];         /* 276 */
    uint8_t reserved279;            /* 279 */
    uint16_t anPrefix22[2];         /* 280 */
    uint8_t byPrefix22A;            /* 284 */
    uint8_t byPrefix22B;            /* 285 */
    uint16_t nKeyCheck;             /* 286: low 16 bits of the key check value */
    uint8_t abyIV[16];              /* 288 */
    uint8_t abyKeyId[16];           /* 304 */
} SP_FRAME_INFO;

#if defined(__cplusplus)
static_assert(sizeof(SP_FRAME_INFO) == 320, "SP_FRAME_INFO must be 320 bytes");
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
_Static_assert(sizeof(SP_FRAME_INFO) == 320, "SP_FRAME_INFO must be 320 bytes");
#endif

#ifdef __cplusplus
}
#endif

#endif /* STREAMPARSER_H */

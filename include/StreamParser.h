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

#include "StreamParserIVS.h"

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

/// Parameter record of SP_SetParam / SP_GetParam with parameter type 0 (RTP streams).
/// 48 bytes; each field maps to one parameter of the RTP parser.
typedef struct SP_RTP_PARAM {
    uint32_t nReserved;          /* 0: not used by the library */
    uint32_t nEncodeType;        /* 4: "rtp_encode_type" */
    uint32_t nPayloadType;       /* 8: "rtp_payload_type" */
    uint32_t nAudioSample;       /* 12: "rtp_audio_sample" */
    uint32_t nAudioChannels;     /* 16: "rtp_audio_channels" */
    uint32_t nChannelCount;      /* 20: "rtp_channel_count" */
    uint32_t nChannelId;         /* 24: "rtp_channel_id" */
    uint32_t nDiscardFlag;       /* 28: "rtp_discard_flag" */
    uint32_t nAudioPayloadType;  /* 32: "rtp_audio_payload_type" */
    uint32_t nAudioEncodeType;   /* 36: "rtp_audio_encode_type" */
    uint32_t nDeinterlace;       /* 40: "rtp_deinter_lace" */
    uint32_t nFrameRate;         /* 44: "rtp_frame_rate" */
} SP_RTP_PARAM;

#if defined(__cplusplus)
static_assert(sizeof(SP_RTP_PARAM) == 48, "SP_RTP_PARAM must be 48 bytes");
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
_Static_assert(sizeof(SP_RTP_PARAM) == 48, "SP_RTP_PARAM must be 48 bytes");
#endif

/// Parameter type of SP_SetParam / SP_GetParam that carries an SP_RTP_PARAM record.
enum { SP_PARAM_RTP = 0 };

/// Parse-type bits of SP_GetParseType.
enum { SP_PARSE_TYPE_STREAM = 1, SP_PARSE_TYPE_FILE = 2 };

/// Index entry of one frame of a parsed file: 80 bytes. Handed to the per-frame callback,
/// returned by SP_GetOneIndex / SP_GetAllIndex and passed back to SP_GetFrameByIndex.
/// Offsets are absolute file offsets, also for a slice parse.
typedef struct indexInfo {
    uint64_t nStreamStartPos;  /* 0: offset of the frame body (after the container header) */
    uint64_t nFrameStartPos;   /* 8: offset of the frame's first byte */
    uint64_t nIndexNumber;     /* 16: 0-based number of the entry in the index */
    uint8_t reserved[56];      /* 24: zero */
} indexInfo;

#if defined(__cplusplus)
static_assert(sizeof(indexInfo) == 80, "indexInfo must be 80 bytes");
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
_Static_assert(sizeof(indexInfo) == 80, "indexInfo must be 80 bytes");
#endif

/// Totals of one parsed file, handed to the summary callback: 128 bytes.
typedef struct FileInfo {
    uint32_t nFileLength;     /* 0: file length in bytes, low 32 bits */
    uint32_t nCreateTime;     /* 4: 0 unless the format records it */
    uint32_t nFileDuration;   /* 8: seconds, truncated */
    uint32_t nFrameCount;     /* 12: frames without damage */
    uint32_t nVideoCount;     /* 16: of which video frames */
    uint32_t nAudioCount;     /* 20: of which audio frames */
    uint32_t nKeyFrameCount;  /* 24: of which video I frames */
    uint32_t nMaxFrameSize;   /* 28: largest frame in bytes, damaged ones included */
    uint8_t reserved[96];     /* 32: zero */
} FileInfo;

#if defined(__cplusplus)
static_assert(sizeof(FileInfo) == 128, "FileInfo must be 128 bytes");
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
_Static_assert(sizeof(FileInfo) == 128, "FileInfo must be 128 bytes");
#endif

/// Per-frame callback of a file parser, run on the parser's own thread. pParser is the same
/// value for every call of one parser. After the last frame it is called once more with null
/// pFrame and pIndex and progress 100 (also when the parse was stopped by SP_Destroy).
/// The record's pointers are valid only during the call. Its result is handed back to the
/// parser, which goes on regardless.
typedef uint32_t (*IndexCallback)(void* pParser, SP_FRAME_INFO* pFrame, indexInfo* pIndex, uint32_t nProgress,
                                  void* pUser);

/// Summary callback of a file parser: the file's totals, once, after the last frame of a
/// whole-file parse (not for slices).
typedef uint32_t (*FileInfoCallback)(void* pParser, FileInfo* pInfo, void* pUser);

/// Class mask bits of SP_GetIndexCount / SP_GetAllIndex; SP_INDEX_MASK_ALL matches every entry.
enum {
    SP_INDEX_MASK_I = 0x01,
    SP_INDEX_MASK_P = 0x02,
    SP_INDEX_MASK_B = 0x04,
    SP_INDEX_MASK_AUDIO = 0x08,
    SP_INDEX_MASK_DATA = 0x10
};
#define SP_INDEX_MASK_ALL 0xFFFFFFFFu

/* ---- Library and errors ---- */

/// The library's version text, "major.minor.revision.build". Constant, owned by the library.
SP_API const char* SP_GetVersion(void);

/// Sets the module whose directory is searched for libraries loaded at run time.
/// @param pLibraryInfo caller record whose second pointer-sized member is the module handle
///        (any address inside that module); null does nothing.
/// @return 0.
SP_API uint32_t SP_LoadLibrary(const void* pLibraryInfo);

/// Does nothing. @return 0.
SP_API uint32_t SP_ReleaseLibrary(void);

/// The last error recorded by the object behind a stream or file handle.
/// @return the object's last error code, or 1 when the handle is not in use.
SP_API uint32_t SP_GetLastError(SP_HANDLE handle);

/// The text of an error code. Codes outside 0..17 give "Unknown error!".
/// @param ppText receives a constant string owned by the library.
/// @return 0, or 6 when ppText is null.
SP_API uint32_t SP_ErrorToString(uint32_t errorCode, const char** ppText);

/// Which parsers exist for a stream type: SP_PARSE_TYPE_STREAM and/or SP_PARSE_TYPE_FILE bits,
/// 0 for none. Needs no handle.
/// @return 0, or 6 when pParseType is null.
SP_API uint32_t SP_GetParseType(uint32_t streamType, uint32_t* pParseType);

/* ---- Stream parser ---- */

/// Creates a stream parser that finds the stream type from the data.
/// @param bufferSize kept for the caller's information; the input buffers size themselves.
/// @return the handle, or 0 on failure.
SP_API SP_HANDLE SP_CreateStreamParser(uint32_t bufferSize);

/// Creates a stream parser for a known stream type (SP_STREAM_TYPE_*; 0 = find it from the
/// data). @return the handle, or 0 on failure.
SP_API SP_HANDLE SP_CreateStreamParserEx(uint32_t streamType, uint32_t bufferSize);

/// Parses the next block of the stream. Frames not taken since the previous call are dropped.
/// The block is not copied: keep it alive and unchanged until the next SP_ParseData or
/// SP_ClearBuffer on the handle, since frames and kept input may point into it (the library may
/// also rewrite the encryption mark of a decrypted frame in it).
/// @return 0; 15 while the stream type is still unknown (the data is kept, up to 4 MiB);
///         3 for a type without a stream parser; 13 for a null block or exhausted memory;
///         1 for an invalid handle.
SP_API uint32_t SP_ParseData(SP_HANDLE handle, unsigned char* pData, uint32_t length);

/// Takes the next frame found by the last SP_ParseData (or SP_FlushBuffer).
/// @return 0 with *pFrame filled; 14 when no frame is waiting (the fields the library writes
///         are then all zero); 6 when pFrame is null; 1 for an invalid handle.
SP_API uint32_t SP_GetOneFrame(SP_HANDLE handle, SP_FRAME_INFO* pFrame);

/// The bytes the parser keeps for its next parse (while the type is unknown: all input so
/// far). The pointer is owned by the library and valid until the next call on the handle.
/// @return 0, or 6 when an out pointer is null.
SP_API uint32_t SP_GetRemainData(SP_HANDLE handle, const unsigned char** ppData, uint32_t* pLength);

/// Declares the end of input: the parser delivers what it still holds, to be taken with
/// SP_GetOneFrame. @return 0, 15 while the stream type is unknown, or the parser's error.
SP_API uint32_t SP_FlushBuffer(SP_HANDLE handle);

/// Drops waiting frames and buffered input; the stream type and keys stay. @return 0.
SP_API uint32_t SP_ClearBuffer(SP_HANDLE handle);

/// The stream type, given or detected (0 while unknown).
/// @return 0; 6 when pStreamType is null; 1 (and 0 written) for an invalid handle.
SP_API uint32_t SP_GetStreamType(SP_HANDLE handle, uint32_t* pStreamType);

/// Supplies a decryption key, used from the next SP_ParseData on. May be called from another
/// thread while SP_ParseData runs.
/// @param keyType 1 or 8; several kind-8 keys given between two parses are all passed on.
/// @return 0; 6 for a null key, a length <= 0 (as signed) or another key type.
SP_API uint32_t SP_StreamEncryptKey(SP_HANDLE handle, uint32_t keyType, const unsigned char* pKey,
                                    uint32_t keyLength);

/// Sets parser parameters. Type SP_PARAM_RTP takes an SP_RTP_PARAM record (size >= 48);
/// other types are ignored.
/// @return 0; 6 for a null pointer or a short record; 1 for an invalid handle.
SP_API uint32_t SP_SetParam(SP_HANDLE handle, uint32_t paramType, const void* pParam, uint32_t size);

/// Reads parser parameters. Type SP_PARAM_RTP fills an SP_RTP_PARAM record (*pSize >= 48;
/// set to 48); for other types *pSize is set to 0.
/// @return 0; 6 for a null pointer or a short record; 1 for an invalid handle.
SP_API uint32_t SP_GetParam(SP_HANDLE handle, uint32_t paramType, void* pParam, uint32_t* pSize);

/* ---- File parser ---- */

/// Creates a file parser that finds the file's type from its first bytes and parses it on a
/// thread of its own, calling pIndexCallback for every frame.
/// @return the handle, or 0 when the file cannot be opened, its type is not known or has no
///         file parser, or the thread cannot be started.
SP_API SP_HANDLE SP_CreateFileParser(const char* pPath, IndexCallback pIndexCallback, void* pUser);

/// The same for a known stream type (0 = find it from the data).
SP_API SP_HANDLE SP_CreateFileParserEx(uint32_t streamType, const char* pPath, IndexCallback pIndexCallback,
                                       void* pUser);

/// The same with a summary callback.
SP_API SP_HANDLE SP_CreateFileParserEx1(uint32_t streamType, const char* pPath, IndexCallback pIndexCallback,
                                        FileInfoCallback pFileInfoCallback, void* pUser);

/// Parses only byteCount bytes from the absolute offset start. A negative start or count parses
/// the whole file; a count of 0 parses nothing (the end notice is still sent).
SP_API SP_HANDLE SP_CreateSliceParser(const char* pPath, IndexCallback pIndexCallback, void* pUser, int64_t start,
                                      int64_t byteCount);

/// Opens a file without parsing it; SP_FileEncryptKey and then SP_FileParser follow.
/// @return the handle, or 0 when the file cannot be opened.
SP_API SP_HANDLE SP_CreateFileHandle(uint32_t streamType, const char* pPath);

/// Starts the parse of a handle from SP_CreateFileHandle.
/// @return 0; 2 for an unknown type or one without a file parser; 4 when the thread cannot be
///         started (also when the handle already parses).
SP_API uint32_t SP_FileParser(SP_HANDLE handle, IndexCallback pIndexCallback, FileInfoCallback pFileInfoCallback,
                              void* pUser);

/// Sets the decryption key of a handle from SP_CreateFileHandle, before SP_FileParser.
/// @return 0; 6 for a key type other than 1 and 8 (the type is kept, the old key bytes stay)
///         or a null key.
SP_API uint32_t SP_FileEncryptKey(SP_HANDLE handle, uint32_t keyType, const unsigned char* pKey, uint32_t keyLength);

/// The file's stream type (found from the data if it was not given; 0 if unknown).
/// @return 0; 6 when pStreamType is null; 1 (and 0 written) for an invalid handle.
SP_API uint32_t SP_GetFileStreamType(SP_HANDLE handle, uint32_t* pStreamType);

/// Parse progress in percent; 100 once finished or when the parser failed.
SP_API uint32_t SP_GetProcess(SP_HANDLE handle, uint32_t* pProgress);

/// Copies index entry number `index` (0-based) to *pIndex. The fourth argument is not used.
/// @return 0; 6 for a null pointer; 14 while the index is empty; 17 for a number past the end;
///         10 when the frame cannot be read back from the file.
SP_API uint32_t SP_GetOneIndex(SP_HANDLE handle, uint32_t index, indexInfo* pIndex, void* pUnused);

/// Counts the entries of the frame classes in mask (SP_INDEX_MASK_*).
SP_API uint32_t SP_GetIndexCount(SP_HANDLE handle, uint32_t mask, uint32_t* pCount);

/// Copies up to maxCount entries of the classes in mask, in index order, to pEntries and
/// their number to *pCount. The fourth argument is not used.
SP_API uint32_t SP_GetAllIndex(SP_HANDLE handle, uint32_t mask, indexInfo* pEntries, void* pUnused,
                               uint32_t maxCount, uint32_t* pCount);

/// Reads the frame of an index entry back from the file into *pFrame (encrypted KXAV frames
/// are decrypted when the parser has the key). pFrame's pointers stay valid until the next
/// read-back on the handle. *pIndex is overwritten with the stored entry.
/// @return 0; 6 for a null pointer or an empty frame; 14/17 as SP_GetOneIndex; 10 when the
///         file cannot be read; 13 when memory runs out.
SP_API uint32_t SP_GetFrameByIndex(SP_HANDLE handle, indexInfo* pIndex, SP_FRAME_INFO* pFrame);

/// Decodes one video-analytics payload (the body of an IVS data frame) as parse type
/// parseType (SP_IVS_PARSE_*) and hands the records to cb, once or more, before it returns.
/// Needs no handle and keeps no state; the records are valid only during each callback.
/// @return 0; 6 for null data or length 0; 17 for an unknown parse type; otherwise the
///         parser's code: 9 malformed object or attribute data, 13 out of memory,
///         15 wrong version, 16 too many objects, 18 length or segment error.
SP_API uint32_t SP_ParseIVS(const unsigned char* data, uint32_t len, uint32_t parseType, SP_IVS_CALLBACK cb,
                            void* user);

/// Destroys a stream or file parser. A call still running on the handle in another thread
/// finishes first; the object is deleted when it ends.
/// @return 0, or 1 when the handle is not in use.
SP_API uint32_t SP_Destroy(SP_HANDLE handle);

#ifdef __cplusplus
}
#endif

#endif /* STREAMPARSER_H */

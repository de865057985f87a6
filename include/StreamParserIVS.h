/*
 * StreamParser video-analytics (IVS) records: what SP_ParseIVS hands to its callback.
 *
 * Every record has a fixed byte layout with the offset of each field in the comment beside
 * it: all gaps are explicit reserved bytes and every field sits at its natural alignment, so
 * the records are packed (no padding the compiler adds) while their fields stay addressable.
 * The assertions after each record check its size and every offset. Integers are in host
 * (little-endian) order; pointers are 64-bit. Records and everything they point to are owned
 * by the library and valid only during the callback.
 */
#ifndef STREAMPARSER_IVS_H
#define STREAMPARSER_IVS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__cplusplus)
#define SP_IVS_ASSERT(cond, text) static_assert(cond, text)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define SP_IVS_ASSERT(cond, text) _Static_assert(cond, text)
#else
#define SP_IVS_ASSERT(cond, text)
#endif
#define SP_IVS_ASSERT_SIZE(type, size) SP_IVS_ASSERT(sizeof(type) == (size), #type " size")
#define SP_IVS_ASSERT_AT(type, field, offset) \
    SP_IVS_ASSERT(offsetof(type, field) == (offset), #type "." #field " offset")

/// Callback of SP_ParseIVS: one array of records of the given record type (SP_IVS_RECORD_*),
/// byteLen bytes long. Record type 0 with null records and length 0 means "no objects".
typedef void (*SP_IVS_CALLBACK)(uint32_t type, void* records, uint32_t byteLen, void* user);

/// Parse types of SP_ParseIVS.
enum {
    SP_IVS_PARSE_TRACK = 0,       /* tracked objects with outlines */
    SP_IVS_PARSE_TRACK_EX = 1,    /* tracked objects, version 2 with extension records */
    SP_IVS_PARSE_TRACK_EX2 = 2,   /* segments: A1 objects and common objects */
    SP_IVS_PARSE_TRACK_EX3 = 3,   /* scene records */
    SP_IVS_PARSE_TRACK_EX15 = 21  /* blocks; traffic plans and regions */
};

/// Result of SP_ParseIVS for a payload whose segment, block or record lengths do not fit
/// (beside the SP_ERROR codes of StreamParser.h: 6, 9, 13, 15, 16, 17).
enum { SP_IVS_ERROR_LENGTH = 18 };

/// Record types handed to the callback.
enum {
    SP_IVS_RECORD_TRACK = 0,          /* SP_IVS_TRACK_OBJ[] */
    SP_IVS_RECORD_TRACK_EX = 1,       /* SP_IVS_TRACK_EX_OBJ[] */
    SP_IVS_RECORD_SCENE = 3,          /* SP_IVS_SCENE[] */
    SP_IVS_RECORD_COMMON_OBJ = 0x40,  /* SP_IVS_COMMON_OBJ[] */
    SP_IVS_RECORD_A1 = 0xA1,          /* SP_IVS_A1_OBJ[] */
    SP_IVS_RECORD_A1_LONG = 0xA2,     /* one SP_IVS_A1_LONG_HOLDER */
    SP_IVS_RECORD_TRAFFIC = 177       /* SP_IVS_TRAFFIC[] */
};

/// Four values of one outline point as the payload gives them.
typedef struct SP_IVS_POINT4 {
    uint16_t anValue[4]; /* 0 */
} SP_IVS_POINT4;
SP_IVS_ASSERT_SIZE(SP_IVS_POINT4, 8);

/// Rectangle: position and size.
typedef struct SP_IVS_RECT {
    uint16_t nX;     /* 0 */
    uint16_t nY;     /* 2 */
    uint16_t nXSize; /* 4 */
    uint16_t nYSize; /* 6 */
} SP_IVS_RECT;
SP_IVS_ASSERT_SIZE(SP_IVS_RECT, 8);

/// Point of a scene, track or region outline.
typedef struct SP_IVS_POINT {
    uint16_t nX; /* 0 */
    uint16_t nY; /* 2 */
} SP_IVS_POINT;
SP_IVS_ASSERT_SIZE(SP_IVS_POINT, 4);

/// Colour components.
typedef struct SP_IVS_COLOR {
    uint8_t nR; /* 0 */
    uint8_t nG; /* 1 */
    uint8_t nB; /* 2 */
    uint8_t nA; /* 3 */
} SP_IVS_COLOR;
SP_IVS_ASSERT_SIZE(SP_IVS_COLOR, 4);

#define SP_IVS_TRACK_MAX_POINTS 10

/// Record type 0: one tracked object, 92 bytes.
typedef struct SP_IVS_TRACK_OBJ {
    uint32_t nObjId;                                /* 0 */
    uint32_t nKindFlag;                             /* 4: 1 unless the object type is 3 */
    SP_IVS_POINT4 astPoint[SP_IVS_TRACK_MAX_POINTS]; /* 8: the first min(count, 10) points */
    uint32_t nPointCount;                           /* 88: as the payload states it */
} SP_IVS_TRACK_OBJ;
SP_IVS_ASSERT_SIZE(SP_IVS_TRACK_OBJ, 92);
SP_IVS_ASSERT_AT(SP_IVS_TRACK_OBJ, nObjId, 0);
SP_IVS_ASSERT_AT(SP_IVS_TRACK_OBJ, nKindFlag, 4);
SP_IVS_ASSERT_AT(SP_IVS_TRACK_OBJ, astPoint, 8);
SP_IVS_ASSERT_AT(SP_IVS_TRACK_OBJ, nPointCount, 88);

/// Record type 1: one tracked object with its extension values, 232 bytes. The extension
/// fields are named after their offset in the payload's extension record.
typedef struct SP_IVS_TRACK_EX_OBJ {
    uint32_t nObjByte10;                             /* 0: object byte 10 */
    uint32_t nObjId;                                 /* 4 */
    uint32_t nFlag;                                  /* 8: 1 when the object type is below 3 */
    SP_IVS_POINT4 astPoint[SP_IVS_TRACK_MAX_POINTS]; /* 12 */
    uint32_t nPointCount;                            /* 92: capped at 10 */
    uint32_t nObjType;                               /* 96 */
    uint32_t nObjIndex;                              /* 100: 0-based, in payload order */
    uint8_t nHeaderByte3;                            /* 104: payload byte 3 */
    uint8_t nObjByte6;                               /* 105 */
    uint8_t nObjByte11;                              /* 106 */
    uint8_t reserved107;                             /* 107 */
    uint16_t nExtLen;                                /* 108: length of the extension record */
    uint16_t nExt6;                                  /* 110: 0xFFFF without extension */
    uint16_t nExt8;                                  /* 112 */
    uint16_t nExt10;                                 /* 114 */
    uint8_t nExt12;                                  /* 116 */
    uint8_t nExt13;                                  /* 117 */
    uint16_t nExt14;                                 /* 118 */
    uint16_t nExt16;                                 /* 120 */
    uint16_t nExt18;                                 /* 122 */
    uint16_t nExt20;                                 /* 124 */
    uint16_t nExt22;                                 /* 126 */
    uint32_t nExt24;                                 /* 128 */
    uint8_t reserved132[100];                        /* 132 */
} SP_IVS_TRACK_EX_OBJ;
SP_IVS_ASSERT_SIZE(SP_IVS_TRACK_EX_OBJ, 232);
SP_IVS_ASSERT_AT(SP_IVS_TRACK_EX_OBJ, nObjByte10, 0);
SP_IVS_ASSERT_AT(SP_IVS_TRACK_EX_OBJ, nObjId, 4);
SP_IVS_ASSERT_AT(SP_IVS_TRACK_EX_OBJ, nFlag, 8);
SP_IVS_ASSERT_AT(SP_IVS_TRACK_EX_OBJ, astPoint, 12);
SP_IVS_ASSERT_AT(SP_IVS_TRACK_EX_OBJ, nPointCount, 92);
SP_IVS_ASSERT_AT(SP_IVS_TRACK_EX_OBJ, nObjType, 96);
SP_IVS_ASSERT_AT(SP_IVS_TRACK_EX_OBJ, nObjIndex, 100);
SP_IVS_ASSERT_AT(SP_IVS_TRACK_EX_OBJ, nHeaderByte3, 104);
SP_IVS_ASSERT_AT(SP_IVS_TRACK_EX_OBJ, nObjByte6, 105);
SP_IVS_ASSERT_AT(SP_IVS_TRACK_EX_OBJ, nObjByte11, 106);
SP_IVS_ASSERT_AT(SP_IVS_TRACK_EX_OBJ, nExtLen, 108);
SP_IVS_ASSERT_AT(SP_IVS_TRACK_EX_OBJ, nExt6, 110);
SP_IVS_ASSERT_AT(SP_IVS_TRACK_EX_OBJ, nExt8, 112);
SP_IVS_ASSERT_AT(SP_IVS_TRACK_EX_OBJ, nExt10, 114);
SP_IVS_ASSERT_AT(SP_IVS_TRACK_EX_OBJ, nExt12, 116);
SP_IVS_ASSERT_AT(SP_IVS_TRACK_EX_OBJ, nExt13, 117);
SP_IVS_ASSERT_AT(SP_IVS_TRACK_EX_OBJ, nExt14, 118);
SP_IVS_ASSERT_AT(SP_IVS_TRACK_EX_OBJ, nExt16, 120);
SP_IVS_ASSERT_AT(SP_IVS_TRACK_EX_OBJ, nExt18, 122);
SP_IVS_ASSERT_AT(SP_IVS_TRACK_EX_OBJ, nExt20, 124);
SP_IVS_ASSERT_AT(SP_IVS_TRACK_EX_OBJ, nExt22, 126);
SP_IVS_ASSERT_AT(SP_IVS_TRACK_EX_OBJ, nExt24, 128);

#define SP_IVS_SCENE_MAX_POINTS 16

/// Record type 3: one scene record, 144 bytes, the payload's own layout. Points beyond
/// nPointCount are zero.
typedef struct SP_IVS_SCENE {
    uint32_t nValue0;                              /* 0 */
    uint16_t nValue4;                              /* 4 */
    uint16_t nValue6;                              /* 6 */
    uint8_t abyData[64];                           /* 8 */
    uint8_t abyValue72[4];                         /* 72 */
    uint8_t nPointCount;                           /* 76: at most 16 */
    uint8_t reserved77[3];                         /* 77 */
    SP_IVS_POINT astPoint[SP_IVS_SCENE_MAX_POINTS]; /* 80 */
} SP_IVS_SCENE;
SP_IVS_ASSERT_SIZE(SP_IVS_SCENE, 144);
SP_IVS_ASSERT_AT(SP_IVS_SCENE, nValue0, 0);
SP_IVS_ASSERT_AT(SP_IVS_SCENE, nValue4, 4);
SP_IVS_ASSERT_AT(SP_IVS_SCENE, nValue6, 6);
SP_IVS_ASSERT_AT(SP_IVS_SCENE, abyData, 8);
SP_IVS_ASSERT_AT(SP_IVS_SCENE, abyValue72, 72);
SP_IVS_ASSERT_AT(SP_IVS_SCENE, nPointCount, 76);
SP_IVS_ASSERT_AT(SP_IVS_SCENE, astPoint, 80);

/// Record type 0xA1: one A1 object, 24 bytes. nValue12 is the u32 at payload offset 12 of the
/// object; the next two fields hold that value plus 4 and plus 8. Payload bytes 16..23 are not
/// read.
typedef struct SP_IVS_A1_OBJ {
    uint8_t nValue0;        /* 0 */
    uint8_t nValue1;        /* 1 */
    uint8_t reserved2[2];   /* 2 */
    uint16_t anValue4[4];   /* 4: payload u16 at 4, 6, 8, 10 */
    uint32_t nValue12;      /* 12 */
    uint32_t nValue12Plus4; /* 16 */
    uint32_t nValue12Plus8; /* 20 */
} SP_IVS_A1_OBJ;
SP_IVS_ASSERT_SIZE(SP_IVS_A1_OBJ, 24);
SP_IVS_ASSERT_AT(SP_IVS_A1_OBJ, nValue0, 0);
SP_IVS_ASSERT_AT(SP_IVS_A1_OBJ, nValue1, 1);
SP_IVS_ASSERT_AT(SP_IVS_A1_OBJ, anValue4, 4);
SP_IVS_ASSERT_AT(SP_IVS_A1_OBJ, nValue12, 12);
SP_IVS_ASSERT_AT(SP_IVS_A1_OBJ, nValue12Plus4, 16);
SP_IVS_ASSERT_AT(SP_IVS_A1_OBJ, nValue12Plus8, 20);

/// One 60-byte A1 object: the 24-byte part, then its own fields.
typedef struct SP_IVS_A1_LONG_OBJ {
    SP_IVS_A1_OBJ stBase;   /* 0 */
    uint8_t nValue24;       /* 24 */
    uint8_t nValue25;       /* 25 */
    uint16_t nValue26;      /* 26 */
    uint8_t abyText28[10];  /* 28 */
    uint8_t abyText38[10];  /* 38 */
    uint8_t abyText48[10];  /* 48 */
    uint8_t reserved58[2];  /* 58 */
} SP_IVS_A1_LONG_OBJ;
SP_IVS_ASSERT_SIZE(SP_IVS_A1_LONG_OBJ, 60);
SP_IVS_ASSERT_AT(SP_IVS_A1_LONG_OBJ, stBase, 0);
SP_IVS_ASSERT_AT(SP_IVS_A1_LONG_OBJ, nValue24, 24);
SP_IVS_ASSERT_AT(SP_IVS_A1_LONG_OBJ, nValue25, 25);
SP_IVS_ASSERT_AT(SP_IVS_A1_LONG_OBJ, nValue26, 26);
SP_IVS_ASSERT_AT(SP_IVS_A1_LONG_OBJ, abyText28, 28);
SP_IVS_ASSERT_AT(SP_IVS_A1_LONG_OBJ, abyText38, 38);
SP_IVS_ASSERT_AT(SP_IVS_A1_LONG_OBJ, abyText48, 48);

/// Record type 0xA2: the holder of the 60-byte A1 objects, 24 bytes.
typedef struct SP_IVS_A1_LONG_HOLDER {
    uint32_t nKind;                 /* 0: 1 */
    uint8_t reserved4[4];           /* 4 */
    SP_IVS_A1_LONG_OBJ* pRecords;   /* 8 */
    uint32_t nByteLen;              /* 16: byte length of the records */
    uint8_t reserved20[4];          /* 20 */
} SP_IVS_A1_LONG_HOLDER;
SP_IVS_ASSERT_SIZE(SP_IVS_A1_LONG_HOLDER, 24);
SP_IVS_ASSERT_AT(SP_IVS_A1_LONG_HOLDER, nKind, 0);
SP_IVS_ASSERT_AT(SP_IVS_A1_LONG_HOLDER, pRecords, 8);
SP_IVS_ASSERT_AT(SP_IVS_A1_LONG_HOLDER, nByteLen, 16);

/// Common-object attribute area. The mask bit (type - 0x80) tells which attribute items
/// were present; each item's fields sit in its own part of the area. Offsets in the comments
/// are from the start of the area (record offset 72).
#define SP_IVS_PLATE_TEXT_MAX 253
#define SP_IVS_COMPANY_MAX 48
#define SP_IVS_TRACK_POINTS_MAX 64
#define SP_IVS_MAIN_COLORS_MAX 16
#define SP_IVS_FACE_POSITIONS_MAX 5
#define SP_IVS_FACE_FEATURE_MAX 225
#define SP_IVS_ACCESSORY_LISTS 4
#define SP_IVS_ACCESSORY_RECTS_MAX 7
#define SP_IVS_NAME_MAX 45
#define SP_IVS_SIGNAL_LANES_MAX 32

typedef struct SP_IVS_MAIN_COLOR {
    SP_IVS_COLOR stColor; /* 0: mainColor */
    SP_IVS_RECT stRect;   /* 4: mainColRect */
} SP_IVS_MAIN_COLOR;
SP_IVS_ASSERT_SIZE(SP_IVS_MAIN_COLOR, 12);

typedef struct SP_IVS_ATTRIBUTES {
    uint32_t nAttrMask;                   /* 0x000 */
    /* 0x80 vehicle */
    uint8_t nColorVailed;                 /* 0x004 */
    uint8_t nCarModel;                    /* 0x005 */
    uint16_t nBrand;                      /* 0x006 */
    SP_IVS_COLOR stColor;                 /* 0x008 */
    uint16_t nSubBrand;                   /* 0x00C */
    uint16_t nYear;                       /* 0x00E */
    SP_IVS_RECT stWindowPosition;         /* 0x010 */
    uint8_t nReliabilityOfVehicleBodyDetection; /* 0x018 */
    uint8_t reserved019[0x2B];            /* 0x019 */
    /* 0x81 vehicle occupants */
    SP_IVS_RECT stMainPosition;           /* 0x044 */
    SP_IVS_RECT stCoPosition;             /* 0x04C */
    uint8_t nMainSafetyBelt;              /* 0x054 */
    uint8_t nCoSafetyBelt;                /* 0x055 */
    uint8_t nMainSunvisor;                /* 0x056 */
    uint8_t nCoSunvisor;                  /* 0x057 */
    uint8_t reserved058[0x2D];            /* 0x058 */
    /* 0x82 plate text */
    uint8_t nPlateEncode;                 /* 0x085 */
    uint8_t nPlateInfoLen;                /* 0x086 */
    uint8_t abyPlateInfo[SP_IVS_PLATE_TEXT_MAX]; /* 0x087 */
    /* 0x83 plate */
    uint8_t nPlateColorVailed;            /* 0x184 */
    SP_IVS_COLOR stPlateColor;            /* 0x185 */
    uint8_t reserved189[7];               /* 0x189 */
    uint16_t nPlateType;                  /* 0x190 */
    uint16_t nPlateWidth;                 /* 0x192 */
    uint8_t abyCompany[SP_IVS_COMPANY_MAX]; /* 0x194: strCompany, zero-filled */
    /* 0x84 track */
    uint8_t nFatherCount;                 /* 0x1C4 */
    uint8_t nTrackPointCount;             /* 0x1C5 */
    uint8_t nTrackType;                   /* 0x1C6 */
    uint8_t reserved1C7;                  /* 0x1C7 */
    SP_IVS_POINT astTrackPoint[SP_IVS_TRACK_POINTS_MAX]; /* 0x1C8 */
    uint8_t reserved2C8[0xFC];            /* 0x2C8 */
    /* 0x85 colours */
    uint8_t nColorSpace;                  /* 0x3C4 */
    uint8_t nMainColorCount;              /* 0x3C5 */
    uint8_t reserved3C6[2];               /* 0x3C6 */
    SP_IVS_MAIN_COLOR astMainColor[SP_IVS_MAIN_COLORS_MAX]; /* 0x3C8 */
    uint8_t reserved488[0x3C];            /* 0x488 */
    /* 0x86 speed */
    uint8_t nSpeedType;                   /* 0x4C4 */
    uint8_t reserved4C5;                  /* 0x4C5 */
    uint16_t nSpeed;                      /* 0x4C6 */
    uint16_t nSpeedX;                     /* 0x4C8 */
    uint16_t nSpeedY;                     /* 0x4CA */
    uint8_t reserved4CC[0x38];            /* 0x4CC */
    /* 0x87 track point */
    SP_IVS_RECT stTrackPoint;             /* 0x504 */
    uint8_t reserved50C[0x38];            /* 0x50C */
    /* 0x88 person */
    uint8_t nAge;                         /* 0x544 */
    uint8_t nSex;                         /* 0x545 */
    uint8_t nFace;                        /* 0x546 */
    uint8_t nGlass;                       /* 0x547 */
    uint8_t nHat;                         /* 0x548 */
    uint8_t nCall;                        /* 0x549 */
    uint8_t nBackPack;                    /* 0x54A */
    uint8_t nUmbrella;                    /* 0x54B */
    uint8_t reserved54C[0x38];            /* 0x54C */
    /* 0x89 face */
    uint8_t nPosCount;                    /* 0x584: how many of the five positions follow */
    uint8_t reserved585;                  /* 0x585 */
    int16_t nYawAngle;                    /* 0x586 */
    int16_t nRollAngle;                   /* 0x588 */
    int16_t nPitchAngle;                  /* 0x58A */
    uint8_t reserved58C[2];               /* 0x58C */
    SP_IVS_POINT astFacePos[SP_IVS_FACE_POSITIONS_MAX]; /* 0x58E: left eye, right eye, nose,
                                                            left and right mouth corner */
    uint8_t nFeatureLen;                  /* 0x5A2 */
    uint8_t abyFeature[SP_IVS_FACE_FEATURE_MAX]; /* 0x5A3 */
    /* 0x8C vehicle accessories: hanging accessory, tissue box, sun visor, inspection label */
    uint8_t anAccessoryCount[SP_IVS_ACCESSORY_LISTS]; /* 0x684 */
    SP_IVS_RECT astAccessory[SP_IVS_ACCESSORY_LISTS][SP_IVS_ACCESSORY_RECTS_MAX]; /* 0x688 */
    uint8_t reserved768[0x1D];            /* 0x768 */
    /* 0x8E name */
    uint8_t nNameCodecFormat;             /* 0x785 */
    uint8_t nNameLength;                  /* 0x786 */
    uint8_t abyName[SP_IVS_NAME_MAX];     /* 0x787 */
    /* 0x90 queue */
    uint32_t nQueuingTime;                /* 0x7B4 */
} SP_IVS_ATTRIBUTES;
SP_IVS_ASSERT_SIZE(SP_IVS_ATTRIBUTES, 0x7B8);
SP_IVS_ASSERT_AT(SP_IVS_ATTRIBUTES, nAttrMask, 0x000);
SP_IVS_ASSERT_AT(SP_IVS_ATTRIBUTES, nColorVailed, 0x004);
SP_IVS_ASSERT_AT(SP_IVS_ATTRIBUTES, nCarModel, 0x005);
SP_IVS_ASSERT_AT(SP_IVS_ATTRIBUTES, nBrand, 0x006);
SP_IVS_ASSERT_AT(SP_IVS_ATTRIBUTES, stColor, 0x008);
SP_IVS_ASSERT_AT(SP_IVS_ATTRIBUTES, nSubBrand, 0x00C);
SP_IVS_ASSERT_AT(SP_IVS_ATTRIBUTES, nYear, 0x00E);
SP_IVS_ASSERT_AT(SP_IVS_ATTRIBUTES, stWindowPosition, 0x010);
SP_IVS_ASSERT_AT(SP_IVS_ATTRIBUTES, nReliabilityOfVehicleBodyDetection, 0x018);
SP_IVS_ASSERT_AT(SP_IVS_ATTRIBUTES, stMainPosition, 0x044);
SP_IVS_ASSERT_AT(SP_IVS_ATTRIBUTES, stCoPosition, 0x04C);
SP_IVS_ASSERT_AT(SP_IVS_ATTRIBUTES, nMainSafetyBelt, 0x054);
SP_IVS_ASSERT_AT(SP_IVS_ATTRIBUTES, nCoSafetyBelt, 0x055);
SP_IVS_ASSERT_AT(SP_IVS_ATTRIBUTES, nMainSunvisor, 0x056);
SP_IVS_ASSERT_AT(SP_IVS_ATTRIBUTES, nCoSunvisor, 0x057);
SP_IVS_ASSERT_AT(SP_IVS_ATTRIBUTES, nPlateEncode, 0x085);
SP_IVS_ASSERT_AT(SP_IVS_ATTRIBUTES, nPlateInfoLen, 0x086);
SP_IVS_ASSERT_AT(SP_IVS_ATTRIBUTES, abyPlateInfo, 0x087);
SP_IVS_ASSERT_AT(SP_IVS_ATTRIBUTES, nPlateColorVailed, 0x184);
SP_IVS_ASSERT_AT(SP_IVS_ATTRIBUTES, stPlateColor, 0x185);
SP_IVS_ASSERT_AT(SP_IVS_ATTRIBUTES, nPlateType, 0x190);
SP_IVS_ASSERT_AT(SP_IVS_ATTRIBUTES, nPlateWidth, 0x192);
SP_IVS_ASSERT_AT(SP_IVS_ATTRIBUTES, abyCompany, 0x194);
SP_IVS_ASSERT_AT(SP_IVS_ATTRIBUTES, nFatherCount, 0x1C4);
SP_IVS_ASSERT_AT(SP_IVS_ATTRIBUTES, nTrackPointCount, 0x1C5);
SP_IVS_ASSERT_AT(SP_IVS_ATTRIBUTES, nTrackType, 0x1C6);
SP_IVS_ASSERT_AT(SP_IVS_ATTRIBUTES, astTrackPoint, 0x1C8);
SP_IVS_ASSERT_AT(SP_IVS_ATTRIBUTES, nColorSpace, 0x3C4);
SP_IVS_ASSERT_AT(SP_IVS_ATTRIBUTES, nMainColorCount, 0x3C5);
SP_IVS_ASSERT_AT(SP_IVS_ATTRIBUTES, astMainColor, 0x3C8);
SP_IVS_ASSERT_AT(SP_IVS_ATTRIBUTES, nSpeedType, 0x4C4);
SP_IVS_ASSERT_AT(SP_IVS_ATTRIBUTES, nSpeed, 0x4C6);
SP_IVS_ASSERT_AT(SP_IVS_ATTRIBUTES, nSpeedX, 0x4C8);
SP_IVS_ASSERT_AT(SP_IVS_ATTRIBUTES, nSpeedY, 0x4CA);
SP_IVS_ASSERT_AT(SP_IVS_ATTRIBUTES, stTrackPoint, 0x504);
SP_IVS_ASSERT_AT(SP_IVS_ATTRIBUTES, nAge, 0x544);
SP_IVS_ASSERT_AT(SP_IVS_ATTRIBUTES, nSex, 0x545);
SP_IVS_ASSERT_AT(SP_IVS_ATTRIBUTES, nFace, 0x546);
SP_IVS_ASSERT_AT(SP_IVS_ATTRIBUTES, nGlass, 0x547);
SP_IVS_ASSERT_AT(SP_IVS_ATTRIBUTES, nHat, 0x548);
SP_IVS_ASSERT_AT(SP_IVS_ATTRIBUTES, nCall, 0x549);
SP_IVS_ASSERT_AT(SP_IVS_ATTRIBUTES, nBackPack, 0x54A);
SP_IVS_ASSERT_AT(SP_IVS_ATTRIBUTES, nUmbrella, 0x54B);
SP_IVS_ASSERT_AT(SP_IVS_ATTRIBUTES, nPosCount, 0x584);
SP_IVS_ASSERT_AT(SP_IVS_ATTRIBUTES, nYawAngle, 0x586);
SP_IVS_ASSERT_AT(SP_IVS_ATTRIBUTES, nRollAngle, 0x588);
SP_IVS_ASSERT_AT(SP_IVS_ATTRIBUTES, nPitchAngle, 0x58A);
SP_IVS_ASSERT_AT(SP_IVS_ATTRIBUTES, astFacePos, 0x58E);
SP_IVS_ASSERT_AT(SP_IVS_ATTRIBUTES, nFeatureLen, 0x5A2);
SP_IVS_ASSERT_AT(SP_IVS_ATTRIBUTES, abyFeature, 0x5A3);
SP_IVS_ASSERT_AT(SP_IVS_ATTRIBUTES, anAccessoryCount, 0x684);
SP_IVS_ASSERT_AT(SP_IVS_ATTRIBUTES, astAccessory, 0x688);
SP_IVS_ASSERT_AT(SP_IVS_ATTRIBUTES, nNameCodecFormat, 0x785);
SP_IVS_ASSERT_AT(SP_IVS_ATTRIBUTES, nNameLength, 0x786);
SP_IVS_ASSERT_AT(SP_IVS_ATTRIBUTES, abyName, 0x787);
SP_IVS_ASSERT_AT(SP_IVS_ATTRIBUTES, nQueuingTime, 0x7B4);

/// One lane of a signal-flow attribute.
typedef struct SP_IVS_SIGNAL_LANE {
    uint8_t nLaneId;        /* 0 */
    uint8_t nDirection;     /* 1 */
    uint16_t nVehicleCount; /* 2 */
} SP_IVS_SIGNAL_LANE;
SP_IVS_ASSERT_SIZE(SP_IVS_SIGNAL_LANE, 4);

/// Attribute area of a signal-flow object (object type 18): mask bit 13 for item 0x8D.
typedef struct SP_IVS_SIGNAL_FLOW_ATTRIBUTES {
    uint32_t nAttrMask;                                /* 0 */
    uint8_t nLaneCount;                                /* 4 */
    uint8_t reserved5[3];                              /* 5 */
    SP_IVS_SIGNAL_LANE astLane[SP_IVS_SIGNAL_LANES_MAX]; /* 8 */
    uint8_t reserved136[0x7B8 - 136];                  /* 136 */
} SP_IVS_SIGNAL_FLOW_ATTRIBUTES;
SP_IVS_ASSERT_SIZE(SP_IVS_SIGNAL_FLOW_ATTRIBUTES, 0x7B8);
SP_IVS_ASSERT_AT(SP_IVS_SIGNAL_FLOW_ATTRIBUTES, nAttrMask, 0);
SP_IVS_ASSERT_AT(SP_IVS_SIGNAL_FLOW_ATTRIBUTES, nLaneCount, 4);
SP_IVS_ASSERT_AT(SP_IVS_SIGNAL_FLOW_ATTRIBUTES, astLane, 8);

/// Record type 0x40: one common object, 2048 bytes. The first 32 bytes repeat the segment
/// header; which of the object fields are set depends on nObjType (vehicle 2 and 5, face 15,
/// signal flow 18, anything else a common object).
typedef struct SP_IVS_COMMON_OBJ {
    uint8_t nSegmentType;          /* 0: segment type - 0x40 */
    uint8_t nGroupCount;           /* 1 */
    uint8_t abySegmentHeader[20];  /* 2: segment bytes 12..31 */
    uint8_t reserved22[10];        /* 22 */
    uint32_t nGroupId;             /* 32 */
    uint32_t nObjId;               /* 36 */
    uint16_t anPosition[4];        /* 40: vehicle objects */
    uint8_t nObjType;              /* 48 */
    uint8_t nValid;                /* 49: vehicle objects */
    uint8_t nOperatorType;         /* 50: vehicle, signal-flow and common objects */
    uint8_t reserved51[5];         /* 51 */
    uint8_t nFaceValue;            /* 56: face objects */
    uint8_t reserved57[3];         /* 57 */
    uint32_t nFaceDataLen;         /* 60: face objects, bytes at pFaceData */
    const uint8_t* pFaceData;      /* 64: face objects, into the caller's payload */
    union {
        SP_IVS_ATTRIBUTES stAttr;                   /* 72 */
        SP_IVS_SIGNAL_FLOW_ATTRIBUTES stSignalFlow; /* 72: signal-flow objects */
    } u;
} SP_IVS_COMMON_OBJ;
SP_IVS_ASSERT_SIZE(SP_IVS_COMMON_OBJ, 2048);
SP_IVS_ASSERT_AT(SP_IVS_COMMON_OBJ, nSegmentType, 0);
SP_IVS_ASSERT_AT(SP_IVS_COMMON_OBJ, nGroupCount, 1);
SP_IVS_ASSERT_AT(SP_IVS_COMMON_OBJ, abySegmentHeader, 2);
SP_IVS_ASSERT_AT(SP_IVS_COMMON_OBJ, nGroupId, 32);
SP_IVS_ASSERT_AT(SP_IVS_COMMON_OBJ, nObjId, 36);
SP_IVS_ASSERT_AT(SP_IVS_COMMON_OBJ, anPosition, 40);
SP_IVS_ASSERT_AT(SP_IVS_COMMON_OBJ, nObjType, 48);
SP_IVS_ASSERT_AT(SP_IVS_COMMON_OBJ, nValid, 49);
SP_IVS_ASSERT_AT(SP_IVS_COMMON_OBJ, nOperatorType, 50);
SP_IVS_ASSERT_AT(SP_IVS_COMMON_OBJ, nFaceValue, 56);
SP_IVS_ASSERT_AT(SP_IVS_COMMON_OBJ, nFaceDataLen, 60);
SP_IVS_ASSERT_AT(SP_IVS_COMMON_OBJ, pFaceData, 64);
SP_IVS_ASSERT_AT(SP_IVS_COMMON_OBJ, u, 72);

/// Traffic region, 12 bytes.
typedef struct SP_IVS_TRAFFIC_REGION {
    uint16_t nValue0; /* 0: region byte 0 */
    uint16_t nValue1; /* 2: region byte 1 */
    uint32_t nValue4; /* 4: region u32 at 4 */
    uint8_t reserved8[4]; /* 8 */
} SP_IVS_TRAFFIC_REGION;
SP_IVS_ASSERT_SIZE(SP_IVS_TRAFFIC_REGION, 12);
SP_IVS_ASSERT_AT(SP_IVS_TRAFFIC_REGION, nValue0, 0);
SP_IVS_ASSERT_AT(SP_IVS_TRAFFIC_REGION, nValue1, 2);
SP_IVS_ASSERT_AT(SP_IVS_TRAFFIC_REGION, nValue4, 4);

/// Traffic plan, 24 bytes.
typedef struct SP_IVS_TRAFFIC_PLAN {
    uint16_t nValue0;                /* 0: plan byte 0 */
    uint16_t nValue2;                /* 2: plan u16 at 2 */
    uint8_t reserved4[4];            /* 4 */
    SP_IVS_TRAFFIC_REGION* pRegions; /* 8 */
    uint16_t nRegionCount;           /* 16 */
    uint8_t reserved18[6];           /* 18 */
} SP_IVS_TRAFFIC_PLAN;
SP_IVS_ASSERT_SIZE(SP_IVS_TRAFFIC_PLAN, 24);
SP_IVS_ASSERT_AT(SP_IVS_TRAFFIC_PLAN, nValue0, 0);
SP_IVS_ASSERT_AT(SP_IVS_TRAFFIC_PLAN, nValue2, 2);
SP_IVS_ASSERT_AT(SP_IVS_TRAFFIC_PLAN, pRegions, 8);
SP_IVS_ASSERT_AT(SP_IVS_TRAFFIC_PLAN, nRegionCount, 16);

/// Record type 177: one traffic block, 24 bytes.
typedef struct SP_IVS_TRAFFIC {
    uint16_t nBlockType;          /* 0: 13 */
    uint16_t nPlanCount;          /* 2 */
    uint8_t reserved4[4];         /* 4 */
    SP_IVS_TRAFFIC_PLAN* pPlans;  /* 8: null without plans */
    uint8_t reserved16[8];        /* 16 */
} SP_IVS_TRAFFIC;
SP_IVS_ASSERT_SIZE(SP_IVS_TRAFFIC, 24);
SP_IVS_ASSERT_AT(SP_IVS_TRAFFIC, nBlockType, 0);
SP_IVS_ASSERT_AT(SP_IVS_TRAFFIC, nPlanCount, 2);
SP_IVS_ASSERT_AT(SP_IVS_TRAFFIC, pPlans, 8);

#ifdef __cplusplus
}
#endif

#endif /* STREAMPARSER_IVS_H */

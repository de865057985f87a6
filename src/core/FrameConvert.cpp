/*
 * Copies the internal frame record and its extended record into the public SP_FRAME_INFO one field
 * at a time, so the two layouts may differ in field order and type. Signed internal values are
 * cast to the public unsigned types, and pointers are copied as they are, so the public record
 * points into the parser's own memory. ConvertToPublic stands in a cleared extended record when
 * none is given, so every extension field is still written.
 */
#include "core/FrameConvert.h"

namespace Quolex {
namespace StreamParser {
namespace {

// Writes every public field that comes from FrameInfo, and none of the extension fields.
void ConvertFrameFields(const FrameInfo& f, SP_FRAME_INFO& out) {
    out.nFrameType = f.nFrameType;
    out.nFrameSubType = f.nFrameSubType;
    out.nEncodeType = f.nEncodeType;
    out.nStreamType = f.nStreamType;
    // Only the pointer is copied, not the bytes, and the same holds for pFrameData and pExtraData.
    out.pFrameBody = f.pFrameBody;
    out.nFrameBodyLen = f.nFrameBodyLen;
    out.pFrameData = f.pFrameData;
    out.nFrameDataLen = f.nFrameDataLen;
    out.struTime.nYear = f.struTime.nYear;
    out.struTime.nMonth = f.struTime.nMonth;
    out.struTime.nDay = f.struTime.nDay;
    out.struTime.nHour = f.struTime.nHour;
    out.struTime.nMinute = f.struTime.nMinute;
    out.struTime.nSecond = f.struTime.nSecond;
    out.struTime.nMillisecond = f.struTime.nMillisecond;
    out.nTimeStamp = f.nTimeStamp;
    // A negative internal value wraps on the cast; for example -1 becomes 4294967295, and the same
    // applies to the other uint32_t casts below.
    out.nFrameSeq = static_cast<uint32_t>(f.nFrameSeq);
    out.nFrameRate = static_cast<uint32_t>(f.nFrameRate);
    out.nWidth = static_cast<uint32_t>(f.nWidth);
    out.nHeight = static_cast<uint32_t>(f.nHeight);
    out.nDeinterlace = f.nDeinterlace;
    out.nSamplesPerSec = static_cast<uint32_t>(f.nSamplesPerSec);
    out.nBitsPerSample = static_cast<uint32_t>(f.nBitsPerSample);
    out.nChannels = static_cast<uint32_t>(f.nChannels);
    out.nValid = f.nValid;
    out.nSvcAllLevels = f.nSvcAllLevels;
    out.nSvcLevelOrder = f.nSvcLevelOrder;
    out.nTPCompanyType = f.nTPCompanyType;
    out.nTPStreamHeaderLen = f.nTPStreamHeaderLen;
    out.nTotalChannels = f.nTotalChannels;
    out.nCurChannel = f.nCurChannel;
    out.nEncryptType = f.nEncryptType;
    out.nEncryptLen = f.nEncryptLen;
    out.nRateValue = f.nRateValue;
    out.nRateDenominator = f.nRateDenominator;
    out.nEncryptOffset = f.nEncryptOffset;
    out.nPicStructure = f.nPicStructure;
    out.nRotationAngle = f.nRotationAngle;
    out.nBitsPerSec = f.nBitsPerSec;
    out.pExtraData = f.pExtraData;
    out.nExtraDataLen = f.nExtraDataLen;
    out.nSourceVariant = f.nSourceVariant;
    out.byVideoFlag = f.byVideoFlag;
    out.nProgramCount = f.nProgramCount;
    out.nProgramNumber = f.nProgramNumber;
    // The byte count comes from the public array, as for abyIV and abyKeyId below.
    std::memcpy(out.abyPrefix21, f.abyPrefix21, sizeof(out.abyPrefix21));
    out.anPrefix22[0] = f.anPrefix22[0];
    out.anPrefix22[1] = f.anPrefix22[1];
    out.byPrefix22A = f.byPrefix22A;
    out.byPrefix22B = f.byPrefix22B;
    // Only the low 16 bits are kept; for example 0x12345 becomes 0x2345.
    out.nKeyCheck = static_cast<uint16_t>(f.nKeyCheck & 0xFFFF);
    std::memcpy(out.abyIV, f.abyIV, sizeof(out.abyIV));
    std::memcpy(out.abyKeyId, f.abyKeyId, sizeof(out.abyKeyId));
}

// Writes only the extension fields, none of those set by ConvertFrameFields.
void ConvertExtFields(const ExtKXAVIFrameInfo& e, SP_FRAME_INFO& out) {
    out.nFogValid = e.nFogValid;
    out.nFogThMode = static_cast<uint32_t>(e.nFogThMode);
    out.nFogThIntension = static_cast<uint32_t>(e.nFogThIntension);
    out.nFogAirLightMode = static_cast<uint32_t>(e.nFogAirLightMode);
    out.nFogAirLightIntension = static_cast<uint32_t>(e.nFogAirLightIntension);
    out.nCustomChangeType = e.nCustomChangeType;
    out.nCustomChangeLen = e.nCustomChangeLen;
    out.nCustomChangeValue = e.nCustomChangeValue;
    out.nSliceN = e.nSliceN;
    out.nSliceM = e.nSliceM;
    out.nSliceWidth = e.nSliceWidth;
    out.nSliceHeight = e.nSliceHeight;
    out.nBlockTableOffset = e.nBlockTableOffset;
    out.nBlockTableLen = e.nBlockTableLen;
    out.nFisheyeGain = e.nFisheyeGain;
    out.nFisheyeDenoiseLevel = e.nFisheyeDenoiseLevel;
    out.nFishInstallStyle = e.nFishInstallStyle;
    out.nFisheyeCorrectMode = e.nFisheyeCorrectMode;
    out.nFisheyeCircleX = e.nFisheyeCircleX;
    out.nFisheyeCircleY = e.nFisheyeCircleY;
    out.nFisheyeRadius = e.nFisheyeRadius;
    out.nRatioWidth = e.nRatioWidth;
    out.nRatioHeight = e.nRatioHeight;
    out.nRatioEncodeWidth = e.nRatioEncodeWidth;
    out.nRatioEncodeHeight = e.nRatioEncodeHeight;
    out.nSignSampleLen = e.nSignSampleLen;
    out.nSignEncDecLen = e.nSignEncDecLen;
    out.nSignDigestAlgorithm = e.nSignDigestAlgorithm;
    out.nSignEncryptAlgorithm = e.nSignEncryptAlgorithm;
    // A pointer copy, like pB0Data and pB1Data below; the data stays where the parser put it.
    out.pSignEncDec = e.pSignEncDec;
    out.nB0DataLen = e.nB0DataLen;
    out.nB0Value = e.nB0Value;
    out.pB0Data = e.pB0Data;
    out.nB1DataLen = e.nB1DataLen;
    out.pB1Data = e.pB1Data;
    out.nRefFrameSeq = e.nRefFrameSeq;
    out.nB3Value = e.nB3Value;
    out.nB3ByteA = e.nB3ByteA;
    out.nB3ByteB = e.nB3ByteB;
    out.nB4CountA = e.nB4CountA;
    out.nB4CountB = e.nB4CountB;
    out.nB4DataPos = e.nB4DataPos;
    out.nB4DataLen = e.nB4DataLen;
}

}  // namespace

// ext may be null; the output is written completely either way.
void ConvertToPublic(const FrameInfo& frame, const ExtKXAVIFrameInfo* ext, SP_FRAME_INFO& out) {
    // Declared outside the if so that it outlives the conversion while ext points to it.
    ExtKXAVIFrameInfo none;
    if (ext == nullptr) {
        // Cleared so that every extension field of the output comes out zero.
        ClearExt(none);
        ext = &none;
    }
    ConvertFrameFields(frame, out);
    ConvertExtFields(*ext, out);
}

}  // namespace StreamParser
}  // namespace Quolex

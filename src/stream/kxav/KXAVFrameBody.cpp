/*
 * Carries out the steps that follow a KXAV parse: writing the plain mark into a decrypted frame's
 * own header, reading and skipping the inner header of a data body, and telling picture sub-types
 * apart. Each function works only on the FrameInfo record or the bytes it is given. ReadBodyPrefix
 * reads through the checked ByteReader, so a short body yields false instead of a read past its
 * end.
 */
#include "stream/kxav/KXAVFrameBody.h"

#include "core/ByteReader.h"
#include "crypto/SPDecrypt.h"
#include "stream/kxav/KXAVItems.h"

namespace Quolex {
namespace StreamParser {
namespace KXAV {
namespace {

constexpr uint32_t kKind1 = 1;
constexpr uint8_t kKind1PlainMark = 0xFF;
constexpr uint32_t kKind1MarkOffset = 1;  // from the tag of item 0x89 or 0x95
constexpr uint8_t kKind8PlainMark = 0x00;
constexpr uint32_t kKind8MarkOffset = 2;  // from the tag of item 0xB5

}  // namespace

void MarkDecrypted(FrameInfo& frame) {
    // The recorded mark positions are only acted on for a frame that was actually decrypted in
    // place.
    if (frame.bDecrypted == 0) return;
    uint64_t markPos = 0;
    uint8_t value = 0;
    if (frame.nEncryptType == kKind1) {
        // Widened to 64 bits so that the position plus its offset cannot wrap: 0xFFFFFFFF + 1
        // gives 0x100000000, which fails the bound check below instead of wrapping to 0.
        markPos = uint64_t{frame.nEncryptFlagPos1} + kKind1MarkOffset;
        value = kKind1PlainMark;
    } else if (frame.nEncryptType == CSPDecrypt::kKeyType) {
        markPos = uint64_t{frame.nEncryptFlagPos8} + kKind8MarkOffset;
        value = kKind8PlainMark;
    } else {
        return;
    }
    if (frame.pFrameData != nullptr && markPos < frame.nFrameDataLen) frame.pFrameData[markPos] = value;
    // Type and length are cleared even when the mark position fell outside the frame and no byte
    // was written.
    frame.nEncryptType = 0;
    frame.nEncryptLen = 0;
}

bool ReadBodyPrefix(uint32_t subType, const uint8_t* body, uint32_t length, BodyPrefix& prefix) {
    prefix = BodyPrefix{};
    ByteReader reader(body, length);
    if (subType == kSubTypePrefix21) {
        uint8_t skip = 0;
        if (!reader.ReadU8(skip) || !reader.CopyBytes(prefix.values21, sizeof prefix.values21)) return false;
        // The raw length byte, which counts itself, is stored as is.
        prefix.length = skip;
        return true;
    }
    if (subType == kSubTypePrefix22) {
        constexpr size_t kBetweenAAndB = 3;
        uint16_t skip = 0;
        const bool ok = reader.ReadU16LE(skip) && reader.ReadU16LE(prefix.values22[0]) &&
                        reader.ReadU16LE(prefix.values22[1]) && reader.ReadU8(prefix.byte22A) &&
                        reader.Skip(kBetweenAAndB) && reader.ReadU8(prefix.byte22B);
        // Set before the result is returned, so on a failed read it may hold a value read from a
        // body too short for the whole header; callers must check the return value.
        prefix.length = skip;
        return ok;
    }
    return false;
}

void SkipBodyPrefix(FrameInfo& frame, uint32_t skip) {
    // A skip larger than the body leaves the body unchanged instead of shortening it to nothing.
    if (frame.pFrameBody == nullptr || skip > frame.nFrameBodyLen) return;
    frame.pFrameBody += skip;
    frame.nFrameBodyLen -= skip;
}

bool IsPictureSubType(uint32_t subType) {
    return subType == kSubTypePictureText || subType == kSubTypePictureJpeg || subType == kSubTypePictureBmp;
}

}  // namespace KXAV
}  // namespace StreamParser
}  // namespace Quolex

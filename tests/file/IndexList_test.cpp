/*
 * Tests the index list, which numbers accepted frame entries, and the frame buffer list, which
 * keeps byte copies. Entries go in through Add, which writes the entry's number back and rejects
 * frames whose validity code is not 0, 4 or 8. GetEntry, GetIndexCount and GetAllIndex read
 * entries back by number or by class mask. GetEntry also hands a frame the extended record of the
 * key frame before it.
 */
#include "file/IndexList.h"

#include <gtest/gtest.h>

#include <vector>

namespace Quolex {
namespace StreamParser {
namespace {

// Builds a cleared frame record. The default stream type of 200 differs from the 8 and 13 used in
// the key-frame tests.
FrameInfo Frame(uint32_t type, uint32_t subType, uint32_t streamType = 200, uint32_t valid = 0) {
    FrameInfo frame;
    ClearFrame(frame);
    frame.nFrameType = type;
    frame.nFrameSubType = subType;
    frame.nStreamType = streamType;
    frame.nValid = valid;
    return frame;
}

// nRefFrameSeq is set to 77 so a test can see when a handed-out copy of the record has it zeroed.
ExtKXAVIFrameInfo Ext(uint32_t seq, uint32_t carrierSubType = 0) {
    ExtKXAVIFrameInfo ext;
    ClearExt(ext);
    ext.nIFrameSeq = seq;
    ext.nRefFrameSeq = 77;
    ext.nCarrierSubType = carrierSubType;
    return ext;
}

// The stream start lies 4 bytes after the frame start. Add returns 0 on success or an error code.
uint32_t Add(CIndexList& list, const FrameInfo& frame, uint64_t offset = 0,
             const ExtKXAVIFrameInfo* ext = nullptr) {
    indexInfo entry{};
    entry.nFrameStartPos = offset;
    entry.nStreamStartPos = offset + 4;
    return list.Add(entry, frame, ext);
}

TEST(IndexList, OnlyValidityCodes0And4And8AreIndexed) {
    const struct {
        uint32_t valid;
        uint32_t result;
    } kCases[] = {{0, 0}, {4, 0}, {8, 0}, {1, 6}, {2, 6}, {3, 6}, {0xFFFFFFFF, 6}};
    CIndexList list;
    uint64_t expected = 0;
    for (const auto& c : kCases) {
        EXPECT_EQ(Add(list, Frame(1, 1, 200, c.valid)), c.result) << c.valid;
        if (c.result == 0) ++expected;
    }
    EXPECT_EQ(list.Count(), expected);
}

TEST(IndexList, GrowsPastFirstCapacityWithoutGaps) {
    CIndexList list;
    // 3000 entries, each numbered in order by Add through the entry it is given.
    for (uint64_t i = 0; i < 3000; ++i) {
        indexInfo entry{};
        entry.nFrameStartPos = i * 100;
        ASSERT_EQ(list.Add(entry, Frame(1, 1), nullptr), 0u);
        ASSERT_EQ(entry.nIndexNumber, i);
    }
    indexInfo entry{};
    FrameInfo frame;
    // Entries on either side of 1024, and the last one, must keep the offsets they were added
    // with.
    for (uint64_t i : {uint64_t{0}, uint64_t{1023}, uint64_t{1024}, uint64_t{2999}}) {
        ASSERT_EQ(list.GetEntry(i, &entry, &frame, nullptr), 0u);
        EXPECT_EQ(entry.nIndexNumber, i);
        EXPECT_EQ(entry.nFrameStartPos, i * 100);
    }
}

TEST(IndexList, GetEntryErrors) {
    CIndexList list;
    indexInfo entry{};
    FrameInfo frame;
    EXPECT_EQ(list.GetEntry(0, &entry, &frame, nullptr), 14u);  // nothing ever added
    ASSERT_EQ(Add(list, Frame(1, 0)), 0u);
    EXPECT_EQ(list.GetEntry(1, &entry, &frame, nullptr), 17u);  // number == count
    // Entry and frame pointers are required and give 6 when null. The extended record may be null,
    // as the last call shows.
    EXPECT_EQ(list.GetEntry(0, nullptr, &frame, nullptr), 6u);
    EXPECT_EQ(list.GetEntry(0, &entry, nullptr, nullptr), 6u);
    EXPECT_EQ(list.GetEntry(0, &entry, &frame, nullptr), 0u);
}

TEST(IndexList, ClassMasks) {
    CIndexList list;
    // I, P, B, I variant 18, JPEG 8, audio, data, unknown type.
    const FrameInfo kFrames[] = {Frame(1, 0), Frame(1, 1), Frame(1, 2), Frame(1, 18),
                                 Frame(1, 8), Frame(2, 0), Frame(3, 0), Frame(0, 0)};
    for (const FrameInfo& f : kFrames) ASSERT_EQ(Add(list, f), 0u);
    // Each of the bits 0x01 to 0x10 matches exactly one frame here, so 0x03 counts two and 0x1F
    // counts five. The three remaining frames are counted only under 0xFFFFFFFF.
    const struct {
        uint32_t mask;
        uint32_t count;
    } kCases[] = {
        {0x01, 1}, {0x02, 1}, {0x04, 1}, {0x08, 1}, {0x10, 1}, {0x03, 2}, {0x1F, 5}, {0x20, 0},
        {0x7FFFFFFF, 5},  // every bit but not the all-ones mask: variants and unknown types stay out
        {0xFFFFFFFF, 8},
    };
    for (const auto& c : kCases) {
        // Count starts at 99 so that an unwritten count would show.
        uint32_t count = 99;
        EXPECT_EQ(list.GetIndexCount(c.mask, &count), 0u);
        EXPECT_EQ(count, c.count) << std::hex << c.mask;
    }
}

TEST(IndexList, GetAllIndexHonoursMaskOrderAndMaximum) {
    CIndexList list;
    // Even positions are audio (type 2) and odd ones are video, at offsets 0, 10, ..., 90.
    for (uint64_t i = 0; i < 10; ++i) ASSERT_EQ(Add(list, Frame(i % 2 == 0 ? 2 : 1, 1), i * 10), 0u);
    std::vector<indexInfo> entries(10);
    std::vector<FrameInfo> frames(10);
    uint32_t count = 0;
    // Mask 0x08 selects the audio entries at offsets 0, 20, 40, ..., and the maximum of 3 stops
    // after the third, at offset 40.
    EXPECT_EQ(list.GetAllIndex(0x08, entries.data(), frames.data(), 3, &count), 0u);
    ASSERT_EQ(count, 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(entries[i].nFrameStartPos, i * 20u);
        EXPECT_EQ(+frames[i].nFrameType, 2u);
    }
    // A maximum of 0, or one at or above 0x80000000, still returns success but with count 0.
    for (uint32_t maximum : {0u, 0x80000000u /* negative as signed */}) {
        count = 99;
        EXPECT_EQ(list.GetAllIndex(0xFFFFFFFF, entries.data(), nullptr, maximum, &count), 0u);
        EXPECT_EQ(count, 0u);
    }
    EXPECT_EQ(list.GetAllIndex(0xFFFFFFFF, entries.data(), nullptr, 100, &count), 0u);
    EXPECT_EQ(count, 10u);
    // A null count pointer is refused with 6.
    EXPECT_EQ(list.GetAllIndex(0xFFFFFFFF, entries.data(), nullptr, 100, nullptr), 6u);
}

TEST(IndexList, FramesCarryTheRecordOfTheirKeyFrame) {
    CIndexList list;
    const ExtKXAVIFrameInfo first = Ext(1);
    const ExtKXAVIFrameInfo second = Ext(5, 20);
    ASSERT_EQ(Add(list, Frame(1, 1, 8)), 0u);           // 0: P before any key frame
    ASSERT_EQ(Add(list, Frame(1, 0, 8), 0, &first), 0u);  // 1: key
    ASSERT_EQ(Add(list, Frame(1, 1, 8)), 0u);           // 2: P
    ASSERT_EQ(Add(list, Frame(2, 0, 8)), 0u);           // 3: audio
    ASSERT_EQ(Add(list, Frame(1, 20, 8), 0, &second), 0u);  // 4: key (variant)
    ASSERT_EQ(Add(list, Frame(1, 2, 8)), 0u);           // 5: B
    ASSERT_EQ(Add(list, Frame(1, 1, 200)), 0u);         // 6: P of another stream type
    // Entry 0 comes before any key frame and entry 3 is audio, so neither gets a record. Entries 2
    // and 5 take the record of the nearest key frame before them, including the one with sub type
    // 20. Entry 6 has stream type 200 instead of 8 and gets none.
    const struct {
        uint64_t number;
        uint32_t expectedSeq;  // 0xFFFF = ext left untouched
    } kCases[] = {{0, 0xFFFF}, {1, 1}, {2, 1}, {3, 0xFFFF}, {4, 5}, {5, 5}, {6, 0xFFFF}};
    for (const auto& c : kCases) {
        indexInfo entry{};
        FrameInfo frame;
        ExtKXAVIFrameInfo ext;
        ClearExt(ext);
        // 0xFFFF shows whether GetEntry wrote the record.
        ext.nIFrameSeq = 0xFFFF;
        ASSERT_EQ(list.GetEntry(c.number, &entry, &frame, &ext), 0u);
        EXPECT_EQ(+ext.nIFrameSeq, c.expectedSeq) << c.number;
    }
}

TEST(IndexList, KeyFrameRecordFromACarrierOfSubType19LosesItsReference) {
    CIndexList list;
    // The key frame's record names carrier sub type 19.
    const ExtKXAVIFrameInfo carried = Ext(3, 19);
    ASSERT_EQ(Add(list, Frame(1, 19, 13), 0, &carried), 0u);
    ASSERT_EQ(Add(list, Frame(1, 1, 13)), 0u);
    indexInfo entry{};
    FrameInfo frame;
    ExtKXAVIFrameInfo ext;
    ClearExt(ext);
    ASSERT_EQ(list.GetEntry(0, &entry, &frame, &ext), 0u);
    EXPECT_EQ(+ext.nRefFrameSeq, 77u);  // its own record stays whole
    ASSERT_EQ(list.GetEntry(1, &entry, &frame, &ext), 0u);
    EXPECT_EQ(+ext.nIFrameSeq, 3u);
    // The following frame gets the key frame's sequence 3, but nRefFrameSeq 0 rather than 77.
    EXPECT_EQ(+ext.nRefFrameSeq, 0u);
}

TEST(FrameBufferList, KeepsCopiesUntilCleared) {
    CFrameBufferList list;
    const uint8_t bytes[] = {1, 2, 3};
    // Keep returns a copy of the bytes, not the caller's pointer, and holds it until Clear.
    uint8_t* copy = list.Keep(bytes, 3);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, bytes);
    EXPECT_EQ(copy[2], 3);
    // A null source gives null and adds nothing, so Size stays 1.
    EXPECT_EQ(list.Keep(nullptr, 3), nullptr);
    EXPECT_EQ(list.Size(), 1u);
    list.Clear();
    EXPECT_EQ(list.Size(), 0u);
}

}  // namespace
}  // namespace StreamParser
}  // namespace Quolex

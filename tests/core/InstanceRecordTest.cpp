// The instance save record: golden bytes (packed by gen_instance_record.py), the
// round trip, the reader's rules (layer bit, path clamps, variable count) and
// short or damaged records refused without a crash or a leak.
#include "InstanceTestSupport.h"
#include "MemoryTestBuffer.h"
#include "RefString.h"
#include "TestBytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

#include "InstanceRecordVectors.inc"

using namespace insttest;

// Helpers for tests that write an instance to a memory buffer and read it back. Records are passed
// round as hex text, so a mismatch prints readable bytes and a test can cut or patch them.
class InstanceRecords : public InstanceWorld {
protected:
    // The instance gen_instance_record.py describes.
    CInstance* Sample(bool withPath)
    {
        // Set before the instance is made, because the number of variable slots goes with the
        // instance: a reader made under a count of 2 has no slot 2.
        InstanceVariableCount = 2;
        CInstance* in = MakeLoose(0, 0, 100123, 7);
        in->instanceFlags = kInstanceVisible | kInstancePersistent | kInstanceOnLayer;
        in->spriteIndex = 3;
        in->imageIndex = 1.5f;
        in->imageSpeed = 0.25f;
        in->imageXScale = -2;
        in->imageYScale = 0.5f;
        in->imageAngle = 30;
        in->imageAlpha = 0.75f;
        in->imageBlend = 0x00FF8040;
        in->maskIndex = -1;
        in->depth = -10;
        in->x = 12.5f;
        in->y = -3.25f;
        in->xstart = 1;
        in->ystart = 2;
        in->xprevious = 3;
        in->yprevious = 4;
        in->direction = 45;
        in->speed = 2;
        in->friction = 0.125f;
        in->gravity = 0.5f;
        in->hspeed = 1.5f;
        in->vspeed = -1.5f;
        in->bbox = InstanceBBox{1, 2, 3, 4};
        in->alarm[0] = 5;
        in->alarm[11] = 60;
        if (withPath)
            *in->GetOrMakePathState() = PathTimelineState{2, 0.5f, 0.25f, 4, 1, 90, 1, 10, 20, -1, 0, 3, 1};
        in->layerId = 5;
        // One number and one text, in this order, end the record. ShortOrDamagedRecordsAreRefused
        // counts back over these two values to find the variable count, so changing them means
        // changing its offsets as well.
        SetReal(in->GetOrAllocSlot(0), 2.5);
        MakeStringValue(in->GetOrAllocSlot(1), "hi");
        return in;
    }

    static std::string Write(CInstance* in)
    {
        MemoryTestBuffer buffer;
        EXPECT_TRUE(in->WriteToBuffer(&buffer));
        return HexOf(buffer.bytes.data(), buffer.bytes.size());
    }

    // A fresh instance as the room loader makes it, filled from the bytes.
    CInstance* Read(const std::string& hex, bool* ok, bool join = true)
    {
        MemoryTestBuffer buffer(BytesFromHex(hex));
        // Made with zero id and object index, so the values a test finds afterwards came from the
        // record.
        CInstance* in = MakeLoose(0, 0, 0, 0);
        *ok = in->ReadFromBuffer(&buffer, join);
        return in;
    }
};

// Compares whole records with stored bytes, so a reordered, widened or missing field fails even if
// reader and writer were changed together. A round trip alone would not notice that.
TEST_F(InstanceRecords, TheRecordHasItsFieldsInOrder)
{
    EXPECT_EQ(Write(Sample(true)), kSampleRecordHex);
    EXPECT_EQ(Write(Sample(false)), kSampleRecordWithoutPathHex) << "no path fields without a path record";
}

// Reads into a fresh instance, compares the fields and then writes the copy again. The second
// write is the wider check, since it also covers fields not compared one by one. No object type is
// added here, so the visible flag is taken from the record.
TEST_F(InstanceRecords, ARecordReadsBackIntoAFreshInstance)
{
    CInstance* from = Sample(true);
    bool ok = false;
    CInstance* to = Read(kSampleRecordHex, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(to->id, from->id);
    EXPECT_EQ(to->instanceFlags, kInstanceVisible | kInstancePersistent | kInstanceInlineVariables)
        << "the layer bit and where the variables live stay the reader's";
    EXPECT_EQ(to->objectIndex, 7);
    EXPECT_EQ(to->lastFrameCount, -1.0f);
    // The two lists must stay in the same order, because entries are compared by position and a
    // failure names just the index.
    const float* fromFloats[] = {&from->imageIndex, &from->imageSpeed, &from->imageXScale, &from->imageYScale,
                                 &from->imageAngle, &from->imageAlpha, &from->depth, &from->x, &from->y,
                                 &from->xstart, &from->ystart, &from->xprevious, &from->yprevious,
                                 &from->direction, &from->speed, &from->friction, &from->gravityDirection,
                                 &from->gravity, &from->hspeed, &from->vspeed};
    const float* toFloats[] = {&to->imageIndex, &to->imageSpeed, &to->imageXScale, &to->imageYScale,
                               &to->imageAngle, &to->imageAlpha, &to->depth, &to->x, &to->y,
                               &to->xstart, &to->ystart, &to->xprevious, &to->yprevious,
                               &to->direction, &to->speed, &to->friction, &to->gravityDirection,
                               &to->gravity, &to->hspeed, &to->vspeed};
    for (size_t i = 0; i < std::size(fromFloats); ++i)
        EXPECT_EQ(*toFloats[i], *fromFloats[i]) << "float field " << i;
    EXPECT_EQ(to->spriteIndex, 3);
    EXPECT_EQ(to->maskIndex, -1);
    EXPECT_EQ(to->imageBlend, 0x00FF8040u);
    EXPECT_EQ(to->bbox.left, 1);
    EXPECT_EQ(to->bbox.top, 2);
    EXPECT_EQ(to->bbox.right, 3);
    EXPECT_EQ(to->bbox.bottom, 4);
    for (int32_t i = 0; i < kInstanceAlarmCount; ++i)
        EXPECT_EQ(to->alarm[i], from->alarm[i]) << "alarm " << i;
    ASSERT_NE(to->pathState, nullptr);
    EXPECT_EQ(to->pathState->pathIndex, 2);
    EXPECT_EQ(to->pathState->pathOriginY, 20.0f);
    EXPECT_EQ(to->pathState->timelineIndex, -1);
    EXPECT_EQ(to->pathState->timelinePosition, 3.0f);
    EXPECT_EQ(to->layerId, 5);
    EXPECT_EQ(to->GetOrAllocSlot(0)->real, 2.5);
    EXPECT_STREQ(ValueStringText(to->GetOrAllocSlot(1)), "hi");
    // The reader ignored the layer bit in the record, but the writer includes it. It has to be set
    // by hand here or the flags word would differ.
    to->instanceFlags |= kInstanceOnLayer;
    EXPECT_EQ(Write(to), Write(from)) << "what was read writes the same bytes again";

    to = Read(kSampleRecordWithoutPathHex, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(to->pathState, nullptr);
}

// Whether an instance holds a skeleton is the instance's own, like its layer bit: a
// record says nothing of it and reading one leaves the reader's as it was.
TEST_F(InstanceRecords, TheSkeletonBitStaysOutOfTheRecord)
{
    // Stored under 3, the sprite index used by Sample, so asking the sample for its skeleton finds
    // a sprite of the skeleton kind.
    CollisionSprite skeletonSprite = BoxSprite(0, 0, 3, 3);
    skeletonSprite.kind = kSpriteKindSkeleton;
    Sprites()[3] = skeletonSprite;
    static int made = 0;
    InstanceServices.makeSkeleton = [](CInstance*, const CollisionSprite&) {
        return reinterpret_cast<CSkeletonInstance*>(&made);
    };
    InstanceServices.freeSkeleton = [](CSkeletonInstance*) {};

    CInstance* holder = Sample(true);
    ASSERT_NE(holder->GetSkeletonInstance(), nullptr);
    EXPECT_TRUE(holder->instanceFlags & kInstanceHasSkeleton);
    EXPECT_EQ(Write(holder), kSampleRecordHex);

    bool ok = false;
    CInstance* plain = Read(kSampleRecordHex, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(plain->skeleton, nullptr);
    EXPECT_FALSE(plain->instanceFlags & kInstanceHasSkeleton);

    std::string marked = kSampleRecordHex;
    uint32_t flags = 0;
    // Flags are the record's second word: bytes 4 to 7, hence hex digits 8 to 15. They are
    // decoded, given the skeleton bit and put back in the same place, leaving the rest of the
    // record as it was.
    const std::vector<uint8_t> flagBytes = BytesFromHex(marked.substr(8, 8));
    std::memcpy(&flags, flagBytes.data(), 4);
    flags |= kInstanceHasSkeleton;
    marked.replace(8, 8, HexOf(reinterpret_cast<const uint8_t*>(&flags), 4));
    CInstance* stillPlain = Read(marked, &ok);
    ASSERT_TRUE(ok);
    EXPECT_FALSE(stillPlain->instanceFlags & kInstanceHasSkeleton) << "a bit in the file says nothing";

    MemoryTestBuffer buffer(BytesFromHex(kSampleRecordHex));
    CInstance* reader = MakeLoose(0, 0, 0, 0);
    // The sprite has to be set before the skeleton is requested, since the kind of sprite decides
    // whether there is one. The record names sprite 3 too, and reading it must leave both the
    // pointer and the bit in place.
    reader->spriteIndex = 3;
    ASSERT_NE(reader->GetSkeletonInstance(), nullptr);
    ASSERT_TRUE(reader->ReadFromBuffer(&buffer, true));
    EXPECT_NE(reader->skeleton, nullptr);
    EXPECT_TRUE(reader->instanceFlags & kInstanceHasSkeleton);
}

// The new instance's box is out of date and nothing here computes it, so correct edges can come
// only from the write itself. Position 10.5 rounds to 10 and the 16-pixel sprite ends at 25. The
// buffer is rewound because writing and reading share one position.
TEST_F(InstanceRecords, AnOutOfDateBoxIsRecomputedBeforeWriting)
{
    CInstance* in = WithSprite(BoxSprite(0, 0, 15, 15), 10.5f, 4);
    ASSERT_TRUE(in->instanceFlags & kInstanceBBoxDirty);
    MemoryTestBuffer buffer;
    ASSERT_TRUE(in->WriteToBuffer(&buffer));
    buffer.position = 0;
    CInstance* back = MakeLoose(0, 0);
    ASSERT_TRUE(back->ReadFromBuffer(&buffer, false));
    EXPECT_EQ(back->bbox.left, 10);
    EXPECT_EQ(back->bbox.right, 25);
    EXPECT_EQ(back->bbox.top, 4);
    EXPECT_EQ(back->bbox.bottom, 19);
}

// The bit is cleared in the record and set in the reader, the reverse of the round trip test, so
// the reader's own value must win both ways. Path positions are brought into 0 to 1 on reading:
// 1.5 becomes 1 and -0.2 becomes 0.
TEST_F(InstanceRecords, ReadingKeepsTheLayerBitAndClampsPathPositions)
{
    CInstance* from = Sample(true);
    from->instanceFlags &= ~kInstanceOnLayer;
    from->pathState->pathPosition = 1.5f;
    from->pathState->pathPositionPrevious = -0.2f;
    std::string hex = Write(from);

    MemoryTestBuffer buffer(BytesFromHex(hex));
    CInstance* onLayer = MakeLoose(0, 0);
    onLayer->instanceFlags |= kInstanceOnLayer;
    ASSERT_TRUE(onLayer->ReadFromBuffer(&buffer, true));
    EXPECT_TRUE(onLayer->instanceFlags & kInstanceOnLayer);
    EXPECT_EQ(onLayer->pathState->pathPosition, 1.0f);
    EXPECT_EQ(onLayer->pathState->pathPositionPrevious, 0.0f);
}

// The type is solid and not visible while the record says visible, so the result shows which
// source each flag follows. The sample itself is in no list, so the count of 1 is the first
// instance read. The deactivated one still gets its type pointer but must not raise that count.
TEST_F(InstanceRecords, TheObjectTypeDecidesFlagsAndDeactivatedInstancesJoinNoList)
{
    CObjectType* type = AddType(7, -1, kObjectTypeSolid);
    CInstance* from = Sample(false);
    bool ok = false;
    CInstance* active = Read(Write(from), &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(active->objectType, type);
    EXPECT_EQ(type->ownInstances.Count(), 1);
    EXPECT_EQ(active->instanceFlags & (kInstanceSolid | kInstanceVisible | kInstancePersistent),
              kInstanceSolid | kInstancePersistent)
        << "solid and visible from the type, persistent from the record";
    EXPECT_EQ(active->spriteIndex, 3) << "the record's sprite replaces the type's";

    from->instanceFlags |= kInstanceDeactivated;
    CInstance* inactive = Read(Write(from), &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(inactive->objectType, type);
    EXPECT_EQ(type->ownInstances.Count(), 1);
}

TEST_F(InstanceRecords, AVariableCountMismatchWarnsAndReadsEveryValueKeepingOnlyTheSlots)
{
    InstanceVariableCount = 3;
    CInstance* from = MakeLoose(0, 0, 100001);
    for (int32_t i = 0; i < 3; ++i)
        SetReal(from->GetOrAllocSlot(i), 10 + i);
    std::string hex = Write(from);

    // Lowered after the record with three values is written and before the reader is made, which
    // gives the reader two slots. Of 10, 11 and 12 it keeps the first two.
    InstanceVariableCount = 2;
    testing::internal::CaptureStdout();
    bool ok = false;
    CInstance* to = Read(hex, &ok);
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ok);
    EXPECT_NE(out.find("WARNING! game_load variable mismatch - unpredictable results!"), std::string::npos);
    EXPECT_EQ(to->GetOrAllocSlot(1)->real, 11.0);
    // The value past the instance's own slots is read, to stay in step, and dropped.
    EXPECT_EQ(to->FindSlot(2), nullptr) << "nothing is stored outside the slots";
}

// With no variables even the count word is left out. Writing a count of zero would make the record
// 46 words, 184 bytes instead of 180, and put the reader out of step.
TEST_F(InstanceRecords, AnInstanceWithoutVariablesWritesNoCount)
{
    InstanceVariableCount = 0;
    CInstance* in = MakeLoose(0, 0, 100001);
    MemoryTestBuffer buffer;
    ASSERT_TRUE(in->WriteToBuffer(&buffer));
    // 3 words, 27 fields, persistent, 12 alarms, path flag, layer: 45 words.
    EXPECT_EQ(buffer.bytes.size(), 45u * 4);
}

// Damaged input must end in false, not in a read past the data or a huge allocation. The longest
// cut drops the 3 bytes of "hi" and its zero. The counts tried next are negative, far more than
// the bytes left could hold, and the largest 32-bit value.
TEST_F(InstanceRecords, ShortOrDamagedRecordsAreRefused)
{
    InstanceVariableCount = 2;
    std::vector<uint8_t> whole = BytesFromHex(kSampleRecordHex);
    // Every cut up to the last text's first byte; within a text the buffer's own
    // string read gives what is there.
    for (size_t length = 0; length <= whole.size() - 3; ++length) {
        MemoryTestBuffer buffer(std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(length)));
        CInstance* in = MakeLoose(0, 0, 0, 0);
        EXPECT_FALSE(in->ReadFromBuffer(&buffer, true)) << "cut at " << length;
    }

    // The variable count comes before the number (4 + 8 bytes) and the string (4 + 3).
    const size_t countAt = whole.size() - (4 + 12 + 4 + 3);
    for (int32_t count : {-1, 1000000, 0x7FFFFFFF}) {
        std::vector<uint8_t> damaged = whole;
        std::memcpy(damaged.data() + countAt, &count, 4);
        MemoryTestBuffer buffer(damaged);
        CInstance* in = MakeLoose(0, 0, 0, 0);
        EXPECT_FALSE(in->ReadFromBuffer(&buffer, true)) << "count " << count;
    }
}

TEST_F(InstanceRecords, AFailedWriteIsReported)
{
    CInstance* in = Sample(true);
    MemoryTestBuffer buffer;
    // The buffer refuses data after 40 bytes, well short of the smallest record of 180, so the
    // write fails part way and must say so.
    buffer.limit = 40;
    EXPECT_FALSE(in->WriteToBuffer(&buffer));
}

} // namespace

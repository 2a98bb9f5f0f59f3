// The GPU state cache as one table: the dirty rule, the flushes, the stack and its
// messages, and the GR_* setters over it.
#include "GPUStateCache.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using ::testing::HasSubstr;

// What the sink received, in order of arrival: the id first, the raw 32-bit value second. SetUp
// empties both lists, so a test sees what its own flushes send.
std::vector<std::pair<int32_t, uint32_t>> g_sentRender;
std::vector<std::pair<int32_t, uint32_t>> g_sentSampler;

void RecordRender(int32_t id, uint32_t value)
{
    g_sentRender.emplace_back(id, value);
}

// Stage and kind are folded into one id so that samplers can be checked like render states. With
// ten kinds, stage 7 kind 7 is recorded as 77 and stage 5 kind 2 as 52.
void RecordSampler(int32_t stage, int32_t kind, uint32_t value)
{
    g_sentSampler.emplace_back(stage * kSamplerKinds + kind, value);
}

class StateCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GPUStateSink sink;
        sink.setRenderState = &RecordRender;
        sink.setSamplerState = &RecordSampler;
        // The recorders go in first, then the defaults are flushed through them and the lists
        // emptied. Clearing before the flush would leave the defaults in the lists, and each test
        // would count them as its own.
        GPUStateCache_SetSink(sink);
        GPUStateCache::SetDefaults();
        GPUStateCache::Flush();
        g_sentRender.clear();
        g_sentSampler.clear();
    }
    // The sink outlives the fixture object, so an empty one replaces the recorders when a test
    // ends.
    void TearDown() override { GPUStateCache_SetSink(GPUStateSink{}); }
};

TEST_F(StateCacheTest, DefaultsAreSentOnceAndThenNothingIsDirty)
{
    // SetUp has already flushed these very values, so this shows that SetDefaults marks states
    // dirty without comparing them with what was sent.
    GPUStateCache::SetDefaults();
    EXPECT_TRUE(GPUStateCache::AnyDirty());
    GPUStateCache::Flush();
    EXPECT_EQ(g_sentRender.size(), 36u);
    // Eight stages of ten kinds make 80, so entry 6 is stage 0 kind 6 and entry 79 is stage 7 kind
    // 9.
    EXPECT_EQ(g_sentSampler.size(), 80u);
    EXPECT_FALSE(GPUStateCache::AnyDirty());
    // In id order, with the table's defaults.
    EXPECT_EQ(g_sentRender[6], std::make_pair(6, 5u));
    EXPECT_EQ(g_sentRender[18], std::make_pair(18, FloatBits(1.0f)));
    EXPECT_EQ(g_sentRender[31], std::make_pair(31, 0xFFFFFFFFu));
    EXPECT_EQ(g_sentSampler[6], std::make_pair(6, FloatBits(16.0f)));
    EXPECT_EQ(g_sentSampler[79], std::make_pair(79, 2u));
}

TEST_F(StateCacheTest, SetAndResetBetweenFlushesLeavesNothingDirty)
{
    GPUStateCache::SetRenderState(RS_BlendEnable, 0);
    EXPECT_TRUE(GPUStateCache::AnyDirty());
    // Dirty is judged against the last flushed value, not the last one set: 1 was flushed, so 0
    // marks the state and going back to 1 unmarks it.
    GPUStateCache::SetRenderState(RS_BlendEnable, 1);
    EXPECT_FALSE(GPUStateCache::AnyDirty());
    GPUStateCache::SetSamplerState(3, SK_MaxAniso, 4);
    GPUStateCache::SetSamplerState(3, SK_MaxAniso, 16);
    EXPECT_FALSE(GPUStateCache::AnyDirty());
    GPUStateCache::Flush();
    EXPECT_TRUE(g_sentRender.empty());
    EXPECT_TRUE(g_sentSampler.empty());
}

TEST_F(StateCacheTest, OnlyChangedStatesAreSent)
{
    GPUStateCache::SetRenderState(RS_ZFunc, 8);
    GPUStateCache::SetSamplerState(7, SK_MipBias, FloatBits(0.5f));
    GPUStateCache::Flush();
    ASSERT_EQ(g_sentRender.size(), 1u);
    EXPECT_EQ(g_sentRender[0], std::make_pair(9, 8u));
    ASSERT_EQ(g_sentSampler.size(), 1u);
    EXPECT_EQ(g_sentSampler[0], std::make_pair(77, FloatBits(0.5f)));
}

TEST_F(StateCacheTest, FlushAllResendsEveryRenderStateAndStageZeroOnly)
{
    GPUStateCache::SetSamplerState(5, SK_AddressU, 1);
    GPUStateCache::FlushAll();
    EXPECT_EQ(g_sentRender.size(), 36u);
    // Stage 0's ten, and stage 5's changed value whose own bit stayed set.
    ASSERT_EQ(g_sentSampler.size(), 11u);
    for (int kind = 0; kind < 10; ++kind)
        EXPECT_EQ(g_sentSampler[kind].first, kind);
    EXPECT_EQ(g_sentSampler[10], std::make_pair(52, 1u));
}

TEST_F(StateCacheTest, StackHolds32AndRestoresInReverse)
{
    ::testing::internal::CaptureStdout();
    // The 33rd round sets 32, but its push finds the stack full, prints the message and leaves the
    // depth at 32. The value 32 is not saved, and the first pop below brings back 31.
    for (int i = 0; i < 33; ++i) {
        GPUStateCache::SetRenderState(RS_AlphaTestRef, static_cast<uint32_t>(i));
        GPUStateCache::Push();
    }
    const std::string full = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(full, "GPU state stack has run out of space\n");
    EXPECT_EQ(GPUStateCache::Depth(), 32);
    for (int i = 31; i >= 0; --i) {
        GPUStateCache::Pop();
        EXPECT_EQ(GPUStateCache::GetRenderState(RS_AlphaTestRef), static_cast<uint32_t>(i));
    }
    EXPECT_EQ(GPUStateCache::Depth(), 0);
}

TEST_F(StateCacheTest, PopOnAnEmptyStackChangesNothing)
{
    GPUStateCache::SetRenderState(RS_ColourWriteEnable, 7);
    ::testing::internal::CaptureStdout();
    GPUStateCache::Pop();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Attempting to drop below bottom of GPU state stack\n");
    EXPECT_EQ(GPUStateCache::GetRenderState(RS_ColourWriteEnable), 7u);
    EXPECT_EQ(GPUStateCache::GetRenderState(RS_BlendEnable), 1u);
}

TEST_F(StateCacheTest, GettersAnswerZeroOutOfRange)
{
    // 36, stage 8 and kind 10 are each the first index past the end.
    EXPECT_EQ(GPUStateCache::GetRenderState(36), 0u);
    EXPECT_EQ(GPUStateCache::GetSamplerState(8, 0), 0u);
    EXPECT_EQ(GPUStateCache::GetSamplerState(0, 10), 0u);
    EXPECT_EQ(GPUStateCache::GetFlushedSamplerState(0, 6), FloatBits(16.0f));
}

TEST_F(StateCacheTest, SettersWriteTheirStates)
{
    struct Mode {
        int32_t mode;
        uint32_t source, destination;
    };
    // Mode 7 lies outside 0 to 3 and gets the factors of mode 0.
    for (const Mode& m : {Mode{0, 5, 6}, Mode{1, 5, 2}, Mode{2, 5, 4}, Mode{3, 1, 4}, Mode{7, 5, 6}}) {
        GR_SetBlendMode(m.mode);
        EXPECT_EQ(GPUStateCache::GetRenderState(RS_SrcBlend), m.source) << m.mode;
        EXPECT_EQ(GPUStateCache::GetRenderState(RS_DestBlend), m.destination) << m.mode;
        EXPECT_EQ(GPUStateCache::GetRenderState(RS_SrcBlendAlpha), m.source) << m.mode;
        EXPECT_EQ(GPUStateCache::GetRenderState(RS_DestBlendAlpha), m.destination) << m.mode;
    }
    // Red is bit 0 and blue bit 2, so the two together make 1 + 4 = 5.
    GR_SetColourWriteEnable(true, false, true, false);
    EXPECT_EQ(GPUStateCache::GetRenderState(RS_ColourWriteEnable), 5u);
    GR_SetCulling(true);
    EXPECT_EQ(GPUStateCache::GetRenderState(RS_CullMode), 2u);
    GR_SetTextureRepeatStage(2, true);
    EXPECT_EQ(GPUStateCache::GetSamplerState(2, SK_AddressU), 0u);
    GR_SetTextureRepeat(false);
    EXPECT_EQ(GPUStateCache::GetSamplerState(2, SK_AddressV), 1u);
    GR_SetTextureInterpolation(false);
    EXPECT_EQ(GPUStateCache::GetSamplerState(6, SK_MinFilter), 0u);
    EXPECT_FALSE(GR_GetTextureInterpolation());
}

TEST_F(StateCacheTest, FogDisabledLeavesColourAndDistances)
{
    GR_SetFog(true, 0x0000FF, 10, 100);
    EXPECT_EQ(GPUStateCache::GetRenderState(RS_FogEnable), 1u);
    EXPECT_EQ(GPUStateCache::GetRenderState(RS_FogMode), 3u);
    // The colour is stored with its alpha byte forced to 255, and the distances as float bits,
    // which is why they are read through BitsFloat.
    EXPECT_EQ(GPUStateCache::GetRenderState(RS_FogColour), 0xFF0000FFu);
    EXPECT_EQ(BitsFloat(GPUStateCache::GetRenderState(RS_FogStart)), 10.0f);
    EXPECT_EQ(BitsFloat(GPUStateCache::GetRenderState(RS_FogEnd)), 100.0f);
    // The new colour and distances differ from the old ones on purpose: switching fog off must
    // ignore them.
    GR_SetFog(false, 0x00FF00, 1, 2);
    EXPECT_EQ(GPUStateCache::GetRenderState(RS_FogEnable), 0u);
    EXPECT_EQ(GPUStateCache::GetRenderState(RS_FogColour), 0xFF0000FFu);
    EXPECT_EQ(BitsFloat(GPUStateCache::GetRenderState(RS_FogEnd)), 100.0f);
}

} // namespace

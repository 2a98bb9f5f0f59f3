// The gpu_* built-ins through the built-in table, as a second-format game calls
// them: state values, arrays, the messages of wrong counts, and the state map.
#include "BuiltinCall.h"
#include "CDS_Map.h"
#include "CodeFunction.h"
#include "DsSlots.h"
#include "GPUBuiltins.h"
#include "GPUStateCache.h"
#include "MemoryManager.h"
#include "RefArray.h"
#include "RefString.h"
#include "RunnerHooks.h"
#include "RuntimeError.h"
#include "ScratchText.h"
#include "ScriptValue.h"
#include "ValueConvert.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The fixture gives each test a freshly registered table and default state. Call runs a built-in
// by name and keeps its result in m_result; Numbers and LastReport then turn that result and the
// error text into values a test can compare.
class GPUBuiltinsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_headless = RunnerHeadless;
        RunnerHeadless = true;
        Format2Game = true;
        // The table is emptied before registering, because what gets registered depends on
        // Format2Game at that moment; entries left by an earlier test would hide the difference.
        Code_Function_Free();
        RegisterGPUBuiltins();
        GPUStateCache_SetSink(GPUStateSink{});
        GPUStateCache::SetDefaults();
    }
    void TearDown() override
    {
        if (IsReleasingKind(m_result.kind))
            FreeValuePayload(&m_result);
        // The table and both flags are process-wide, so they are put back for whichever test runs
        // next.
        Code_Function_Free();
        Format2Game = false;
        RunnerHeadless = m_headless;
    }

    // Calls name with numbers (or with the one array value given) and keeps the result.
    const ScriptValue& Call(const char* name, std::vector<double> numbers, const ScriptValue* array = nullptr)
    {
        int32_t id = -1;
        // EXPECT is used because ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
        // The vector has its full size before any address is taken. Growing it inside the loop
        // would move the elements and leave the pointers dangling.
        std::vector<ScriptValue> values(numbers.size());
        std::vector<ScriptValue*> pointers;
        for (size_t i = 0; i < numbers.size(); ++i) {
            SetReal(&values[i], numbers[i]);
            pointers.push_back(&values[i]);
        }
        ScriptValue arrayArg{};
        if (array) {
            // This copies the value but not the RefArray behind it: both point to the same array,
            // which the caller's ArrayValue still owns. That is why arrayArg is not freed here.
            arrayArg = *array;
            pointers.push_back(&arrayArg);
        }
        // The previous result is released before it is overwritten, so the reference returned by
        // one Call is valid only until the next one.
        if (IsReleasingKind(m_result.kind))
            FreeValuePayload(&m_result);
        SetUndefined(&m_result);
        // An old message is wiped first, so LastReport after this call shows what this call
        // reported, or nothing.
        ClearReport();
        CallBuiltinByIndex(nullptr, nullptr, &m_result, static_cast<int32_t>(pointers.size()), id, pointers.data());
        ScratchText_Reset();
        return m_result;
    }

    static std::vector<double> Numbers(const ScriptValue& value)
    {
        std::vector<double> out;
        // A result that is no array gives an empty list, so a comparison with expected numbers
        // fails instead of reading a wrong payload.
        if (ValueKindOf(&value) != VALUE_ARRAY)
            return out;
        const ArrayRow& row = value.arr->rows[0];
        for (int32_t i = 0; i < row.length; ++i)
            out.push_back(ValueToReal(&row.elements[i]));
        return out;
    }

    static std::string LastReport()
    {
        return ErrorState.lastError && ErrorState.lastError->text ? ErrorState.lastError->text : "";
    }
    static void ClearReport()
    {
        // The text is cut to length zero in place; the buffer stays with ErrorState.
        if (ErrorState.lastError && ErrorState.lastError->text)
            ErrorState.lastError->text[0] = 0;
    }

    // An array value of numbers, made and owned by the test.
    struct ArrayValue {
        explicit ArrayValue(std::vector<double> numbers)
        {
            value.kind = VALUE_ARRAY;
            RefArray* array = value.arr = CreateRefArray(&value);
            array->rows = static_cast<ArrayRow*>(MEM_ALLOC_CLEAR(sizeof(ArrayRow)));
            array->rowCount = 1;
            const auto count = static_cast<int32_t>(numbers.size());
            array->rows[0].elements = GrowValueBlock(nullptr, 0, count);
            array->rows[0].length = count;
            for (int32_t i = 0; i < count; ++i)
                SetReal(&array->rows[0].elements[i], numbers[static_cast<size_t>(i)]);
        }
        // The destructor releases the array, so the value must outlive the Call it is passed to;
        // the tests hand it over by address.
        ~ArrayValue() { FreeValuePayload(&value); }
        ScriptValue value{};
    };

    ScriptValue m_result{};
    bool m_headless = false;
};

TEST_F(GPUBuiltinsTest, FogComesBackWithItsAlphaByte)
{
    EXPECT_EQ(ValueToReal(&Call("gpu_set_fog", {1, 0x0000FF, 10, 100})), -1.0);
    // The colour 0x0000FF reads back as 4278190335, which is 0xFF0000FF: the top byte is filled
    // in. The other three values return unchanged.
    EXPECT_EQ(Numbers(Call("gpu_get_fog", {})), (std::vector<double>{1, 4278190335.0, 10, 100}));
    ArrayValue five({1, 2, 3, 4, 5});
    Call("gpu_set_fog", {}, &five.value);
    EXPECT_NE(LastReport().find("gpu_set_fog() - invalid array (must be 4 values)"), std::string::npos) << LastReport();
}

TEST_F(GPUBuiltinsTest, ColourWriteMaskCountsNonZeroArguments)
{
    // Any non-zero argument sets its bit, negative ones too: the first and third give 1 + 4 = 5.
    // The mask is set through one spelling and read through the other, so both must reach the same
    // state.
    Call("gpu_set_colorwriteenable", {-1, 0, 2, 0});
    EXPECT_EQ(GPUStateCache::GetRenderState(RS_ColourWriteEnable), 5u);
    EXPECT_EQ(Numbers(Call("gpu_get_colourwriteenable", {})), (std::vector<double>{1, 0, 1, 0}));
    Call("gpu_set_colourwriteenable", {1, 1});
    EXPECT_NE(LastReport().find("gpu_set_colourwriteenable() - should be passed four parameters"), std::string::npos) << LastReport();
    // The rejected call with two arguments must leave the earlier mask in place.
    EXPECT_EQ(GPUStateCache::GetRenderState(RS_ColourWriteEnable), 5u);
}

TEST_F(GPUBuiltinsTest, BlendModesAndTheirReading)
{
    for (int mode = 0; mode <= 3; ++mode) {
        Call("gpu_set_blendmode", {static_cast<double>(mode)});
        EXPECT_EQ(ValueToReal(&Call("gpu_get_blendmode", {})), mode);
    }
    // Factors set directly match none of the four numbered modes, so the mode reads -1.
    Call("gpu_set_blendmode_ext_sepalpha", {5, 6, 1, 2});
    EXPECT_EQ(ValueToReal(&Call("gpu_get_blendmode", {})), -1.0);
    EXPECT_EQ(GPUStateCache::GetRenderState(RS_SepAlphaEnable), 1u);
    // The third element is ignored, and the colour pair 2, 3 is repeated for alpha. This form also
    // turns separate alpha off again.
    ArrayValue three({2, 3, 9});
    Call("gpu_set_blendmode_ext", {}, &three.value);
    EXPECT_EQ(Numbers(Call("gpu_get_blendmode_ext_sepalpha", {})), (std::vector<double>{2, 3, 2, 3}));
    EXPECT_EQ(GPUStateCache::GetRenderState(RS_SepAlphaEnable), 0u);
    Call("gpu_set_blendmode", {});
    EXPECT_NE(LastReport().find("gpu_set_blendmode() - should be passed a single parameter"), std::string::npos) << LastReport();
}

TEST_F(GPUBuiltinsTest, SamplerMembersAndTheirStages)
{
    Call("gpu_set_tex_mip_bias_ext", {3, 0.25});
    // Sampler values are stored as 32-bit words, so a bias has to be turned back from its bits.
    // 0.25 is exact in binary, which allows an exact comparison.
    EXPECT_EQ(BitsFloat(GPUStateCache::GetSamplerState(3, SK_MipBias)), 0.25f);
    EXPECT_EQ(ValueToReal(&Call("gpu_get_tex_mip_bias_ext", {3})), 0.25);
    Call("gpu_set_tex_mip_bias_ext", {8, 0.5}); // out of range: nothing, silently
    EXPECT_EQ(LastReport(), "");
    Call("gpu_set_tex_mip_bias_ext", {1});
    EXPECT_NE(LastReport().find("gpu_set_texmipbias_ext() - incorrect number of parameters, should be (stage,bias)"), std::string::npos) << LastReport();
    EXPECT_EQ(ValueToReal(&Call("gpu_get_tex_mip_bias_ext", {9})), -1.0);

    // After asking for 0, stage 5 reads 16, the same value as under the defaults.
    Call("gpu_set_tex_max_aniso", {0});
    EXPECT_EQ(GPUStateCache::GetSamplerState(5, SK_MaxAniso), 16u);
    Call("gpu_set_tex_max_aniso", {4});
    // The form without _ext writes all eight stages.
    for (int stage = 0; stage < 8; ++stage)
        EXPECT_EQ(GPUStateCache::GetSamplerState(stage, SK_MaxAniso), 4u);
    Call("gpu_set_texrepeat_ext", {2, 1});
    EXPECT_EQ(ValueToReal(&Call("gpu_get_tex_repeat_ext", {2})), 1.0);
    EXPECT_EQ(ValueToReal(&Call("gpu_get_texrepeat", {})), 1.0); // wrap by default
    Call("gpu_set_texfilter", {0});
    EXPECT_EQ(ValueToReal(&Call("gpu_get_tex_filter_ext", {7})), 0.0);
}

TEST_F(GPUBuiltinsTest, StateMapRestoresTheStateExactly)
{
    // The values include negative numbers and fractions, so a map that rounded or dropped signs
    // would show up in the comparison.
    Call("gpu_set_fog", {1, 0x123456, -5, 250.5});
    Call("gpu_set_blendmode_ext_sepalpha", {2, 9, 7, 3});
    Call("gpu_set_tex_mip_bias_ext", {6, -1.5});
    Call("gpu_set_zfunc", {7});
    const double handle = ValueToReal(&Call("gpu_get_state", {}));
    ASSERT_GE(handle, 0);
    CDS_Map* map = DsMaps.Get(static_cast<int32_t>(handle));
    ASSERT_NE(map, nullptr);
    // 80 is eight stages of ten sampler values each. Below, i / 10 is the stage and i % 10 the
    // value: i = 63 is value 3 of stage 6.
    EXPECT_EQ(map->Size(), 18 + 80);
    uint32_t render[kRenderStateCount], sampler[kSamplerValueCount];
    for (int32_t id = 0; id < kRenderStateCount; ++id)
        render[id] = GPUStateCache::GetRenderState(id);
    for (int32_t i = 0; i < kSamplerValueCount; ++i)
        sampler[i] = GPUStateCache::GetSamplerState(i / 10, i % 10);

    // Going back to the defaults first means that matching values can only have come from the map.
    GPUStateCache::SetDefaults();
    Call("gpu_set_state", {handle});
    for (int32_t id = 0; id < kRenderStateCount; ++id)
        EXPECT_EQ(GPUStateCache::GetRenderState(id), render[id]) << id;
    for (int32_t i = 0; i < kSamplerValueCount; ++i)
        EXPECT_EQ(GPUStateCache::GetSamplerState(i / 10, i % 10), sampler[i]) << i;

    // "maxaniso9" is skipped; "magfilter" with no number is stage 0.
    map->Clear();
    map->AddTextKey("maxaniso9", 3, nullptr);
    map->AddTextKey("magfilter", 0, nullptr);
    // An unknown key must not stop the keys beside it from being applied.
    map->AddTextKey("nosuchkey", 1, nullptr);
    Call("gpu_set_state", {handle});
    EXPECT_EQ(GPUStateCache::GetSamplerState(0, SK_MagFilter), 0u);
    EXPECT_EQ(GPUStateCache::GetSamplerState(1, SK_MagFilter), 1u);
    for (int stage = 0; stage < 8; ++stage)
        EXPECT_EQ(GPUStateCache::GetSamplerState(stage, SK_MaxAniso), 16u);
    // Take hands the map over for deletion and empties its slot, so the same handle serves as the
    // invalid index in the next call.
    delete DsMaps.Take(static_cast<int32_t>(handle));

    Call("gpu_set_state", {handle});
    EXPECT_NE(LastReport().find("gpu_set_state() - ds_map index is invalid"), std::string::npos) << LastReport();
    Call("gpu_set_state", {});
    EXPECT_NE(LastReport().find("gpu_set_state() - wrong number of arguments - should take ds_map"), std::string::npos) << LastReport();
}

TEST_F(GPUBuiltinsTest, FirstFormatGamesGetOnlyTheAlphaBlendSwitch)
{
    // SetUp registered the second-format names, so the table is rebuilt with the flag turned off.
    Code_Function_Free();
    Format2Game = false;
    RegisterGPUBuiltins();
    int32_t id = -1;
    EXPECT_FALSE(Code_Function_Find("gpu_set_fog", &id));
    Call("draw_enable_alphablend", {0});
    EXPECT_EQ(GPUStateCache::GetRenderState(RS_BlendEnable), 0u);
    // The second name drives the same state. Switching off through one and on through the other
    // shows that each really writes it.
    Call("Qozo_EnableAlphaBlend", {1});
    EXPECT_EQ(GPUStateCache::GetRenderState(RS_BlendEnable), 1u);
}

} // namespace

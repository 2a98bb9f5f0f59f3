// Vertex formats through the vertex-format group's built-ins: offsets, masks, semantic
// indices, the element limit, the messages, and ids that are never reused.
#include "BuiltinCall.h"
#include "CodeFunction.h"
#include "RunnerHooks.h"
#include "RuntimeError.h"
#include "ScratchText.h"
#include "ScriptValue.h"
#include "ValueConvert.h"
#include "VertexFormat.h"
#include "VertexFormatBuiltins.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs the vertex-format built-ins by name and checks both the VertexFormat they build and the
// message they leave. Call turns plain numbers into script values and hands back the numeric
// result; the id from vertex_format_end then goes to VertexFormat_Find so the elements can be
// examined. Formats, ids and the function table are global, so SetUp clears them and restarts the
// ids, which lets the tests expect exact id values. Elements are added between begin and end, with
// one format open at a time.
class VertexFormatTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_headless = RunnerHeadless;
        RunnerHeadless = true;
        Code_Function_Free();
        RegisterVertexFormatBuiltins();
        VertexFormatBuiltins_Reset();
        VertexFormat_Shutdown();
        // Without this the first id would depend on the tests run before, and the checks for
        // 16777216 would fail.
        VertexFormat_ResetIdsForTest();
    }
    void TearDown() override
    {
        VertexFormatBuiltins_Reset();
        VertexFormat_Shutdown();
        Code_Function_Free();
        RunnerHeadless = m_headless;
    }

    double Call(const char* name, std::vector<double> numbers = {})
    {
        int32_t id = -1;
        EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
        // Sized in full before any address is taken: growing it later would leave the entries of
        // pointers dangling.
        std::vector<ScriptValue> values(numbers.size());
        std::vector<ScriptValue*> pointers;
        for (size_t i = 0; i < numbers.size(); ++i) {
            SetReal(&values[i], numbers[i]);
            pointers.push_back(&values[i]);
        }
        ScriptValue result{};
        // A marker no test expects, so a built-in that sets no result cannot pass for one that
        // returned -1.
        SetReal(&result, -99.0);
        // Empties the previous message, so LastReport shows only what this call reported.
        if (ErrorState.lastError && ErrorState.lastError->text)
            ErrorState.lastError->text[0] = 0;
        CallBuiltinByIndex(nullptr, nullptr, &result, static_cast<int32_t>(pointers.size()), id, pointers.data());
        ScratchText_Reset();
        return ValueKindOf(&result) == VALUE_NUMBER ? ValueToReal(&result) : -99.0;
    }

    static std::string LastReport()
    {
        return ErrorState.lastError && ErrorState.lastError->text ? ErrorState.lastError->text : "";
    }

    bool m_headless = false;
};

TEST_F(VertexFormatTest, ElementsPackInOrderWithTheirMasks)
{
    EXPECT_EQ(Call("vertex_format_begin"), -1.0);
    Call("vertex_format_add_position");
    Call("vertex_format_add_colour");
    Call("vertex_format_add_texcoord");
    const double id = Call("vertex_format_end");
    EXPECT_EQ(id, 16777216.0);
    const VertexFormat* f = VertexFormat_Find(static_cast<uint32_t>(id));
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->elements.size(), 3u);
    EXPECT_EQ(f->elements[0].offset, 0u);
    // The position takes two floats (8 bytes), the colour 4 and the texture coordinate two floats:
    // offsets 0, 8 and 12, size 20.
    EXPECT_EQ(f->elements[1].offset, 8u);
    EXPECT_EQ(f->elements[2].offset, 12u);
    EXPECT_EQ(f->size, 20u);
    // 22 is 2 + 4 + 16, one bit for each of the three usages; completeMask instead has one bit per
    // element, so three elements give 7.
    EXPECT_EQ(f->usageMask, 22u);
    EXPECT_EQ(f->completeMask, 7u);
    EXPECT_TRUE(VertexFormat_HasPositionAndColour(f->usageMask));
}

TEST_F(VertexFormatTest, SemanticIndicesCountEarlierElementsOfTheUsage)
{
    Call("vertex_format_begin");
    Call("vertex_format_add_position_3d");
    Call("vertex_format_add_textcoord");
    Call("vertex_format_add_custom", {1, 5}); // a blend weight: a texture coordinate
    Call("vertex_format_add_texcoord");
    const VertexFormat* f = VertexFormat_Find(static_cast<uint32_t>(Call("vertex_format_end")));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->elements[1].semanticIndex, 0);
    EXPECT_EQ(f->elements[2].usage, kUsageTexCoord);
    // One texture coordinate precedes it, so it gets 1 and the next gets 2; the position in front
    // is another usage and is not counted.
    EXPECT_EQ(f->elements[2].semanticIndex, 1);
    EXPECT_EQ(f->elements[3].semanticIndex, 2);
    char name[40];
    VertexFormat_AttributeName(kUsageTexCoord, 1, name, sizeof name);
    EXPECT_STREQ(name, "in_TextureCoord1");
    int32_t usage = 0, index = 0;
    EXPECT_TRUE(VertexFormat_ParseAttribute("in_TextureCoord2", &usage, &index));
    EXPECT_EQ(usage, kUsageTexCoord);
    EXPECT_EQ(index, 2);
    EXPECT_FALSE(VertexFormat_ParseAttribute("position", &usage, &index));
}

TEST_F(VertexFormatTest, MisuseIsReportedAndAddsNothing)
{
    Call("vertex_format_add_normal");
    EXPECT_NE(LastReport().find("vertex_format_add_normal(): haven't started a new format."), std::string::npos);
    Call("vertex_format_end");
    EXPECT_NE(LastReport().find("vertex_format_end(): Can't end format, you haven't started one yet."),
              std::string::npos);
    Call("vertex_format_begin");
    // The second begin is refused but the first format stays open, and the adds below go into it.
    Call("vertex_format_begin");
    EXPECT_NE(LastReport().find("vertex_format_begin(): Can't start a new format, still creating another one."),
              std::string::npos);
    Call("vertex_format_add_custom", {7, 1});
    EXPECT_NE(LastReport().find("vertex_format_add_custom(): illegal types"), std::string::npos);
    // Type 1 is accepted in the test above, so here only the usage can be at fault.
    Call("vertex_format_add_custom", {1, 15});
    EXPECT_NE(LastReport().find("vertex_format_add_custom(): illegal usage"), std::string::npos);
    for (int i = 0; i < 32; ++i)
        Call("vertex_format_add_color");
    // Call clears the text each time, so this looks at the 32nd add alone: the limit itself is
    // still allowed.
    EXPECT_EQ(LastReport().find("Too many"), std::string::npos);
    Call("vertex_format_add_color");
    EXPECT_NE(LastReport().find("vertex_format_add_colour(): Too many elements"), std::string::npos);
    const VertexFormat* f = VertexFormat_Find(static_cast<uint32_t>(Call("vertex_format_end")));
    ASSERT_NE(f, nullptr);
    // Exactly 32: neither the two refused custom elements nor the 33rd colour took a place.
    EXPECT_EQ(f->elements.size(), 32u);
    EXPECT_EQ(f->completeMask, 0xFFFFFFFFu);
}

TEST_F(VertexFormatTest, IdsAreNeverReused)
{
    Call("vertex_format_begin");
    Call("vertex_format_add_position");
    const double first = Call("vertex_format_end");
    Call("vertex_format_delete", {first});
    // Deleting an id twice, or one that was never given out, must not disturb the ids that follow.
    Call("vertex_format_delete", {first});
    Call("vertex_format_delete", {12345});
    EXPECT_EQ(VertexFormat_Find(static_cast<uint32_t>(first)), nullptr);
    Call("vertex_format_begin");
    Call("vertex_format_add_position");
    EXPECT_EQ(first, 16777216.0);
    // The same elements as the deleted format, yet the id moves on by one, so a stale id cannot
    // come to mean a new format.
    EXPECT_EQ(Call("vertex_format_end"), 16777217.0);
}

} // namespace

// The steam_* built-ins over a started stand-in: a write's byte count is held to
// its text, handles that name nothing reach no Steam call, and the tags of an
// update are an array's strings.
#include "SteamTestSupport.h"

#include "CodeFunction.h"
#include "MemoryManager.h"
#include "RefArray.h"
#include "RefString.h"

namespace {

using namespace steamtest;

class SteamBuiltinsTest : public SteamTest {
protected:
    void SetUp() override
    {
        SteamTest::SetUp();
        Code_Function_Free();
    }
    void TearDown() override
    {
        Code_Function_Free();
        SteamTest::TearDown();
    }
    // Starts Steam and registers the group, as the header pass does.
    StandInControl* StartWithBuiltins()
    {
        // Steam must run before the registration, which tries to start it too; the log line
        // checked below shows that it found Steam running.
        StandInControl* c = Start();
        Steam_RegisterFunctions();
        EXPECT_EQ(TakeLog(), "Steam already initialised\n") << "the registration starts Steam; it had started";
        return c;
    }
    // Runs the built-in with the arguments (released afterwards); the result as
    // MapTexts shows values, "undefined" for none.
    std::string Call(const char* name, std::vector<ScriptValue> args)
    {
        int32_t index = -1;
        EXPECT_TRUE(Code_Function_Find(name, &index)) << name;
        // The failed expectation does not end the function, so an unknown name must return here,
        // before it is used as an index.
        if (index < 0)
            return "missing";
        ScriptValue result;
        // A built-in that sets no result leaves this value in place, and it is reported as
        // "undefined".
        SetUndefined(&result);
        Code_Function_Entry(index).function(&result, nullptr, nullptr, static_cast<int32_t>(args.size()),
                                            args.data());
        // The text is made before the payload it reads from is released.
        const std::string text = ValueKindOf(&result) == VALUE_UNDEFINED ? "undefined" : ValueText(&result);
        FreeValuePayload(&result);
        for (ScriptValue& arg : args)
            FreeValuePayload(&arg);
        return text;
    }
    static ScriptValue Text(const char* text)
    {
        ScriptValue v;
        SetUndefined(&v);
        MakeStringValue(&v, text);
        return v;
    }
    static ScriptValue Number(double n)
    {
        ScriptValue v;
        SetReal(&v, n);
        return v;
    }
    // A real holds whole numbers exactly only up to 2^53, so ids and handles that may be larger
    // are passed as 64-bit integers.
    static ScriptValue Int64(int64_t n)
    {
        ScriptValue v;
        v.v64 = n;
        v.flags = 0;
        v.kind = VALUE_INT64;
        return v;
    }
    // A one-row array that takes over the values.
    static ScriptValue Array(std::vector<ScriptValue> elements)
    {
        ScriptValue v;
        SetUndefined(&v);
        v.kind = VALUE_ARRAY;
        v.flags = 0;
        RefArray* array = v.arr = CreateRefArray(&v);
        // Cleared memory, so the row starts with no elements and a length of zero until both are
        // filled in.
        array->rows = static_cast<ArrayRow*>(MEM_ALLOC_CLEAR(sizeof(ArrayRow)));
        array->rowCount = 1;
        const auto count = static_cast<int64_t>(elements.size());
        array->rows[0].elements = GrowValueBlock(nullptr, 0, count);
        array->rows[0].length = static_cast<int32_t>(count);
        // The bytes are moved over with no new reference taken, so the array now owns the strings.
        // The vector's elements must not be released as well, or their payloads would be freed
        // twice.
        for (int64_t i = 0; i < count; ++i)
            std::memcpy(static_cast<void*>(&array->rows[0].elements[i]), &elements[static_cast<size_t>(i)],
                        sizeof(ScriptValue));
        return v;
    }
};

TEST_F(SteamBuiltinsTest, AWritesByteCountIsHeldToItsText)
{
    StandInControl* c = StartWithBuiltins();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(Call("steam_initialised", {}), "1");
    EXPECT_EQ(Call("steam_file_write", {Text("a.txt"), Text("abc"), Number(1000)}), "1");
    EXPECT_STREQ(c->storageLog, "forget:a.txt write:a.txt:3 sync:a.txt:1 ") << "3 bytes, not 1000";
    EXPECT_EQ(Call("steam_file_read", {Text("a.txt")}), "'abc'");
    // Empties the log by ending it at its first character, so the next comparison sees only the
    // two writes below.
    c->storageLog[0] = '\0';
    EXPECT_EQ(Call("steam_file_write", {Text("b.txt"), Text("abc"), Number(2)}), "1");
    // A negative count is raised to 0: the file is still written, with no bytes, and the call
    // succeeds.
    EXPECT_EQ(Call("steam_file_write", {Text("c.txt"), Text("abc"), Number(-5)}), "1");
    EXPECT_STREQ(c->storageLog, "forget:b.txt write:b.txt:2 sync:b.txt:1 forget:c.txt write:c.txt:0 sync:c.txt:1 ");
    // A missing file reads as an empty string, not as undefined.
    EXPECT_EQ(Call("steam_file_read", {Text("missing")}), "''");
    EXPECT_EQ(Call("steam_reset_all_stats", {}), "undefined") << "also while Steam runs";
    EXPECT_EQ(Call("steam_get_user_steam_id", {}), "i64:76561197960265728");
}

TEST_F(SteamBuiltinsTest, HandlesThatNameNothingReachNoSteamCall)
{
    StandInControl* c = StartWithBuiltins();
    ASSERT_NE(c, nullptr);
    const std::string query = Call("steam_ugc_create_query_all", {Number(0), Number(0), Number(1)});
    ASSERT_EQ(query.rfind("i64:", 0), 0u) << query;
    const int64_t handle = std::stoll(query.substr(4));
    // The same call with a good handle succeeds, so the refusals below are due to the handle
    // alone.
    EXPECT_EQ(Call("steam_ugc_query_set_search_text", {Int64(handle), Text("castle")}), "1");
    // Taken after the good calls, so any further Steam call in the loop would raise the counter.
    const int calls = c->ugcCalls;
    // Setters refuse a bad handle with 0, while the calls that start a request answer -1 in place
    // of a request id.
    for (const int64_t bad : {int64_t{0}, int64_t{-1}}) {
        EXPECT_EQ(Call("steam_ugc_query_set_search_text", {Int64(bad), Text("castle")}), "0");
        EXPECT_EQ(Call("steam_ugc_send_query", {Int64(bad)}), "-1");
        EXPECT_EQ(Call("steam_ugc_set_item_title", {Int64(bad), Text("t")}), "0");
        EXPECT_EQ(Call("steam_ugc_submit_item_update", {Int64(bad), Text("n")}), "-1");
    }
    EXPECT_EQ(c->ugcCalls, calls);
    const std::string sent = Call("steam_ugc_send_query", {Int64(handle)});
    EXPECT_NE(sent, "-1");
    EXPECT_EQ(c->lastUgcArg, static_cast<uint64_t>(handle));
}

TEST_F(SteamBuiltinsTest, AnUpdatesTagsAreTheStringsOfTheArraysFirstRow)
{
    StandInControl* c = StartWithBuiltins();
    ASSERT_NE(c, nullptr);
    const std::string update = Call("steam_ugc_start_item_update", {Number(480), Int64(41)});
    ASSERT_EQ(update, "i64:42");
    // The number between the two strings is left out, and the order of the strings is kept.
    EXPECT_EQ(Call("steam_ugc_set_item_tags", {Int64(42), Array({Text("maps"), Number(3), Text("hard")})}), "1");
    EXPECT_STREQ(c->lastUgcText, "maps,hard") << "numbers are skipped";
    const int calls = c->ugcCalls;
    // An array of numbers alone yields no tags, and the built-in then refuses instead of sending
    // an empty list.
    EXPECT_EQ(Call("steam_ugc_set_item_tags", {Int64(42), Array({Number(1), Number(2)})}), "0");
    EXPECT_EQ(Call("steam_ugc_set_item_tags", {Int64(42), Text("maps")}), "0") << "not an array: no tags";
    EXPECT_EQ(c->ugcCalls, calls) << "no tags, no call";
}

TEST_F(SteamBuiltinsTest, TheOverlayBuiltinsAnswerThePartsValuesWhileSteamRuns)
{
    StandInControl* c = StartWithBuiltins();
    ASSERT_NE(c, nullptr);
    // One value beyond each end of the accepted range: both are refused, while 2 opens a dialog.
    EXPECT_EQ(Call("steam_activate_overlay", {Number(6)}), "0");
    EXPECT_EQ(Call("steam_activate_overlay", {Number(-1)}), "0");
    EXPECT_EQ(Call("steam_activate_overlay", {Number(2)}), "1");
    EXPECT_STREQ(c->lastOverlay, "dialog:Players");
    EXPECT_EQ(Call("steam_activate_overlay_user", {Text("chat"), Int64(7)}), "1");
    EXPECT_STREQ(c->lastOverlay, "user:chat:7");
    EXPECT_EQ(Call("steam_current_game_language", {Number(0)}), "'german'");
    EXPECT_EQ(Call("steam_get_app_id", {}), "480");
}

} // namespace

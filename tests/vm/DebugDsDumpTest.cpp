// The debugger's data-structure pages and element edits against bytes made by
// Python's struct from the packet tables (debug_ds.golden).
#include "Buffer.h"
#include "CDS_Grid.h"
#include "CDS_List.h"
#include "CDS_Map.h"
#include "CDS_Priority.h"
#include "CDS_Queue.h"
#include "CDS_Stack.h"
#include "DebugDsDump.h"
#include "DebugGolden.h"
#include "DebugRecords.h"
#include "DsSlots.h"
#include "ScriptValue.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

// Fills real containers, stores them in the global handle tables and compares what the debugger
// writes about them, as lower-case hex, with named golden lines. Expect does this for pages; Set
// builds an edit request and returns the reply's hex. Edits go through the handle while the tests
// keep the raw pointer, so a change can be read back from the container itself. Pages written
// after an edit show the edited state, so the order of calls matters. Each test takes its
// containers out again and deletes them.
std::map<std::string, std::string> DsGolden()
{
    return ReadGoldenBytes(std::string(VM_TEST_DATA) + "/debug_ds.golden");
}

ScriptValue RealValue(double real)
{
    ScriptValue value{};
    SetReal(&value, real);
    return value;
}

// Request bytes, little-endian.
struct Request {
    std::vector<uint8_t> bytes;
    template <class T>
    Request& Put(T value)
    {
        const auto* at = reinterpret_cast<const uint8_t*>(&value);
        // The argument's own type sets the field's width: an int or uint32_t adds 4 bytes, a
        // double 8. Changing a literal's type therefore changes the request's layout.
        bytes.insert(bytes.end(), at, at + sizeof value);
        return *this;
    }
    Request& Text(const char* text)
    {
        // The length counts the closing zero: "abc" is sent as 4, then four bytes.
        Put(static_cast<uint32_t>(std::strlen(text) + 1));
        bytes.insert(bytes.end(), text, text + std::strlen(text) + 1);
        return *this;
    }
};

class DebugDsDumpTest : public ::testing::Test {
protected:
    template <class Fill>
    void Expect(const char* name, Fill fill)
    {
        Buffer_Standard reply;
        fill(&reply);
        // A name absent from the golden file makes at() throw, so a misspelt case fails instead of
        // matching nothing.
        EXPECT_EQ(Hex(reply), golden.at(name)) << name;
    }
    // Command 17 with a number or a text; answers the reply's u32.
    std::string Set(uint32_t kind, int32_t handle, int32_t index, int32_t y, const char* text, double number = 0)
    {
        Request request;
        // Five 4-byte fields come first, the last telling which payload follows: 1 for a text, 0
        // for an 8-byte real. A request with a number is thus 28 bytes long.
        request.Put(kind).Put(handle).Put(index).Put(y).Put(static_cast<uint32_t>(text ? 1 : 0));
        if (text)
            request.Text(text);
        else
            request.Put(number);
        // The request must be complete here, since a further Put could move the vector's storage
        // and leave this pointer dangling.
        DebugRequest in(request.bytes.data(), static_cast<int64_t>(request.bytes.size()));
        Buffer_Standard reply;
        Debug_ReadDsSet(&reply, in);
        return Hex(reply);
    }

    std::map<std::string, std::string> golden = DsGolden();
};

TEST_F(DebugDsDumpTest, ListPagesOfFiftyAndWholeListsUpToFifty)
{
    // Each element equals its position, so the bytes show where a page began: from 100, only the
    // 20 elements 100 to 119 remain.
    auto* list = new CDS_List();
    for (int i = 0; i < 120; ++i) {
        const ScriptValue value = RealValue(i);
        list->Add(&value);
    }
    const int32_t handle = DsLists.Store(list);
    auto* small = new CDS_List();
    for (int i = 0; i < 30; ++i) {
        const ScriptValue value = RealValue(i);
        small->Add(&value);
    }
    const int32_t smallHandle = DsLists.Store(small);

    Expect("list_120_from_100", [&](Buffer_Standard* r) { Debug_WriteDsList(r, handle, 100); });
    Expect("list_120_from_0", [&](Buffer_Standard* r) { Debug_WriteDsList(r, handle, 0); });
    // A start of -1 asks for the whole list. The lists of 120 and 30 elements lie on either side
    // of the limit of fifty.
    Expect("list_120_whole", [&](Buffer_Standard* r) { Debug_WriteDsList(r, handle, -1); });
    Expect("list_120_past_end", [&](Buffer_Standard* r) { Debug_WriteDsList(r, handle, 130); });
    Expect("list_30_whole", [&](Buffer_Standard* r) { Debug_WriteDsList(r, smallHandle, -1); });

    // Command 17: a text, then a number, then a position past the end.
    EXPECT_EQ(Set(0, smallHandle, 0, 0, "abc"), golden.at("set_done"));
    // The reply only says that the edit was accepted; reading the element shows that the list
    // changed.
    EXPECT_STREQ(ValueStringText(small->GetValue(0)), "abc");
    EXPECT_EQ(Set(0, smallHandle, 1, 0, nullptr, 2.5), golden.at("set_done"));
    EXPECT_EQ(small->GetValue(1)->real, 2.5);
    // Three refusals, each with one thing wrong: position 30 is just past the last of 30 elements,
    // 99999 names no list, and 6 is above the highest kind.
    EXPECT_EQ(Set(0, smallHandle, 30, 0, nullptr, 1), golden.at("set_refused"));
    EXPECT_EQ(Set(0, 99999, 0, 0, nullptr, 1), golden.at("set_refused"));
    EXPECT_EQ(Set(6, smallHandle, 0, 0, nullptr, 1), golden.at("set_refused"));

    // The echoed fields of command 13: an absent handle, a kind above 5.
    Request request;
    // A count of 2, then two groups of kind, handle and start: (0, 99999, 5) and (9, 3, -1).
    request.Put(2).Put(0u).Put(99999).Put(5).Put(9u).Put(3).Put(-1);
    DebugRequest in(request.bytes.data(), static_cast<int64_t>(request.bytes.size()));
    Expect("pages_absent_and_kind_9", [&](Buffer_Standard* r) { Debug_ReadDsPages(r, in); });

    delete DsLists.Take(handle);
    delete DsLists.Take(smallHandle);
}

TEST_F(DebugDsDumpTest, StacksTopFirstQueuesHeadFirstAndPriorities)
{
    auto* stack = new CDS_Stack();
    for (int i = 1; i <= 3; ++i) {
        const ScriptValue value = RealValue(i);
        stack->Push(&value);
    }
    const int32_t stackHandle = DsStacks.Store(stack);
    Expect("stack_321", [&](Buffer_Standard* r) { Debug_WriteDsStack(r, stackHandle, -1); });
    // The reply does not tell which end position 0 means; the page written next does, by where the
    // 9 appears.
    EXPECT_EQ(Set(2, stackHandle, 0, 0, nullptr, 9), golden.at("set_done"));
    Expect("stack_after_set", [&](Buffer_Standard* r) { Debug_WriteDsStack(r, stackHandle, -1); });

    auto* queue = new CDS_Queue();
    for (int i = 1; i <= 5; ++i) {
        const ScriptValue value = RealValue(i);
        queue->Enqueue(&value);
    }
    // Five values less two leave 3, 4 and 5, so position 3 in the edit below is the first one past
    // the end.
    queue->Dequeue();
    queue->Dequeue();
    const int32_t queueHandle = DsQueues.Store(queue);
    Expect("queue_after_two", [&](Buffer_Standard* r) { Debug_WriteDsQueue(r, queueHandle, -1); });
    EXPECT_EQ(Set(3, queueHandle, 3, 0, nullptr, 1), golden.at("set_refused"));

    auto* priority = new CDS_Priority();
    ScriptValue text{};
    MakeStringValue(&text, "a");
    const ScriptValue high = RealValue(2.5);
    priority->Add(&text, &high);
    // The test gives up its own hold on the string before the page is written, so the text must be
    // kept alive by the container.
    FreeValuePayload(&text);
    const ScriptValue seven = RealValue(7);
    // One entry's priority is a real and the other's an int64, so the page holds priorities of two
    // kinds.
    ScriptValue five{};
    five.v64 = 5;
    five.kind = VALUE_INT64;
    priority->Add(&seven, &five);
    const int32_t priorityHandle = DsPriorities.Store(priority);
    Expect("priority", [&](Buffer_Standard* r) { Debug_WriteDsPriority(r, priorityHandle, -1); });

    delete DsStacks.Take(stackHandle);
    delete DsQueues.Take(queueHandle);
    delete DsPriorities.Take(priorityHandle);
}

TEST_F(DebugDsDumpTest, GridsByColumnUpToFourHundredCells)
{
    // Exactly 400 cells, the most that is sent whole; the 21 by 20 grid below has 420 and goes
    // over.
    auto* grid = new CDS_Grid(10, 40);
    for (int x = 0; x < 10; ++x)
        for (int y = 0; y < 40; ++y) {
            // The value encodes both coordinates: column 3, row 7 holds 307. As y stays below 100,
            // no two cells are equal and a swap of x and y would show.
            const ScriptValue value = RealValue(x * 100 + y);
            grid->SetCell(x, y, &value);
        }
    const int32_t handle = DsGrids.Store(grid);
    auto* wide = new CDS_Grid(21, 20);
    const int32_t wideHandle = DsGrids.Store(wide);
    Expect("grid_10x40_whole", [&](Buffer_Standard* r) { Debug_WriteDsGrid(r, handle, -1); });
    Expect("grid_21x20_whole", [&](Buffer_Standard* r) { Debug_WriteDsGrid(r, wideHandle, -1); });
    Expect("grid_10x40_column_3", [&](Buffer_Standard* r) { Debug_WriteDsGrid(r, handle, 3); });
    // Columns run from 0 to 9, so 10 is the first that does not exist.
    Expect("grid_10x40_column_10", [&](Buffer_Standard* r) { Debug_WriteDsGrid(r, handle, 10); });
    // For a grid, index is the column and y the row. Row 39 is the last, so this edit is accepted
    // and the same one at row 40 is refused.
    EXPECT_EQ(Set(5, handle, 2, 39, nullptr, 0.5), golden.at("set_done"));
    EXPECT_EQ(grid->Cell(2, 39)->real, 0.5);
    EXPECT_EQ(Set(5, handle, 2, 40, nullptr, 0.5), golden.at("set_refused"));
    delete DsGrids.Take(handle);
    delete DsGrids.Take(wideHandle);
}

TEST_F(DebugDsDumpTest, MapEditsByPositionKeepTheKeys)
{
    auto* map = new CDS_Map();
    const ScriptValue one = RealValue(1);
    const ScriptValue two = RealValue(2);
    map->Set(&one, &one);
    map->Set(&two, &two);
    const int32_t handle = DsMaps.Store(map);
    // 2 is a key of this map but not a position, as two entries have positions 0 and 1. The
    // refusal and the unchanged values show that the index is not looked up as a key.
    EXPECT_EQ(Set(1, handle, 2, 0, nullptr, 5), golden.at("set_refused"));
    EXPECT_EQ(map->Find(&one)->value.real, 1.0);
    EXPECT_EQ(map->Find(&two)->value.real, 2.0);
    EXPECT_EQ(Set(1, handle, 1, 0, nullptr, 5), golden.at("set_done"));
    // The second entry in the map's own order took the value; both keys stay.
    std::vector<double> values;
    map->ForEach([&](const DsMapPair* pair) { values.push_back(pair->value.real); });
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[1], 5.0);
    EXPECT_NE(map->Find(&one), nullptr);
    EXPECT_NE(map->Find(&two), nullptr);

    // The map's page: keys and values in that same order.
    Buffer_Standard reply;
    Debug_WriteDsMap(&reply, handle, -1);
    // After 8 bytes of head come two keys and two values, each a 4-byte kind and an 8-byte real:
    // 56 bytes in all.
    EXPECT_EQ(reply.position, 8 + 4 * 12);
    delete DsMaps.Take(handle);
}

} // namespace

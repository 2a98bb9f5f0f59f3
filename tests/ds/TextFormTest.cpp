// The text form against bytes built independently (gen_text_form.py), reading in
// either case, the older and legacy layouts, refusals, round trips of random
// structures, and mutated texts through every reader.
#include "CDS_Grid.h"
#include "CDS_List.h"
#include "CDS_Map.h"
#include "CDS_Priority.h"
#include "CDS_Queue.h"
#include "CDS_Stack.h"
#include "DsTestSupport.h"
#include "MemoryManager.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <random>

namespace {

using TextFormTest = DsTest;

// The names are more than labels: VectorsReadBackInEitherCase picks the structure to read by
// looking for a kind such as "Stack" in the name. A name that is not in the table makes at()
// throw, which fails the test that asked.
const std::map<std::string, std::string>& Vectors()
{
    static const std::map<std::string, std::string> vectors = {
#include "DsTextVectors.inc"
    };
    return vectors;
}

// Takes ownership of the buffer a WriteToString call returned: the characters are copied out
// first, then the buffer goes back through MEM_FREE. A null result becomes an empty string, so it
// shows up as a failed comparison.
std::string Take(char* text)
{
    std::string out = text ? text : "";
    MEM_FREE(text);
    return out;
}

// Lowering the whole text leaves the strings in it as they were, since they are written as the hex
// digits of their bytes (abc is 616263). The lambda takes unsigned char because tolower is
// undefined for negative values.
std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

template <class T>
void Add(T& list, std::initializer_list<Val> values)
{
    for (const Val& v : values)
        list.Add(&v.v);
}

TEST_F(TextFormTest, ListsWriteTheBytesOfTheVectors)
{
    CDS_List empty;
    EXPECT_EQ(Take(empty.WriteToString()), Vectors().at("EmptyList"));
    CDS_List one;
    Add(one, {1.0});
    EXPECT_EQ(Take(one.WriteToString()), Vectors().at("ListHoldingOne"));
    CDS_List mixed;
    Add(mixed, {"a", 2.5, "xyz", -1.0});
    EXPECT_EQ(Take(mixed.WriteToString()), Vectors().at("MixedList"));

    CDS_List kinds;
    Val array;
    WriteIndexedValue(&array.v, P(Val(1.0)), 0);
    WriteIndexedValue(&array.v, P(Val("b")), 1);
    // 1 << 40 needs more than 32 bits, so a writer that cut the Int64 short would show here; the
    // int64_t{1} keeps the shift itself from overflowing an int.
    Add(kinds, {Val::Int32(-7), Val::Int64(int64_t{1} << 40), Val::Bool(true), Val()});
    kinds.Add(&array.v);
    EXPECT_EQ(Take(kinds.WriteToString()), Vectors().at("ListOfEveryWrittenKind"));
}

TEST_F(TextFormTest, EveryKindWritesItsHeader)
{
    CDS_Stack stack;
    EXPECT_EQ(Take(stack.WriteToString()), Vectors().at("EmptyStack"));
    const Val one(1.0), top("top");
    stack.Push(&one.v);
    stack.Push(&top.v);
    EXPECT_EQ(Take(stack.WriteToString()), Vectors().at("StackOfTwo"));
    CDS_Queue queue;
    EXPECT_EQ(Take(queue.WriteToString()), Vectors().at("EmptyQueue"));
    CDS_Priority priority;
    EXPECT_EQ(Take(priority.WriteToString()), Vectors().at("EmptyPriority"));
    // a goes in with 5 and b with 1, so the order of adding and the order of the numbers differ,
    // and the expected bytes tell them apart.
    const Val a("a"), b("b"), five(5.0);
    priority.Add(&a.v, &five.v);
    priority.Add(&b.v, &one.v);
    EXPECT_EQ(Take(priority.WriteToString()), Vectors().at("PriorityOfTwo"));
    CDS_Map map;
    EXPECT_EQ(Take(map.WriteToString()), Vectors().at("EmptyMap"));
    map.Add(&a.v, &one.v);
    EXPECT_EQ(Take(map.WriteToString()), Vectors().at("MapAOne"));
    CDS_Grid grid(0, 0);
    EXPECT_EQ(Take(grid.WriteToString()), Vectors().at("EmptyGrid"));
    CDS_Grid grid23(2, 3);
    // Each cell gets its own number, 10 * x + y, so swapped axes cannot pass: column by column the
    // cells are 0, 1, 2, 10, 11, 12, row by row 0, 10, 1, 11, 2, 12.
    for (int32_t x = 0; x < 2; ++x)
        for (int32_t y = 0; y < 3; ++y)
            grid23.SetCell(x, y, P(Val(10 * x + y)));
    EXPECT_EQ(Take(grid23.WriteToString()), Vectors().at("Grid2x3"));
}

// Every vector reads back (in either case) into a structure that writes it again.
TEST_F(TextFormTest, VectorsReadBackInEitherCase)
{
    for (const auto& [name, text] : Vectors()) {
        // Its text is in the older layout, while the writer produces the current one, so it could
        // not come back equal. OlderHeaderReadsTheOlderLayout reads it instead.
        if (name == "OlderList")
            continue;
        SCOPED_TRACE(name);
        for (const std::string& form : {text, Lower(text)}) {
            const char* t = form.c_str();
            std::string again;
            // The first match wins and the last branch takes whatever is left as a grid, so a new
            // vector needs its kind in its name and no earlier kind from this chain beside it.
            if (name.find("List") != std::string::npos) {
                CDS_List s;
                ASSERT_TRUE(s.ReadFromString(t, false));
                again = Take(s.WriteToString());
                // Reading reserves exactly the entries of the text, with no spare room for growth.
                EXPECT_EQ(s.Capacity(), s.Size());
            } else if (name.find("Stack") != std::string::npos) {
                CDS_Stack s;
                ASSERT_TRUE(s.ReadFromString(t, false));
                again = Take(s.WriteToString());
            } else if (name.find("Queue") != std::string::npos) {
                CDS_Queue s;
                ASSERT_TRUE(s.ReadFromString(t, false));
                again = Take(s.WriteToString());
            } else if (name.find("Priority") != std::string::npos) {
                CDS_Priority s;
                ASSERT_TRUE(s.ReadFromString(t, false));
                again = Take(s.WriteToString());
            } else if (name.find("Map") != std::string::npos) {
                CDS_Map s;
                ASSERT_TRUE(s.ReadFromString(t, false));
                again = Take(s.WriteToString());
            } else {
                CDS_Grid s(0, 0);
                ASSERT_TRUE(s.ReadFromString(t, false));
                again = Take(s.WriteToString());
            }
            // Compared with the vector, not with the form that was read: lower-case input must
            // still be written back in the vector's own case.
            EXPECT_EQ(again, text);
        }
    }
}

TEST_F(TextFormTest, OlderHeaderReadsTheOlderLayout)
{
    CDS_List list;
    ASSERT_TRUE(list.ReadFromString(Vectors().at("OlderList").c_str(), false));
    // Asserted, not just expected, because the lines below follow the pointers for entries 0 and
    // 1.
    ASSERT_EQ(list.Size(), 2);
    EXPECT_EQ(list.GetValue(0)->kind, static_cast<uint32_t>(VALUE_INT32));
    EXPECT_EQ(list.GetValue(0)->v32, 0);
    EXPECT_EQ(list.GetValue(1)->real, 4.0);
}

TEST_F(TextFormTest, QueueComesBackWithItsHeadAndLeftovers)
{
    CDS_Queue queue;
    // Five in and two out leave the head at slot 2 with 5 - 2 = 3 live entries, the first holding
    // 2. The read queue must keep that slot number and not pack its entries down to slot 0.
    for (int32_t i = 0; i < 5; ++i)
        queue.Enqueue(P(Val(i)));
    queue.Dequeue();
    queue.Dequeue();
    CDS_Queue read;
    ASSERT_TRUE(read.ReadFromString(Take(queue.WriteToString()).c_str(), false));
    EXPECT_EQ(read.HeadIndex(), 2);
    EXPECT_EQ(read.Capacity(), 16);
    EXPECT_EQ(read.Size(), 3);
    EXPECT_EQ(read.Head()->real, 2.0);
}

TEST_F(TextFormTest, WrongHeadersAndLyingCountsLeaveTheStructure)
{
    CDS_List list;
    Add(list, {"keep"});
    // Compared again after every refusal, so a reader that changed the list before it found the
    // fault in the text is caught.
    const std::string before = Take(list.WriteToString());
    // Numbers stand low byte first: FFFFFFFF is -1 and FFFFFF7F is 2147483647. The string entry
    // announces 0A, ten bytes, and only the three of 616263 follow.
    const std::string refused[] = {
        Vectors().at("MapAOne"),         // another kind's header
        "2E010000FFFFFFFF",              // negative count
        "2E010000FFFFFF7F00000000",      // a count the bytes cannot hold
        "2E01000001000000010000000A000000616263", // a string longer than the text
        "2E0100000100000002000000FFFFFF7F",       // an array with a lying row count
        "",
    };
    for (const std::string& text : refused) {
        EXPECT_FALSE(list.ReadFromString(text.c_str(), false)) << text;
        EXPECT_EQ(Take(list.WriteToString()), before) << text;
    }
    CDS_Queue queue;
    EXPECT_FALSE(queue.ReadFromString("CA000000050000000100000002000000", false)); // tail past the storage
    CDS_Grid grid(1, 1);
    EXPECT_FALSE(grid.ReadFromString("5A020000FFFFFFFF05000000", false));
    // 70110100 is 70000, and 70000 * 70000 = 4900000000 does not fit in 32 bits. Each size is
    // plausible alone, so the refusal has to come from the cells the two ask for together.
    EXPECT_FALSE(grid.ReadFromString("5A020000701101007011010000", false));
    EXPECT_EQ(grid.Width(), 1);

    // A map refuses a list's text and is left empty.
    CDS_Map map;
    // The entry makes the final check mean something: a size of 0 shows that the refused read
    // emptied the map, where the list and the grid above kept their contents.
    map.Add(P(Val("a")), P(Val(1.0)));
    EXPECT_FALSE(map.ReadFromString(Vectors().at("ListHoldingOne").c_str(), false));
    EXPECT_EQ(map.Size(), 0);
}

TEST_F(TextFormTest, UnsupportedKindsAndAddressesReadAsUndefined)
{
    ConsoleCapture debug(1);
    CDS_List list;
    Val object;
    object.v.kind = VALUE_OBJECT;
    object.v.obj = nullptr;
    list.Add(&object.v);
    const std::string text = Take(list.WriteToString());
    // An unsupported value still takes its place in the list: its kind, 6, is written with no
    // payload after it, so the count of 1 stays true and the text can be read back.
    EXPECT_EQ(text, "2E0100000100000006000000");
    CDS_List read;
    ASSERT_TRUE(read.ReadFromString(text.c_str(), false));
    EXPECT_EQ(read.GetValue(0)->kind, static_cast<uint32_t>(VALUE_UNDEFINED));
    // A ptr record and a kind with mark bits set.
    ASSERT_TRUE(read.ReadFromString("2E01000002000000030000004433221100000000000000C0", false));
    EXPECT_EQ(read.GetValue(0)->kind, static_cast<uint32_t>(VALUE_UNDEFINED));
    EXPECT_EQ(read.GetValue(1)->kind, static_cast<uint32_t>(VALUE_UNDEFINED));
    // The older layout keeps no object either.
    ASSERT_TRUE(read.ReadFromString("2D0100000100000006000000", false));
    EXPECT_EQ(read.GetValue(0)->kind, static_cast<uint32_t>(VALUE_UNDEFINED));
    // One write and three reads give three messages. 000000C0 is printed as a signed number, hence
    // -1073741824. The ptr record and the object in the older layout become undefined without a
    // message, and the exact comparison also fails on any extra one.
    EXPECT_EQ(debug.Text(), "Attempting to WriteValue for unsupported type 6\n"
                            "Attempting to ReadValue for unsupported type 6\n"
                            "Attempting to ReadValue for unsupported type -1073741824\n");
}

TEST_F(TextFormTest, AnArrayHoldingItselfIsWrittenOnce)
{
    Val array;
    WriteIndexedValue(&array.v, P(Val(1.0)), 0);
    // The slot is fetched before the copy that closes the cycle and is used again at the end to
    // open it, so the array must not be written to in between.
    ScriptValue* slot = GetArrayElementForWrite(&array.v, 1);
    CopyValue(slot, &array.v);
    CDS_List list;
    list.Add(&array.v);
    CDS_List read;
    ASSERT_TRUE(read.ReadFromString(Take(list.WriteToString()).c_str(), false));
    const ScriptValue* inner = GetArrayElement(read.GetValue(0), 1);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->kind, static_cast<uint32_t>(VALUE_UNDEFINED));
    // Break the cycle so the array can be freed.
    FreeValuePayload(slot);
    SetReal(slot, 0);
}

// Sevenths rarely have an exact binary form, so they fill the digits of a real. The 64-bit case
// stays below 2^52 and is never negative; negative integers come from the Int32 case. Arrays are
// not drawn.
Val RandomValue(std::mt19937& random)
{
    switch (random() % 5) {
    case 0:
        return Val(static_cast<double>(static_cast<int32_t>(random())) / 7.0);
    case 1:
        return Val(("s" + std::to_string(random() % 1000)).c_str());
    case 2:
        return Val::Int32(static_cast<int32_t>(random()));
    case 3:
        return Val::Int64(static_cast<int64_t>(random()) << 20);
    default:
        return Val();
    }
}

TEST_F(TextFormTest, RandomStructuresSurviveWriteReadWrite)
{
    // The fixed seed gives the same rounds in every run, so a failure can be repeated.
    std::mt19937 random(12345);
    for (int round = 0; round < 200; ++round) {
        // From 0 to 19 entries, so empty structures are among those checked; the grid sizes run
        // from 0 to 3 for the same reason.
        const int n = static_cast<int>(random() % 20);
        CDS_List list;
        CDS_Stack stack;
        CDS_Queue queue;
        CDS_Priority priority;
        CDS_Map map;
        CDS_Grid grid(static_cast<int32_t>(random() % 4), static_cast<int32_t>(random() % 4));
        for (int i = 0; i < n; ++i) {
            const Val a = RandomValue(random), b = RandomValue(random);
            list.Add(&a.v);
            stack.Push(&a.v);
            queue.Enqueue(&a.v);
            // Comes after the Enqueue, so there is always an entry to take. With n = 7 it runs at
            // i = 0, 3 and 6, which leaves 4 entries behind a head that has moved.
            if (i % 3 == 0)
                queue.Dequeue();
            priority.Add(&a.v, &b.v);
            map.Set(&a.v, &b.v);
        }
        for (int32_t x = 0; x < grid.Width(); ++x)
            for (int32_t y = 0; y < grid.Height(); ++y)
                grid.SetCell(x, y, P(RandomValue(random)));
        // A failed ASSERT_TRUE leaves only this lambda, so the other structures of the round are
        // still checked.
        auto check = [](auto& structure, auto& fresh) {
            const std::string text = Take(structure.WriteToString());
            ASSERT_TRUE(fresh.ReadFromString(Lower(text).c_str(), false));
            EXPECT_EQ(Take(fresh.WriteToString()), text);
        };
        CDS_List list2;
        check(list, list2);
        CDS_Stack stack2;
        check(stack, stack2);
        CDS_Queue queue2;
        check(queue, queue2);
        CDS_Priority priority2;
        check(priority, priority2);
        CDS_Map map2;
        check(map, map2);
        CDS_Grid grid2(0, 0);
        check(grid, grid2);
    }
}

// Mutated texts (flipped digits, changed counts, cuts) through every reader:
// nothing crashes (AddressSanitizer watches) and no reader keeps more entries
// than the text had bytes for.
TEST_F(TextFormTest, MutatedTextsThroughEveryReader)
{
    std::vector<std::string> seeds;
    for (const auto& [name, text] : Vectors())
        seeds.push_back(text);
    seeds.push_back("1:61:3FF0000000000000,3:62:63");
    std::mt19937 random(777);
    const char* digits = "0123456789ABCDEFabcdef:,";
    for (int round = 0; round < 100000; ++round) {
        std::string text = seeds[random() % seeds.size()];
        const int edits = 1 + static_cast<int>(random() % 4);
        // An earlier cut can leave nothing, and random() % text.size() would then divide by zero.
        for (int e = 0; e < edits && !text.empty(); ++e) {
            const size_t at = random() % text.size();
            switch (random() % 4) {
            case 0:
                // All 24 characters may be put in here, the separators and lower-case digits too;
                // the insertion below draws from the first 16, the upper-case digits.
                text[at] = digits[random() % 24];
                break;
            case 1:
                text.resize(at);
                break;
            case 2:
                // Inserts 2 to 16 copies of one digit. The even length keeps the digits after it
                // paired as before, so later fields move by whole bytes.
                text.insert(at, std::string(2 * (1 + random() % 8), digits[random() % 16]));
                break;
            default:
                // Near the end fewer than 8 characters are replaced but 8 are still written, so
                // the text can grow: at 6 in a text of 10, 4 go and the length becomes 14.
                text.replace(at, std::min<size_t>(8, text.size() - at), "FFFFFF7F");
                break;
            }
        }
        const bool legacy = random() % 4 == 0;
        // An entry takes at least its kind, 4 bytes or 8 digits, so a text of 24 digits allows 24
        // / 8 + 1 = 4.
        const auto bound = static_cast<int32_t>(text.size() / 8 + 1);
        CDS_List list;
        // The result is ignored on purpose: a mutated text may be refused or still be valid, and
        // the limits must hold either way.
        list.ReadFromString(text.c_str(), legacy);
        EXPECT_LE(list.Capacity(), bound);
        CDS_Stack stack;
        stack.ReadFromString(text.c_str(), legacy);
        EXPECT_LE(stack.Capacity(), bound);
        CDS_Queue queue;
        queue.ReadFromString(text.c_str(), legacy);
        EXPECT_LE(queue.Capacity(), bound);
        CDS_Priority priority;
        priority.ReadFromString(text.c_str(), legacy);
        EXPECT_LE(priority.Size(), bound);
        CDS_Map map;
        map.ReadFromString(text.c_str(), legacy);
        EXPECT_LE(map.Size(), static_cast<int32_t>(text.size()));
        CDS_Grid grid(0, 0);
        grid.ReadFromString(text.c_str(), legacy);
        // Multiplied in 64 bits, because a huge width and height could wrap to a small product in
        // 32 and pass.
        EXPECT_LE(static_cast<int64_t>(grid.Width()) * grid.Height(), bound);
        // Stops at the first bad round and prints the text that caused it.
        if (HasFailure())
            FAIL() << text;
    }
}

} // namespace

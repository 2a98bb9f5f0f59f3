// Lists, stacks, queues and priority queues as containers: growth, equality
// within the precision, the stable sort, the shuffle, the queue's compaction
// and the priority queue's selection and fill-in.
#include "CDS_List.h"
#include "CDS_Priority.h"
#include "CDS_Queue.h"
#include "CDS_Stack.h"
#include "DsTestSupport.h"

namespace {

using SequenceTest = DsTest;

// Copies the real field of every entry without looking at its kind, so it gives meaningful results
// only for lists that hold nothing but numbers.
std::vector<double> Numbers(const CDS_List& list)
{
    std::vector<double> out;
    for (int32_t i = 0; i < list.Size(); ++i)
        out.push_back(list.GetValue(i)->real);
    return out;
}

// Room is added in steps of 16 up to 144 entries. From there the step is an eighth of the capacity
// in whole numbers: 144 + 18 = 162, then 162 + 20 = 182.
TEST_F(SequenceTest, ListCapacityGrowsBySixteenThenByAnEighth)
{
    CDS_List list;
    const Val one(1.0);
    std::vector<int32_t> capacities;
    // The 163rd add is the first that does not fit into 162, so the loop runs just far enough to
    // cause the last growth.
    for (int32_t i = 0; i < 163; ++i) {
        // The capacity is noted before each add and only when it has changed. Growth caused by the
        // final add is therefore picked up by the extra push after the loop.
        if (capacities.empty() || capacities.back() != list.Capacity())
            capacities.push_back(list.Capacity());
        list.Add(&one.v);
    }
    capacities.push_back(list.Capacity());
    EXPECT_EQ(capacities, (std::vector<int32_t>{0, 16, 32, 48, 64, 80, 96, 112, 128, 144, 162, 182}));
}

// Fixes the valid index range of each operation. Insert accepts the count itself, Replace and
// Delete do not, and all three ignore an index outside their range, while Set extends the list.
TEST_F(SequenceTest, ListInsertReplaceDeleteAndSet)
{
    CDS_List list;
    const Val a(1.0), b(2.0), c(3.0), x("x");
    list.Add(&a.v);
    list.Add(&b.v);
    list.Insert(2, &c.v);  // index = count appends
    list.Insert(4, &x.v);  // count + 1: nothing
    list.Insert(-1, &x.v); // nothing
    EXPECT_EQ(Numbers(list), (std::vector<double>{1, 2, 3}));
    list.Insert(0, &c.v);
    // The insert at 0 has moved everything up, so index 3 now holds the former last value 3, which
    // becomes 1. Index 4 equals the count and changes nothing.
    list.Replace(3, &a.v);
    list.Replace(4, &x.v);
    EXPECT_EQ(Numbers(list), (std::vector<double>{3, 1, 2, 1}));
    list.Delete(0);
    list.Delete(7);
    EXPECT_EQ(Numbers(list), (std::vector<double>{1, 2, 1}));
    EXPECT_EQ(list.GetValue(3), nullptr);
    EXPECT_EQ(list.GetValue(-1), nullptr);

    CDS_List empty;
    // Setting index 5 of an empty list creates six entries: five numbers as filling, then the
    // text.
    empty.Set(5, &x.v);
    ASSERT_EQ(empty.Size(), 6);
    EXPECT_EQ(empty.GetValue(5)->kind, static_cast<uint32_t>(VALUE_STRING));
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(empty.GetValue(i)->kind, static_cast<uint32_t>(VALUE_NUMBER));
}

// Cells between the old count and a Set index become the number 0 even where
// deleted entries lay: nothing of a removed string shows through.
TEST_F(SequenceTest, ListSetPastTheEndNeverShowsDeletedEntries)
{
    CDS_List list;
    const Val s("removed"), one(1.0);
    for (int32_t i = 0; i < 4; ++i)
        list.Add(&s.v);
    // Each delete at 0 moves the rest down, so one string stays live at index 0 and the cells
    // above it are where strings lay before.
    list.Delete(0);
    list.Delete(0);
    list.Delete(0);
    // With one live entry, index 3 leaves cells 1 and 2 to be filled. Both kind and number are
    // checked below, since a stale kind would make the cell look like text.
    list.Set(3, &one.v);
    ASSERT_EQ(list.Size(), 4);
    EXPECT_EQ(list.GetValue(0)->kind, static_cast<uint32_t>(VALUE_STRING));
    for (int32_t i = 1; i < 3; ++i) {
        EXPECT_EQ(list.GetValue(i)->kind, static_cast<uint32_t>(VALUE_NUMBER));
        EXPECT_EQ(list.GetValue(i)->real, 0.0);
    }
}

TEST_F(SequenceTest, ListSetNegativeRaisesTheFatalError)
{
    ReportCapture reports;
    CDS_List list;
    const Val x(1.0);
    // After the message the call returns null and the list stays empty, so a caller that goes on
    // past the error must be ready for the null.
    EXPECT_EQ(list.Set(-1, &x.v), nullptr);
    EXPECT_EQ(ReportCapture::Count("DS_LIST index is negative (-1)"), 1);
    EXPECT_EQ(list.Size(), 0);
}

TEST_F(SequenceTest, FindIndexAndSortWithinThePrecision)
{
    CDS_List list;
    // The two values differ by 1e-9, which is inside the default tolerance of 1e-8 but still a
    // difference when the precision is 0.
    const Val one(1.0), near(1.000000001), two(2.0), three(3.0);
    list.Add(&one.v);
    EXPECT_EQ(list.FindIndex(&near.v), 0);
    DsSetPrecision(0);
    EXPECT_EQ(list.FindIndex(&near.v), -1);
    DsSetPrecision(-0.5);
    EXPECT_EQ(DsPrecision, 0.5);
    // The precision is shared by all containers. The sorts below need it above 1e-9 again for the
    // two close values to count as equal.
    DsSetPrecision(1e-8);

    CDS_List sorted;
    for (const Val* v : {&three, &one, &two})
        sorted.Add(&v->v);
    sorted.Sort(true);
    EXPECT_EQ(Numbers(sorted), (std::vector<double>{1, 2, 3}));
    sorted.Sort(false);
    EXPECT_EQ(Numbers(sorted), (std::vector<double>{3, 2, 1}));

    // Equal within the tolerance: kept in order ascending, swapped descending.
    CDS_List ties;
    ties.Add(&one.v);
    ties.Add(&near.v);
    ties.Sort(true);
    EXPECT_EQ(Numbers(ties), (std::vector<double>{1.0, 1.000000001}));
    ties.Sort(false);
    EXPECT_EQ(Numbers(ties), (std::vector<double>{1.000000001, 1.0}));
}

// Pins the shuffle to the engine's generator: the number of swaps, the order of the draws and the
// total drawn must all match, or the result for a given seed would change.
TEST_F(SequenceTest, ShuffleUsesTheEngineGenerator)
{
    CDS_List list;
    for (int32_t i = 0; i < 5; ++i) {
        const Val v(i);
        list.Add(&v.v);
    }
    // The same steps done by hand on the same seed.
    std::vector<double> expected = {0, 1, 2, 3, 4};
    Random_Seed(7);
    for (int32_t s = 0; s < 40; ++s) {
        // The two draws are separate statements on purpose: as arguments of a single call their
        // order would be up to the compiler and the expected list could differ.
        const uint32_t i = Random_Below(5);
        const uint32_t j = Random_Below(5);
        std::swap(expected[i], expected[j]);
    }
    Random_Seed(7);
    list.Shuffle();
    EXPECT_EQ(Numbers(list), expected);
    CDS_List empty;
    empty.Shuffle(); // draws nothing
    const uint32_t after = Random_Next();
    Random_Seed(7);
    // Forty swaps with two draws each make 80. If the next number then equals the one noted above,
    // the shuffle of five entries took exactly 80 draws and the empty list none.
    for (int32_t s = 0; s < 80; ++s)
        Random_Next();
    EXPECT_EQ(Random_Next(), after);
}

TEST_F(SequenceTest, StackAndQueue)
{
    CDS_Stack stack;
    // The containers answer with a null pointer when empty; the undefined seen by scripts belongs
    // to the built-ins.
    EXPECT_EQ(stack.Pop(), nullptr);
    EXPECT_EQ(stack.Top(), nullptr);
    const Val a("a"), b("b");
    stack.Push(&a.v);
    stack.Push(&b.v);
    // Pop hands out a pointer to the entry, which stays in the stack's storage. The text must be
    // read before the next Push, since that reuses the cell.
    EXPECT_STREQ(ValueStringText(stack.Pop()), "b");
    stack.Push(&a.v); // overwrites the popped entry, releasing it
    EXPECT_EQ(stack.Size(), 2);
    CDS_Stack copy;
    copy.Assign(&stack);
    EXPECT_STREQ(ValueStringText(copy.Top()), "a");
    // Clear gives the storage back as well as the entries, so the capacity falls to 0.
    stack.Clear();
    EXPECT_EQ(stack.Capacity(), 0);

    CDS_Queue queue;
    EXPECT_EQ(queue.Dequeue(), nullptr);
    for (int32_t i = 0; i < 3; ++i) {
        const Val v(i);
        queue.Enqueue(&v.v);
    }
    queue.Dequeue();
    queue.Dequeue();
    EXPECT_EQ(queue.Size(), 1);
    EXPECT_EQ(queue.Head()->real, 2.0);
    EXPECT_EQ(queue.Tail()->real, 2.0);
}

// Dequeuing only advances the head index until more than half of the forty entries are used up.
// The next step then moves the rest to the front and the head index returns to 0.
TEST_F(SequenceTest, QueueCompactsOnTheTwentyFirstOfFortyDequeues)
{
    CDS_Queue queue;
    for (int32_t i = 0; i < 40; ++i) {
        // Texts are used instead of numbers so that an entry released or mixed up during the move
        // would show.
        const Val v(std::to_string(i).c_str());
        queue.Enqueue(&v.v);
    }
    for (int32_t i = 0; i < 20; ++i)
        queue.Dequeue();
    EXPECT_EQ(queue.HeadIndex(), 20);
    // The pointer is kept across the compaction that this very call triggers, and the text check
    // below reads through it afterwards.
    const ScriptValue* taken = queue.Dequeue();
    EXPECT_EQ(queue.HeadIndex(), 0);
    // Of the forty entries 21 have been taken, which leaves 19, numbered 21 to 39.
    EXPECT_EQ(queue.Size(), 19);
    // The entry just taken survives the move.
    EXPECT_STREQ(ValueStringText(taken), "20");
    EXPECT_STREQ(ValueStringText(queue.Head()), "21");
    EXPECT_STREQ(ValueStringText(queue.Tail()), "39");
}

TEST_F(SequenceTest, PrioritySelectionAndFillIn)
{
    CDS_Priority priority;
    const double priorities[] = {5, 9, 9, 1};
    const char* names[] = {"a", "b", "c", "d"};
    for (int32_t i = 0; i < 4; ++i) {
        const Val value(names[i]), p(priorities[i]);
        priority.Add(&value.v, &p.v);
    }
    // "b" and "c" share the priority 9, and the one added first is chosen.
    EXPECT_STREQ(ValueStringText(priority.FindMax()), "b");
    EXPECT_STREQ(ValueStringText(priority.FindMin()), "d");
    Val result;
    priority.DeleteMin(&result.v);
    EXPECT_EQ(result.Text(), "d");
    const Val a("a");
    // Removing "a" at position 0 fills the gap with the last pair instead of moving all others
    // down, so positions do not follow the order of adding after a delete.
    priority.DeleteValue(&a.v);
    EXPECT_STREQ(ValueStringText(priority.ValueAt(0)), "c"); // the last pair moved in
    EXPECT_EQ(priority.Size(), 2);
    const Val c("c"), twenty(20.0);
    priority.ChangePriority(&c.v, &twenty.v);
    EXPECT_EQ(priority.FindPriority(&c.v)->real, 20.0);
    EXPECT_EQ(priority.FindPriority(&a.v), nullptr);

    CDS_Priority empty;
    // The result starts as text so that the test can tell an untouched variable from one that was
    // really set to the number 0.
    Val zero("was text");
    empty.DeleteMax(&zero.v);
    EXPECT_EQ(zero.Kind(), static_cast<uint32_t>(VALUE_NUMBER));
    EXPECT_EQ(zero.Real(), 0.0);
    EXPECT_EQ(empty.FindMax(), nullptr);
}

// Deleting pairs and adding again never releases a value twice nor leaks one
// (AddressSanitizer and LeakSanitizer watch).
TEST_F(SequenceTest, PriorityChurnOwnsEveryValueOnce)
{
    CDS_Priority priority;
    Val out;
    for (int32_t round = 0; round < 200; ++round) {
        // Every value is a new string, while the priorities run through 0 to 6 and so produce many
        // ties.
        const Val value(("v" + std::to_string(round)).c_str()), p(round % 7);
        priority.Add(&value.v, &p.v);
        // In rounds divisible by 15 both deletes run. In round 0 DeleteMax has already taken "v0",
        // and DeleteValue must then cope with a value that is no longer there.
        if (round % 3 == 0)
            priority.DeleteMax(&out.v);
        if (round % 5 == 0)
            priority.DeleteValue(&value.v);
    }
    CDS_Priority copy;
    // Both queues are destroyed at the end of the test, so the copy has to own its strings
    // separately from the original.
    copy.Assign(&priority);
    EXPECT_EQ(copy.Size(), priority.Size());
}

} // namespace

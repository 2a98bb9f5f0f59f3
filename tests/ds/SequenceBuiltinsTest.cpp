// The list, stack, queue and priority-queue built-ins: argument handling,
// presets, marks, messages and the neutral results.
#include "CDS_List.h"
#include "DsTestSupport.h"

namespace {

using SequenceBuiltinsTest = DsTest;

// Follows one list through adding, replacing, marking, inserting and deleting, with the report
// count checked in between to tell silent failures from reported ones.
TEST_F(SequenceBuiltinsTest, ListAddInsertFindAndMarks)
{
    ReportCapture reports;
    const int32_t l = Handle("ds_list_create");
    Call("ds_list_add", {l, 1, 2, 3});
    EXPECT_EQ(Number("ds_list_size", {l}), 3.0);
    EXPECT_EQ(Call("ds_list_find_value", {l, 2}).Real(), 3.0);
    // Reading past the end of a live list gives undefined and no report; only the handle is a
    // matter for reports.
    EXPECT_TRUE(Call("ds_list_find_value", {l, 10}).IsUndefined());
    EXPECT_EQ(ReportCapture::Missing(), 0);

    Call("ds_list_add", {l}); // the handle alone reports although l exists
    EXPECT_EQ(ReportCapture::Missing(), 1);
    EXPECT_EQ(Number("ds_list_size", {l}), 3.0);

    EXPECT_EQ(Number("ds_list_mark_as_list", {l, 5}), -1.0); // outside: -1, no message
    EXPECT_EQ(ReportCapture::Missing(), 1);
    // Entry 0 is set to 4 first so that the number returned by the marking call can be recognised
    // as the entry's own value.
    Call("ds_list_replace", {l, 0, 4});
    const Val marked = Call("ds_list_mark_as_map", {l, 0});
    EXPECT_EQ(marked.Kind(), static_cast<uint32_t>(VALUE_NUMBER));
    EXPECT_EQ(marked.Real(), 4.0);
    const Val plain = Call("ds_list_find_value", {l, 0});
    EXPECT_EQ(plain.Kind(), static_cast<uint32_t>(VALUE_NUMBER));
    // The mark is visible only in the stored entry. Both the result of the marking call and
    // ds_list_find_value show a plain number.
    EXPECT_EQ(DsList_Lookup(l)->GetValue(0)->kind, kValueMarkDsMap);
    // The result -1 is the same as for an index outside the list, but here the handle is bad and
    // so a report is added.
    EXPECT_EQ(Number("ds_list_mark_as_list", {-4, 0}), -1.0);
    EXPECT_EQ(ReportCapture::Missing(), 2);

    // The insert moves the former entry 1 up, which is why deleting index 1 afterwards removes "x"
    // and the search returns -1 again.
    Call("ds_list_insert", {l, 1, "x"});
    EXPECT_EQ(Number("ds_list_find_index", {l, "x"}), 1.0);
    EXPECT_EQ(Number("ds_list_find_index", {l, "y"}), -1.0);
    Call("ds_list_delete", {l, 1});
    EXPECT_EQ(Number("ds_list_find_index", {l, "x"}), -1.0);
}

// A negative index is handled in two ways: ds_list_set writes a console line and goes on, while
// ds_list_set_post raises a report with another wording.
TEST_F(SequenceBuiltinsTest, ListSetAndItsIncrementForms)
{
    ReportCapture reports;
    ConsoleCapture output(0);
    const int32_t l = Handle("ds_list_create");
    Call("ds_list_add", {l, 1, 2});
    Call("ds_list_set", {l, -1, 0});
    EXPECT_EQ(output.Text(), "LIST " + std::to_string(l) + " index is negative (-1)\n");
    EXPECT_TRUE(ReportCapture::Reports().empty());
    // The list held two entries. Setting index 5 extends it to six, with the new value last.
    Call("ds_list_set", {l, 5, "x"});
    EXPECT_EQ(Number("ds_list_size", {l}), 6.0);
    EXPECT_EQ(Call("ds_list_find_value", {l, 5}).Text(), "x");

    // The post form returns the old value 1 and the pre form the new value 20. The two lookups
    // below show that both store the new value.
    EXPECT_EQ(Number("ds_list_set_post", {l, 0, 10}), 1.0);
    EXPECT_EQ(Number("ds_list_set_pre", {l, 1, 20}), 20.0);
    EXPECT_EQ(Call("ds_list_find_value", {l, 0}).Real(), 10.0);
    EXPECT_EQ(Call("ds_list_find_value", {l, 1}).Real(), 20.0);

    Call("ds_list_set_post", {l, -2, 0});
    EXPECT_EQ(ReportCapture::Count("DS_LIST index is negative (-2)"), 1);
}

// Each call with a bad handle adds exactly one report but the result depends on the function:
// ds_list_size gives 0, the other queries undefined.
TEST_F(SequenceBuiltinsTest, NeutralResultsOfBadHandles)
{
    ReportCapture reports;
    EXPECT_EQ(Number("ds_list_size", {-3}), 0.0);
    EXPECT_TRUE(Call("ds_list_empty", {-3}).IsUndefined());
    // Handle 0 is bad for stacks, queues and priority queues because this test has created none of
    // them.
    EXPECT_TRUE(Call("ds_stack_size", {0}).IsUndefined());
    EXPECT_TRUE(Call("ds_queue_dequeue", {0}).IsUndefined());
    EXPECT_TRUE(Call("ds_priority_find_min", {0}).IsUndefined());
    EXPECT_EQ(ReportCapture::Missing(), 5);
    const int32_t l = Handle("ds_list_create");
    // Here the destination is good and only the source is missing: one report. In the next call
    // both are missing, yet again only one is made, as the destination check ends the call. That
    // gives 5 + 1 + 1 = 7.
    Call("ds_list_copy", {l, 9}); // source checked after the destination
    Call("ds_list_copy", {9, 9});
    EXPECT_EQ(ReportCapture::Missing(), 7);
}

// Checks the order in which each container gives back its values and what it returns once empty.
// Running empty is never reported; the single report comes from a push without values.
TEST_F(SequenceBuiltinsTest, StacksQueuesAndPriorityQueues)
{
    ReportCapture reports;
    const int32_t s = Handle("ds_stack_create");
    Call("ds_stack_push", {s, "a", "b"});
    EXPECT_EQ(Call("ds_stack_top", {s}).Text(), "b");
    EXPECT_EQ(Call("ds_stack_pop", {s}).Text(), "b");
    EXPECT_EQ(Call("ds_stack_pop", {s}).Text(), "a");
    // The stack is empty now. Undefined comes back without a report, as the count of 1 after the
    // next call shows.
    EXPECT_TRUE(Call("ds_stack_pop", {s}).IsUndefined());
    Call("ds_stack_push", {s});
    EXPECT_EQ(ReportCapture::Missing(), 1);

    const int32_t q = Handle("ds_queue_create");
    Call("ds_queue_enqueue", {q}); // silent
    EXPECT_EQ(ReportCapture::Missing(), 1);
    Call("ds_queue_enqueue", {q, 1, 2, 3});
    Call("ds_queue_dequeue", {q});
    Call("ds_queue_dequeue", {q});
    // Three values went in and two came out, so the value 3 is at once the head and the tail.
    EXPECT_EQ(Number("ds_queue_size", {q}), 1.0);
    EXPECT_EQ(Call("ds_queue_head", {q}).Real(), 3.0);
    EXPECT_EQ(Call("ds_queue_tail", {q}).Real(), 3.0);
    Call("ds_queue_dequeue", {q});
    EXPECT_TRUE(Call("ds_queue_dequeue", {q}).IsUndefined());
    EXPECT_EQ(Number("ds_queue_empty", {q}), 1.0);

    const int32_t p = Handle("ds_priority_create");
    EXPECT_TRUE(Call("ds_priority_find_min", {p}).IsUndefined());
    // An empty priority queue answers its two kinds of query differently: finding gives undefined,
    // deleting gives the number 0.
    EXPECT_EQ(Number("ds_priority_delete_max", {p}), 0.0);
    Call("ds_priority_add", {p, "low", 1});
    Call("ds_priority_add", {p, "high", 9});
    EXPECT_EQ(Call("ds_priority_find_max", {p}).Text(), "high");
    EXPECT_EQ(Call("ds_priority_find_priority", {p, "low"}).Real(), 1.0);
    EXPECT_TRUE(Call("ds_priority_find_priority", {p, "none"}).IsUndefined());
    // Raising "low" from 1 to 10 puts it above "high" with 9, so the delete below removes "low"
    // although "high" was the maximum before.
    Call("ds_priority_change_priority", {p, "low", 10});
    EXPECT_EQ(Call("ds_priority_delete_max", {p}).Text(), "low");
    EXPECT_EQ(Number("ds_priority_size", {p}), 1.0);
    const int32_t p2 = Handle("ds_priority_create");
    Call("ds_priority_copy", {p2, p});
    // The copy was made while p held "high". Emptying p afterwards leaves the pair in p2, so the
    // two share no entries.
    Call("ds_priority_delete_value", {p, "high"});
    EXPECT_EQ(Number("ds_priority_empty", {p}), 1.0);
    EXPECT_EQ(Number("ds_priority_size", {p2}), 1.0);
    EXPECT_EQ(ReportCapture::Missing(), 1);
}

// ds_priority_read takes its third argument as a truth (0.7 is on); the others
// as an integer (0.7 truncates to off).
TEST_F(SequenceBuiltinsTest, LegacyFlagOfTheReaders)
{
    // A legacy record: kind, double, string; the value is the string.
    const char* legacyList = "2E0100000100000000000000000000000000F03F0100000078";
    const int32_t l = Handle("ds_list_create");
    // As an integer 0.7 becomes 0, the flag is off, and the record is read for its number instead
    // of its string.
    Call("ds_list_read", {l, legacyList, 0.7});
    EXPECT_EQ(Call("ds_list_find_value", {l, 0}).Kind(), static_cast<uint32_t>(VALUE_NUMBER));
    // The second read goes into the same list, and entry 0 is now the string, so a read replaces
    // the old contents instead of appending to them.
    Call("ds_list_read", {l, legacyList, 1});
    EXPECT_EQ(Call("ds_list_find_value", {l, 0}).Text(), "x");

    const char* legacyPriority = "F601000001000000"
                                 "000000000000000000000040010000007000000000000000000000F03F0100000076";
    const int32_t p = Handle("ds_priority_create");
    // The same 0.7 counts as true here, so the strings are taken. This holds for the priority as
    // well as for the value: the priority comes back as the text "p".
    Call("ds_priority_read", {p, legacyPriority, 0.7});
    EXPECT_EQ(Call("ds_priority_find_max", {p}).Text(), "v");
    EXPECT_EQ(Call("ds_priority_find_priority", {p, "v"}).Text(), "p");
}

TEST_F(SequenceBuiltinsTest, WriteAndReadThroughTheBuiltins)
{
    const int32_t a = Handle("ds_list_create");
    Call("ds_list_add", {a, 1, "two", 3});
    const Val text = Call("ds_list_write", {a});
    const int32_t b = Handle("ds_list_create");
    Call("ds_list_read", {b, text});
    // Comparing the written forms checks number, text and order of all entries in one step.
    EXPECT_EQ(Call("ds_list_write", {b}).Text(), text.Text());

    const int32_t s = Handle("ds_stack_create");
    Call("ds_stack_push", {s, 1, 2});
    const int32_t s2 = Handle("ds_stack_create");
    // The stack was filled with 1 and then 2, so 2 must come off the copy first. A reader that
    // pushed the entries in reverse would give 1.
    Call("ds_stack_read", {s2, Call("ds_stack_write", {s})});
    EXPECT_EQ(Call("ds_stack_pop", {s2}).Real(), 2.0);

    const int32_t q = Handle("ds_queue_create");
    Call("ds_queue_enqueue", {q, "x", "y"});
    // Taking "x" out before writing shows that the text holds only what is still queued: the copy
    // has one entry, "y", and not two.
    Call("ds_queue_dequeue", {q});
    const int32_t q2 = Handle("ds_queue_create");
    Call("ds_queue_read", {q2, Call("ds_queue_write", {q})});
    EXPECT_EQ(Call("ds_queue_head", {q2}).Text(), "y");
    EXPECT_EQ(Number("ds_queue_size", {q2}), 1.0);
}

} // namespace

#include "DsDebug.h"

namespace {

// The debugger functions address single values by index and return false, without a value, for a
// handle or index that names nothing. What they write is checked through the ordinary built-ins.
TEST_F(SequenceBuiltinsTest, DebuggerReadsAndWritesSingleValues)
{
    const int32_t s = Handle("ds_stack_create");
    Call("ds_stack_push", {s, 1, 2});
    Val out;
    // Stack indices count from the bottom, so 0 is the value pushed first and 1 the top.
    EXPECT_TRUE(Debug_GetStackValue(s, 0, &out.v));
    EXPECT_EQ(out.Real(), 1.0);
    EXPECT_TRUE(Debug_SetStackValue(s, 1, P(Val("two"))));
    EXPECT_EQ(Call("ds_stack_top", {s}).Text(), "two");
    // With two entries the index 2 equals the count and is refused: the setter does not extend the
    // stack.
    EXPECT_FALSE(Debug_SetStackValue(s, 2, P(Val(0))));
    EXPECT_FALSE(Debug_GetStackValue(s + 1, 0, &out.v));

    const int32_t q = Handle("ds_queue_create");
    Call("ds_queue_enqueue", {q, "a", "b"});
    Call("ds_queue_dequeue", {q});
    // Queue indices count from the current head and not from the first value ever stored. After
    // one dequeue index 0 is "b", and index 1 is already outside.
    EXPECT_TRUE(Debug_GetQueueValue(q, 0, &out.v));
    EXPECT_EQ(out.Text(), "b");
    EXPECT_TRUE(Debug_SetQueueValue(q, 0, P(Val("c"))));
    EXPECT_EQ(Call("ds_queue_head", {q}).Text(), "c");
    EXPECT_FALSE(Debug_SetQueueValue(q, 1, P(Val(0))));

    const int32_t p = Handle("ds_priority_create");
    Call("ds_priority_add", {p, "v", 3});
    Val priority;
    EXPECT_TRUE(Debug_GetPriorityValue(p, 0, &out.v, &priority.v));
    EXPECT_EQ(out.Text(), "v");
    EXPECT_EQ(priority.Real(), 3.0);
    // A null pointer for the value leaves it untouched and changes only the priority, so "v" can
    // still be looked up and now has priority 8.
    EXPECT_TRUE(Debug_SetPriorityValue(p, 0, nullptr, P(Val(8))));
    EXPECT_EQ(Call("ds_priority_find_priority", {p, "v"}).Real(), 8.0);
    EXPECT_FALSE(Debug_SetPriorityValue(p, 1, P(Val(0)), nullptr));
}

} // namespace

// Vertex buffers without a GPU, through the vertex-buffer and vertex-format groups'
// built-ins: the checked writers and their messages, the fast writers' guards (with
// a mutation fuzz of write sequences), sizes, and creation from byte buffers.
#include "Buffer.h"
#include "BufferHooks.h"
#include "BufferTable.h"
#include "BuiltinCall.h"
#include "CodeFunction.h"
#include "Console.h"
#include "RunnerHooks.h"
#include "RunnerState.h"
#include "RuntimeError.h"
#include "ScratchText.h"
#include "ScriptValue.h"
#include "ValueConvert.h"
#include "VertexBuffer.h"
#include "VertexFormat.h"
#include "VertexFormatBuiltins.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Both handlers below are plain function pointers with no context argument, so the texts they
// catch have to live at namespace scope. SetUp clears the list, and tests clear it again where a
// count must belong to one call.
std::vector<std::string> g_messages;

bool CollectRaise(const char* message)
{
    g_messages.emplace_back(message ? message : "");
    return true;
}

// Reports that arrive through the dialog go into the same list as raised ones, so Count need not
// know which route a builtin's message took.
int CatchDialog()
{
    g_messages.emplace_back(ErrorDialog.text ? ErrorDialog.text : "");
    return 0;
}

class VertexBufferTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The headless flag and the pending room are process-wide, so their old values are kept in
        // the fixture and put back by TearDown.
        m_headless = RunnerHeadless;
        RunnerHeadless = false;
        RuntimeError_ResetState();
        ErrorHooks = RuntimeErrorHooks{};
        ErrorHooks.raiseHandler = &CollectRaise;
        ErrorHooks.showErrorDialog = &CatchDialog;
        g_messages.clear();
        // The function table is emptied before the two groups register, so the names Call looks up
        // resolve to entries made for this test.
        Code_Function_Free();
        RegisterVertexFormatBuiltins();
        RegisterVertexBufferBuiltins();
        VertexBuffer_InstallBufferHooks();
        VertexFormatBuiltins_Reset();
        VertexFormat_Shutdown();
        // Tests pass numbers such as 5 and 12345 as ids that no format has. Restarting the ids
        // keeps those numbers unused however many tests ran before in the same process.
        VertexFormat_ResetIdsForTest();
        m_room = PendingRoomChange;
        // mkstemp overwrites the six X characters in place, so this must be a writable array and
        // not a pointer to a literal. The descriptor it opens is closed at once because only the
        // unique name is needed.
        char path[] = "/tmp/vertex_console_XXXXXX";
        const int fd = mkstemp(path);
        if (fd >= 0)
            close(fd);
        m_console = path;
        // Order warnings go to the console and not to the error hooks, so they are sent to a file
        // that Console() can read back.
        Console_SetFile(0, m_console);
    }

    void TearDown() override
    {
        Console_SetFile(0, "");
        std::remove(m_console.c_str());
        // Vertex buffers are freed first, while the formats whose ids they hold still exist.
        VertexBuffer_FreeAll();
        VertexBuffer_RemoveBufferHooks();
        VertexFormatBuiltins_Reset();
        VertexFormat_Shutdown();
        Code_Function_Free();
        Buffer_DeleteAll();
        ErrorHooks = RuntimeErrorHooks{};
        RuntimeError_ResetState();
        PendingRoomChange = m_room;
        RunnerHeadless = m_headless;
    }

    // Runs a builtin by name as a script would, with numeric arguments only, and returns its
    // numeric result. An unknown name fails the test but does not stop the call.
    double Call(const char* name, std::vector<double> numbers = {})
    {
        int32_t id = -1;
        EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
        // Sized up front because pointers to the elements are collected below; growing the vector
        // in the loop would leave the earlier pointers dangling.
        std::vector<ScriptValue> values(numbers.size());
        std::vector<ScriptValue*> pointers;
        for (size_t i = 0; i < numbers.size(); ++i) {
            SetReal(&values[i], numbers[i]);
            pointers.push_back(&values[i]);
        }
        ScriptValue result{};
        // A builtin that leaves its result alone yields -99, which cannot be mistaken for the -1
        // or 0 that failing builtins return in these tests. A result that is not a number gives
        // the same value.
        SetReal(&result, -99.0);
        CallBuiltinByIndex(nullptr, nullptr, &result, static_cast<int32_t>(pointers.size()), id, pointers.data());
        ScratchText_Reset();
        // A fatal report ends the game; the next call starts a new one.
        ErrorState.aborting = false;
        PendingRoomChange = m_room;
        return ValueKindOf(&result) == VALUE_NUMBER ? ValueToReal(&result) : -99.0;
    }

    // Counts messages that contain the text, not occurrences of it, so an expected string may be
    // only part of the full report.
    static int Count(const std::string& text)
    {
        int n = 0;
        for (const std::string& m : g_messages)
            n += m.find(text) != std::string::npos;
        return n;
    }

    // The file is reopened and read from the start each time, so the result holds everything
    // logged since SetUp, not just the last call's output.
    std::string Console() const
    {
        std::ifstream in(m_console);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // The order of the adders fixes the element offsets. Each adder is called without arguments,
    // so formats with custom elements are built by hand instead.
    double Format(std::initializer_list<const char*> adders)
    {
        Call("vertex_format_begin");
        for (const char* adder : adders)
            Call(adder);
        return Call("vertex_format_end");
    }

    bool m_headless = false;
    int32_t m_room = 0;
    std::string m_console;
};

// Copying the bytes avoids the alignment and aliasing rules that a pointer cast into a byte block
// would break.
float FloatAt(const uint8_t* data, size_t at)
{
    float f = 0;
    std::memcpy(&f, data + at, 4);
    return f;
}

uint32_t WordAt(const uint8_t* data, size_t at)
{
    uint32_t w = 0;
    std::memcpy(&w, data + at, 4);
    return w;
}

TEST_F(VertexBufferTest, CheckedWritersPlaceElementsAtTheirOffsets)
{
    // Position takes 8 bytes at offset 0, colour 4 at offset 8 and texcoord 8 at offset 12, giving
    // a 20-byte vertex.
    const double format = Format({"vertex_format_add_position", "vertex_format_add_colour",
                                  "vertex_format_add_texcoord"});
    const double vb = Call("vertex_create_buffer");
    EXPECT_EQ(vb, 0.0);
    EXPECT_EQ(Call("vertex_get_buffer_size", {vb}), 32768.0);
    EXPECT_EQ(Call("vertex_get_number", {vb}), 0.0);
    Call("vertex_begin", {vb, format});
    // Colour first: stored at its offset, with one warning for the position.
    Call("vertex_colour", {vb, 0x112233, 0.5});
    // The position still goes to offset 0 although the colour was written before it. These two
    // calls fill the gaps and complete the first vertex.
    Call("vertex_position", {vb, 1.5, -2.0});
    Call("vertex_texcoord", {vb, 0.25, 0.75});
    Call("vertex_position", {vb, 3, 4});
    Call("vertex_argb", {vb, static_cast<double>(0xAABBCCDDu)});
    Call("vertex_texcoord", {vb, 1, 1});
    Call("vertex_end", {vb});
    // The streamed front() is evaluated only when the check fails, and then the list has at least
    // one entry.
    EXPECT_TRUE(g_messages.empty()) << g_messages.front();
    const std::string warning = "warning - vertex_colour - vertex buffer is being filled out of order, should be "
                                "filled in same order as format declaration\n";
    EXPECT_EQ(Console(), warning);
    EXPECT_EQ(Call("vertex_get_number", {vb}), 2.0);
    const VertexBuffer* buffer = VertexBuffer_Get(0);
    ASSERT_NE(buffer, nullptr);
    // Two vertices of 20 bytes. The second one therefore starts at 20, and its colour is read at
    // 20 + 8 = 28.
    EXPECT_EQ(buffer->writePosition, 40u);
    EXPECT_EQ(FloatAt(buffer->data, 0), 1.5f);
    EXPECT_EQ(FloatAt(buffer->data, 4), -2.0f);
    EXPECT_EQ(WordAt(buffer->data, 8), 0x7F112233u); // alpha 0.5 x 255 truncated
    EXPECT_EQ(FloatAt(buffer->data, 12), 0.25f);
    EXPECT_EQ(FloatAt(buffer->data, 20), 3.0f);
    EXPECT_EQ(WordAt(buffer->data, 28), 0xAABBCCDDu);
    // After vertex_end the format is kept for submitting, while the builder's format is back to
    // -1, the mark of a buffer that is not being built.
    EXPECT_EQ(buffer->submitFormat, static_cast<int64_t>(format));
    EXPECT_EQ(buffer->builderFormat, -1);
}

TEST_F(VertexBufferTest, TypeOnlyWritersFillTheFirstFreeElementOfTheirType)
{
    // The layout is 12 bytes of position, two float2 elements at 12 and 20, and four bytes at 28,
    // so one vertex is 32 bytes.
    Call("vertex_format_begin");
    Call("vertex_format_add_position_3d");
    Call("vertex_format_add_custom", {2, 4}); // float2 texcoord
    Call("vertex_format_add_custom", {2, 9}); // float2 of another usage
    Call("vertex_format_add_custom", {6, 9}); // four bytes
    const double format = Call("vertex_format_end");
    const double vb = Call("vertex_create_buffer_ext", {10});
    // A request for 10 bytes is raised to 256.
    EXPECT_EQ(Call("vertex_get_buffer_size", {vb}), 256.0);
    Call("vertex_begin", {vb, format});
    Call("vertex_float3", {vb, 1, 2, 3});
    Call("vertex_float2", {vb, 4, 5});
    // The float2 at offset 12 is already filled in this vertex, so the same call now lands on the
    // next one, at offset 20.
    Call("vertex_float2", {vb, 6, 7});
    // Only the low byte of each argument is kept: 0x101 becomes 01 and 0xFFFF becomes FF. The
    // bytes 01 02 03 FF read back as 0xFF030201 on a little-endian machine.
    Call("vertex_ubyte4", {vb, 0x101, 2, 3, 0xFFFF});
    EXPECT_TRUE(g_messages.empty());
    EXPECT_EQ(Console(), ""); // type-only writers give no order warnings
    const VertexBuffer* buffer = VertexBuffer_Get(static_cast<int64_t>(vb));
    EXPECT_EQ(Call("vertex_get_number", {vb}), 1.0);
    EXPECT_EQ(FloatAt(buffer->data, 12), 4.0f);
    EXPECT_EQ(FloatAt(buffer->data, 20), 6.0f);
    EXPECT_EQ(WordAt(buffer->data, 28), 0xFF030201u);
}

TEST_F(VertexBufferTest, MisuseIsReportedAndWritesNothing)
{
    const double format = Format({"vertex_format_add_position", "vertex_format_add_colour"});
    const double vb = Call("vertex_create_buffer");
    struct Case {
        const char* name;
        std::vector<double> args;
        const char* message;
    };
    // These run before any vertex_begin succeeds. One buffer exists, so handles 5, 7 and 9 name
    // nothing, and the begin with format 12345 must not leave the real buffer open for writing.
    const std::vector<Case> before = {
        {"vertex_position", {vb, 1, 2}, "VERTEX BUILDER: Must use vertex_begin() before writing to buffer"},
        {"vertex_position", {vb, 1}, "VERTEX BUILDER: Illegal argument count"},
        {"vertex_position", {7, 1, 2}, "VERTEX BUILDER: Illegal vertex buffer specified."},
        {"vertex_begin", {vb, 12345}, "Illegal vertex format specified"},
        {"vertex_begin", {9, format}, "Illegal vertex buffer specified"},
        {"vertex_submit", {vb, 4, -1}, "vertex_submit: Must finish with vertex_end() before submitting."},
        {"vertex_submit", {vb, 4}, "vertex_submit: Illegal argument count"},
        {"vertex_create_buffer", {1}, "vertex_create_buffer: Illegal argument count"},
        {"vertex_get_number", {5}, "vertex_get_number: specified vertex buffer doesn't exists"},
        {"vertex_get_buffer_size", {5}, "Vertex Buffer index is out of range"},
        {"vertex_delete_buffer", {5}, "vertex_delete_buffer: Invalid vertex buffer specified"},
    };
    for (const Case& c : before) {
        g_messages.clear();
        Call(c.name, c.args);
        EXPECT_EQ(Count(c.message), 1) << c.name << ": " << c.message;
    }
    // The failure values differ by builtin: creation and size give -1, while the vertex count
    // gives 0.
    EXPECT_EQ(Call("vertex_create_buffer", {1}), -1.0);
    EXPECT_EQ(Call("vertex_get_buffer_size", {5}), -1.0);
    EXPECT_EQ(Call("vertex_get_number", {5}), 0.0);

    Call("vertex_begin", {vb, format});
    for (int i = 0; i < 3; ++i) {
        Call("vertex_position", {vb, 1, 2});
        Call("vertex_colour", {vb, 255, 1});
    }
    g_messages.clear();
    // Three vertices are complete, so the first call opens a fourth and is accepted. The second
    // finds the position already filled and is refused, which leaves the vertex waiting for its
    // colour.
    Call("vertex_position", {vb, 1, 2});
    Call("vertex_position", {vb, 1, 2});
    EXPECT_EQ(Count("VERTEX BUILDER: element already written, must write the whole vertex first"), 1);
    Call("vertex_texcoord", {vb, 1, 2});
    EXPECT_EQ(Count("VERTEX BUILDER: Vertex format does not contain selected type."), 1);
    EXPECT_EQ(Call("vertex_get_number", {vb}), 3.0);
    // Ending in the middle of a vertex is refused and the builder stays open, which is why the
    // freeze below fails too. Writing the missing colour completes the fourth vertex, and the next
    // end succeeds.
    Call("vertex_end", {vb});
    EXPECT_EQ(Count("Must finish writing vertex before end."), 1);
    Call("vertex_freeze", {vb});
    EXPECT_EQ(Count("vertex_freeze: must end the vertex builder first"), 1);
    Call("vertex_colour", {vb, 255, 1});
    Call("vertex_end", {vb});
    EXPECT_EQ(Call("vertex_get_number", {vb}), 4.0);
    // A format deleted while a buffer is built.
    const double other = Format({"vertex_format_add_position", "vertex_format_add_colour"});
    Call("vertex_begin", {vb, other});
    Call("vertex_format_delete", {other});
    g_messages.clear();
    // The buffer still holds the id of the deleted format, and the write reports it instead of
    // using a stale layout.
    Call("vertex_position", {vb, 1, 2});
    EXPECT_EQ(Count("VERTEX BUILDER: vertex format invalid"), 1);
}

TEST_F(VertexBufferTest, BlocksGrowByHalfPlusAVertexAndHandlesAreReused)
{
    const double format = Format({"vertex_format_add_position", "vertex_format_add_colour"});
    const double vb = Call("vertex_create_buffer_ext", {256});
    Call("vertex_begin", {vb, format});
    for (int i = 0; i < 21; ++i) {
        Call("vertex_position", {vb, static_cast<double>(i), 0});
        Call("vertex_colour", {vb, 255, 1});
    }
    Call("vertex_end", {vb});
    // 256 holds 21 vertices of 12 bytes (252); the 22nd grows it to 256 + 128 + 12.
    EXPECT_EQ(Call("vertex_get_buffer_size", {vb}), 256.0);
    // Beginning again rewinds to the start. If these 22 vertices were appended to the earlier 21,
    // they would need 516 bytes and not fit the size checked below.
    Call("vertex_begin", {vb, format});
    for (int i = 0; i < 22; ++i) {
        Call("vertex_position", {vb, static_cast<double>(i), 0});
        Call("vertex_colour", {vb, 255, 1});
    }
    EXPECT_EQ(Call("vertex_get_buffer_size", {vb}), 396.0);
    // Vertex 21 starts at byte 252 and crosses the old 256-byte end, so it is the one that forced
    // the growth. The block is fetched only now because growing may have moved it.
    EXPECT_EQ(FloatAt(VertexBuffer_Get(0)->data, 21 * 12), 21.0f);
    const double second = Call("vertex_create_buffer");
    const double third = Call("vertex_create_buffer");
    EXPECT_EQ(second, 1.0);
    EXPECT_EQ(third, 2.0);
    Call("vertex_delete_buffer", {second});
    // The freed slot 1 is handed out before a new slot after 2 is used.
    EXPECT_EQ(Call("vertex_create_buffer"), 1.0);
    EXPECT_EQ(VertexBuffer_TableSize(), 32);
    // Handles 0 to 2 are live, so 3 to 31 fill the table of 32, and the last pass needs slot 32,
    // which doubles the table.
    for (int i = 3; i < 33; ++i)
        Call("vertex_create_buffer");
    EXPECT_EQ(VertexBuffer_TableSize(), 64);
    // Script sizes beyond what a buffer may hold fail cleanly.
    EXPECT_EQ(Call("vertex_create_buffer_ext", {4294967295.0}), -1.0);
}

TEST_F(VertexBufferTest, ByteBuffersMakeVertexBuffersAndReadThemBack)
{
    const double format = Format({"vertex_format_add_position", "vertex_format_add_colour"});
    const int32_t bytes = Buffer_Create(64, buffer_wrap, 1);
    Buffer_Standard* source = Buffer_GetByIndex(bytes);
    ASSERT_NE(source, nullptr);
    // Each byte holds its own index, so a value read from a vertex buffer tells which source
    // offset it came from.
    for (int32_t i = 0; i < 64; ++i)
        source->data[i] = static_cast<uint8_t>(i);
    // Thirty used bytes hold two whole 12-byte vertices and 6 spare bytes. The plain form copies
    // all 30 but counts only the whole vertices.
    source->usedSize = 30;
    const double vb = Call("vertex_create_buffer_from_buffer", {static_cast<double>(bytes), format});
    ASSERT_GE(vb, 0.0);
    const VertexBuffer* made = VertexBuffer_Get(static_cast<int64_t>(vb));
    EXPECT_EQ(made->capacity, 256u);
    EXPECT_EQ(made->writePosition, 30u);
    EXPECT_EQ(made->vertexCount, 2);
    EXPECT_EQ(made->data[29], 29);
    // The source has 30 at this index, so a zero shows that the copy stopped at the used size and
    // not at the end of the 64-byte block.
    EXPECT_EQ(made->data[30], 0);
    // The ext form copies exactly count vertices from the offset, wrapping around.
    const double ext = Call("vertex_create_buffer_from_buffer_ext", {static_cast<double>(bytes), format, 60, 2});
    ASSERT_GE(ext, 0.0);
    const VertexBuffer* wrapped = VertexBuffer_Get(static_cast<int64_t>(ext));
    // Two vertices of 12 bytes, allocated exactly: the 256-byte minimum of the plain form does not
    // apply here.
    EXPECT_EQ(wrapped->capacity, 24u);
    EXPECT_EQ(wrapped->vertexCount, 2);
    // Source bytes 60 to 63 fill the first four places, then reading wraps to 0, so place 4 holds
    // 0 and place 23 holds 19.
    EXPECT_EQ(wrapped->data[0], 60);
    EXPECT_EQ(wrapped->data[4], 0);
    EXPECT_EQ(wrapped->data[23], 19);
    BufferVertexSource view;
    // The byte-buffer side reaches vertex buffers through these hooks, installed in SetUp. The
    // view carries a format id, which the second hook turns into the vertex size of 8 + 4 bytes.
    ASSERT_TRUE(BufferHooks.vertexBuffer(static_cast<int32_t>(ext), &view));
    EXPECT_EQ(view.vertexCount, 2);
    EXPECT_EQ(BufferHooks.vertexFormatSize(view.formatId), 12);
    struct Case {
        const char* name;
        std::vector<double> args;
        const char* message;
    };
    // Handle 99 and format 5 were never created. The last two rows ask for a count too large to
    // allocate, 3e9 vertices of 12 bytes, and for a count of zero, which is refused as well.
    const std::vector<Case> cases = {
        {"vertex_create_buffer_from_buffer", {static_cast<double>(bytes)},
         "vertex_create_buffer_from_buffer: Illegal argument count"},
        {"vertex_create_buffer_from_buffer", {99, format},
         "vertex_create_buffer_from_buffer: specified buffer doesn't exists"},
        {"vertex_create_buffer_from_buffer", {static_cast<double>(bytes), 5},
         "vertex_create_buffer_from_buffer: specified vertex format doesn't exist"},
        {"vertex_create_buffer_from_buffer_ext", {99, format, 0, 1},
         "vertex_create_buffer_from_buffer_ext: specified buffer doesn't exists"},
        {"vertex_create_buffer_from_buffer_ext", {static_cast<double>(bytes), format, 0, 3e9},
         "vertex_create_buffer_from_buffer_ext: could not create vertex buffer"},
        {"vertex_create_buffer_from_buffer_ext", {static_cast<double>(bytes), format, 0, 0},
         "vertex_create_buffer_from_buffer_ext: could not create vertex buffer"},
    };
    for (const Case& c : cases) {
        g_messages.clear();
        EXPECT_EQ(Call(c.name, c.args), -1.0) << c.message;
        EXPECT_EQ(Count(c.message), 1) << c.message;
    }
}

// Random write sequences through the fast writers: whatever the order, handles and
// formats, nothing is written outside a buffer (the sanitizers watch the block).
TEST_F(VertexBufferTest, FastWritersNeverLeaveTheirBuffer)
{
    VertexBuffer_SetReleaseMode(true);
    const double formats[] = {
        Format({"vertex_format_add_position", "vertex_format_add_colour"}),
        Format({"vertex_format_add_position_3d", "vertex_format_add_normal", "vertex_format_add_colour",
                "vertex_format_add_texcoord"}),
        Format({"vertex_format_add_colour"}),
    };
    const char* writers[] = {"vertex_position", "vertex_position_3d", "vertex_colour", "vertex_argb",
                             "vertex_texcoord", "vertex_normal",     "vertex_float1", "vertex_float2",
                             "vertex_float3",   "vertex_float4",     "vertex_ubyte4"};
    // The fixed seed makes each run take the same sequence, so a failure can be repeated.
    std::mt19937 random(20261214);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
    // The requested sizes start small so that writes soon reach the end of a block.
    std::vector<double> handles = {Call("vertex_create_buffer_ext", {1}), Call("vertex_create_buffer_ext", {300})};
    for (int step = 0; step < 20000; ++step) {
        // About one step in ten uses a number from -1 to 3 in place of a remembered handle, which
        // mixes invalid handles with ones that may be live.
        const double vb = pick(10) == 0 ? static_cast<double>(pick(5)) - 1.0 : handles[static_cast<size_t>(pick(2))];
        switch (pick(40)) {
        case 0: Call("vertex_begin", {vb, formats[pick(3)]}); break;
        case 1: Call("vertex_end", {vb}); break;
        case 2: Call("vertex_freeze", {vb}); break;
        case 3:
            Call("vertex_delete_buffer", {vb});
            // The new handle goes into a random slot, so the other slot may keep the deleted
            // handle or come to name the same buffer. Requested sizes run from 0 to 63.
            handles[static_cast<size_t>(pick(2))] = Call("vertex_create_buffer_ext", {static_cast<double>(pick(64))});
            break;
        // The format may belong to a buffer that is being built, and its id stays in the list, so
        // later begins can pass an id that is already deleted.
        case 4: Call("vertex_format_delete", {formats[pick(3)]}); break;
        default:
            // Every writer gets five arguments, whatever number it takes, so the argument count is
            // part of what is exercised.
            Call(writers[pick(11)], {vb, 1, 2, 3, 4});
            break;
        }
        // Reports are expected here and not checked; clearing them keeps the list from growing
        // over 20000 steps.
        g_messages.clear();
    }
    for (double vb : handles) {
        // A remembered handle may have been deleted in the last steps, so both the buffer and its
        // block are tested for null before the bounds check.
        if (const VertexBuffer* b = VertexBuffer_Get(static_cast<int64_t>(vb))) {
            if (b->data) {
                EXPECT_LE(b->writePosition, b->capacity);
            }
        }
    }
    // TearDown does not reset this mode, so a test that turns it on must turn it off again.
    VertexBuffer_SetReleaseMode(false);
}

TEST_F(VertexBufferTest, ReleaseModeSwapsTheWritersAndBack)
{
    int32_t id = -1;
    ASSERT_TRUE(Code_Function_Find("vertex_position", &id));
    // The function pointer is copied out, so it still names the checked writer after the table
    // entry is swapped.
    const BuiltinFunction checked = Code_Function_Entry(id).function;
    VertexBuffer_SetReleaseMode(true);
    EXPECT_NE(Code_Function_Entry(id).function, checked);
    const double format = Format({"vertex_format_add_position", "vertex_format_add_colour"});
    const double vb = Call("vertex_create_buffer");
    Call("vertex_begin", {vb, format});
    // The fast writers append in call order: colour first lands where the position goes.
    Call("vertex_colour", {vb, 0x0000FF, 1});
    Call("vertex_position", {vb, 5, 6});
    Call("vertex_end", {vb});
    // Twelve bytes were appended, which is one vertex of this format even though its elements are
    // in the wrong places.
    EXPECT_EQ(Call("vertex_get_number", {vb}), 1.0);
    // Alpha 1 becomes FF in the top byte above the colour 0000FF. The position follows at offset 4
    // instead of 0.
    EXPECT_EQ(WordAt(VertexBuffer_Get(0)->data, 0), 0xFF0000FFu);
    EXPECT_EQ(FloatAt(VertexBuffer_Get(0)->data, 4), 5.0f);
    EXPECT_TRUE(g_messages.empty());
    // Without a begin they do nothing.
    Call("vertex_position", {vb, 7, 8});
    // An accepted write would have moved the position from 12 to 20.
    EXPECT_EQ(VertexBuffer_Get(0)->writePosition, 12u);
    VertexBuffer_SetReleaseMode(false);
    EXPECT_EQ(Code_Function_Entry(id).function, checked);
}

} // namespace

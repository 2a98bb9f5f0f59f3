// Byte buffers through the buffer built-ins: files checked by Python's struct,
// base64, hashlib and zlib; the edge cases of the buffer types as tables; the
// table's slots; asynchronous groups through callbuiltins with frames.
#include "FileAreaTestSupport.h"

#include "Buffer.h"
#include "BufferAsync.h"
#include "BufferHooks.h"
#include "BufferTable.h"
#include "Console.h"
#include "FileAreas.h"
#include "FileSupport.h"
#include "MemoryManager.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace libtest;

namespace {

// Starts each test with the buffer built-ins registered and ends it with the table shut down, so
// the tests can count on the first buffer they make having index 0.
class BufferTest : public FileAreaTest {
protected:
    void SetUp() override
    {
        FileAreaTest::SetUp();
        RegisterBufferBuiltins();
    }
    void TearDown() override
    {
        Buffers_Shutdown();
        // The hooks are a global table into which some tests put lambdas. An empty table here
        // keeps those stubs from being called by the next test.
        BufferHooks = BufferHookTable{};
        FileAreaTest::TearDown();
    }
    // A new buffer's index.
    int Create(int size, int type, int alignment)
    {
        // The index comes back as text such as "real 3", and the number starts after the five
        // characters of "real ". A failed creation marks the test but still returns a number, so
        // later checks may fail as well.
        const std::string made = Call("buffer_create", {size, type, alignment});
        EXPECT_EQ(made.rfind("real ", 0), 0u) << made;
        return std::atoi(made.c_str() + 5);
    }
};

// One value of every data type, written by buffer_write, saved, and read back by
// Python's struct with the same layout.
TEST_F(BufferTest, SavedFilesReadByPythonStruct)
{
    // Starting at one byte makes the buffer grow during the writes. Alignment 1 packs the values
    // without gaps, as the "<" layout of Python's struct does.
    const int b = Create(1, buffer_grow, 1);
    struct Item {
        int type;
        Arg value;
        const char* format;
        const char* python;
    };
    const Item items[] = {
        {buffer_u8, 200, "B", "200"},
        {buffer_s8, -100, "b", "-100"},
        {buffer_u16, 65000, "H", "65000"},
        {buffer_s16, -30000, "h", "-30000"},
        {buffer_u32, 4000000000.0, "I", "4000000000"},
        {buffer_s32, -2000000000, "i", "-2000000000"},
        {buffer_f16, 1.5, "e", "1.5"},
        {buffer_f32, 0.1, "f", "0.10000000149011612"},
        {buffer_f64, 0.1, "d", "0.1"},
        {buffer_bool, 1, "?", "True"},
        {buffer_u64, Int64(-2), "q", "-2"},
    };
    std::string format = "<";
    std::string expected = "(";
    // Builds the struct format and the tuple Python should print alongside the writes, so a new
    // item needs no change further down. The order of the items is the order of the bytes in the
    // file.
    for (const Item& item : items) {
        EXPECT_EQ(Call("buffer_write", {b, item.type, item.value}), "real 0") << item.format;
        format += item.format;
        expected += std::string(item.python) + ", ";
    }
    // buffer_string adds a terminating zero byte and buffer_text does not, which is why the
    // expected tail has \x00 between "héllo" and "ab" but none after "ab". The é takes two bytes
    // in UTF-8.
    EXPECT_EQ(Call("buffer_write", {b, buffer_string, "héllo"}), "real 0");
    EXPECT_EQ(Call("buffer_write", {b, buffer_text, "ab"}), "real 0");
    EXPECT_EQ(Call("buffer_save", {b, "typed.bin"}), "real 0");
    expected += "b'h\\xc3\\xa9llo\\x00ab')";

    // The halfway case rounds away from zero; 65520 is past the largest half.
    const int h = Create(4, buffer_fixed, 1);
    // 1.00048828125 is 1 + 2^-11, midway between the halves 0x3c00 (1) and 0x3c01 (1.0009765625).
    // Rounding ties to even would give 0x3c00, so 0x3c01 tells the two rules apart.
    Call("buffer_write", {h, buffer_f16, 1.00048828125});
    Call("buffer_write", {h, buffer_f16, 65520});
    Call("buffer_save", {h, "half.bin"});
    // struct.calcsize gives the length of the typed values, so Python can split the file there:
    // the first part is unpacked, and the rest is printed as raw bytes.
    EXPECT_EQ(Python("import struct\ndata = open('" + m_save + "typed.bin', 'rb').read()\nn = struct.calcsize('" +
                     format + "')\nprint(struct.unpack('" + format + "', data[:n]) + (data[n:],))\n"
                     "d = open('" + m_save + "half.bin', 'rb').read()\n"
                     "print(hex(struct.unpack('<H', d[:2])[0]), struct.unpack('<ee', d))"),
              expected + "\n0x3c01 (1.0009765625, inf)");
    EXPECT_EQ(Call("buffer_peek", {h, 0, buffer_f16}), "real 1.0009765625");
    EXPECT_EQ(Call("buffer_peek", {h, 2, buffer_f16}), "real inf");
}

TEST_F(BufferTest, LoadsFilesPythonWrote)
{
    // The packed values take 4 + 2 + 8 + 1 + 8 = 23 bytes and the text with its zero byte 5 more,
    // which gives the size of 28 checked below.
    Python("import struct\nopen('" + m_save + "py.bin', 'wb').write(struct.pack('<IhdBq', 4294967295, -5, "
           "-0.25, 7, -9) + b'text\\x00')");
    const std::string loaded = Call("buffer_load", {"py.bin"});
    ASSERT_EQ(loaded, "real 0");
    EXPECT_EQ(Call("buffer_get_size", {0}), "real 28");
    EXPECT_EQ(Call("buffer_get_type", {0}), "real 1");
    // The kind depends on the type read: the small integers come back as int32, but an unsigned
    // 32-bit value as int64, since 4294967295 does not fit in an int32. The 64-bit value reads as
    // signed.
    const char* expected[] = {"int64 4294967295", "int32 -5", "real -0.25", "int32 7", "int64 -9", "string \"text\""};
    const int types[] = {buffer_u32, buffer_s16, buffer_f64, buffer_u8, buffer_u64, buffer_string};
    // Reads move the position on, so this works only while the types stand in the order in which
    // Python packed them.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(Call("buffer_read", {0, types[i]}), expected[i]);
    EXPECT_EQ(Call("buffer_load", {"missing.bin"}), "real -1");
    EXPECT_NE(TakeLog().find("ERROR!!! :: Failed to open file: missing.bin for buffer_load()\n"), std::string::npos);

    // A bundle file is read when the save area does not have it.
    WriteFile(m_game + "bundled.bin", "xyz");
    // The index is 1 because the failed load above took no slot. Offset 2 of "xyz" then holds z,
    // which is 122.
    EXPECT_EQ(Call("buffer_load", {"bundled.bin"}), "real 1");
    EXPECT_EQ(Call("buffer_peek", {1, 2, buffer_u8}), "int32 122");
}

TEST_F(BufferTest, DigestsAndBase64AgainstPython)
{
    const int b = Create(300, buffer_fixed, 1);
    for (int i = 0; i < 300; ++i)
        Call("buffer_write", {b, buffer_u8, (i * 37) % 256});
    const std::string bytes = "bytes((i * 37) % 256 for i in range(300))";
    // Takes the text out of a description such as string "abc": 8 characters before it, one quote
    // after it, 9 in all.
    auto value = [](const std::string& described) { return described.substr(8, described.size() - 9); };
    // A size of -1 covers the bytes up to the end, and offset 10 with size 100 is the slice
    // b[10:110] in Python.
    std::string ours = value(Call("buffer_md5", {b, 0, -1})) + "\n" + value(Call("buffer_sha1", {b, 10, 100}));
    std::string program = "import hashlib, base64\nb = " + bytes + "\nprint(hashlib.md5(b).hexdigest())\n"
                          "print(hashlib.sha1(b[10:110]).hexdigest())\n";
    // The lengths 0 to 3 cover the ways a base64 text can end: nothing, two padding signs, one, or
    // none. 299 runs from offset 1 to the last byte.
    for (int n : {0, 1, 2, 3, 299}) {
        ours += "\n" + value(Call("buffer_base64_encode", {b, 1, n}));
        program += "print(base64.b64encode(b[1:" + std::to_string(1 + n) + "]).decode())\n";
    }
    EXPECT_EQ(ours, Python(program));
    // Decoding makes a grow buffer holding the bytes.
    const std::string decoded = Call("buffer_base64_decode", {"aGVsbG8gd29ybGQ="});
    const int d = std::atoi(decoded.c_str() + 5);
    EXPECT_EQ(Call("buffer_get_size", {d}), "real 11");
    // Reading text straight after decoding works because the new buffer's position is at its start
    // and not behind the decoded bytes.
    EXPECT_EQ(Call("buffer_read", {d, buffer_text}), "string \"hello world\"");
    EXPECT_EQ(Call("buffer_base64_decode", {""}), "real -1");
}

// A valid prefix and then a character outside the alphabet: exactly the prefix's
// bytes (as Python decodes the prefix), never the rest of a block sized from the
// whole text; text that decodes to nothing is the failure value.
TEST_F(BufferTest, Base64DecodeStopsAtTheFirstBadCharacter)
{
    // Freed text of the same size first, so stale heap bytes would show.
    for (size_t size = 8; size <= 64; ++size) {
        void* block = MEM_ALLOC(size);
        std::memset(block, 'L', size);
        MEM_FREE(block);
    }
    // Without padding these have 15, 8, 6, 22 and 2 characters, so they end on a whole group of
    // four or leave two or three characters over. The leftovers must still give their one or two
    // bytes.
    const char* prefixes[] = {"aGVsbG8gd29ybGQ", "Zm9vYmFy", "Zm9vYg", "QUJDREVGR0hJSktMTU5PUA", "QQ"};
    // "*QUJD" has valid characters after the bad one, which shows that decoding stops there and
    // does not skip ahead. The last tail begins with bytes outside ASCII.
    const char* tails[] = {"!", " trailing words that are long enough to matter", "*QUJD", "\xC3\xA9xyz"};
    std::string ours;
    std::string program = "import base64\n";
    for (const char* prefix : prefixes)
        for (const char* tail : tails) {
            const std::string text = std::string(prefix) + tail;
            const std::string made = Call("buffer_base64_decode", {text.c_str()});
            ASSERT_EQ(made.rfind("real ", 0), 0u) << made;
            const int d = std::atoi(made.c_str() + 5);
            ASSERT_GE(d, 0) << text;
            const int size = std::atoi(Call("buffer_get_size", {d}).c_str() + 5);
            for (int i = 0; i < size; ++i) {
                char two[3];
                // Skipping five characters of "int32 97" leaves a space before the number, which
                // atoi passes over. Two hex digits a byte match what Python's hex() prints.
                std::snprintf(two, sizeof two, "%02x", std::atoi(Call("buffer_peek", {d, i, buffer_u8}).c_str() + 5));
                ours += two;
            }
            ours += "\n";
            // Python refuses text without padding, so the missing signs are added: -len(p) % 4 is
            // 1 for 15 characters, 2 for 6 and 0 for 8.
            program += "p = '" + std::string(prefix) + "'\nprint(base64.b64decode(p + '=' * (-len(p) % 4)).hex())\n";
            Call("buffer_delete", {d});
        }
    // Each round above ended its line with a newline, while the Python helper's result comes
    // without the last one, so it is added here.
    EXPECT_EQ(ours, Python(program) + "\n");
    // One character carries six bits, less than a byte, so "Q" decodes to nothing. The valid text
    // after the bad character in "Q!QUJD" does not change that.
    for (const char* nothing : {"!", "Q", "Q!QUJD", "=QUJD", "\xC3\xA9"})
        EXPECT_EQ(Call("buffer_base64_decode", {nothing}), "real -1") << nothing;
}

TEST_F(BufferTest, ZlibBothWays)
{
    // The same script that checks the packed files also writes z.bin. It runs at the comparison
    // below, so z.bin can be loaded only after that.
    std::string program = "import zlib\n"
                          "open('" + m_save + "z.bin', 'wb').write(zlib.compress(b'A' * 100000 + b'end'))\n";
    for (int n : {1, 2, 50, 5000}) {
        const int b = Create(n, buffer_fixed, 1);
        for (int i = 0; i < n; ++i)
            Call("buffer_write", {b, buffer_u8, (i * i) % 251});
        const std::string packed = Call("buffer_compress", {b, 0, -1});
        // Stops the test at a failed compression, because the index parsed on the next line would
        // otherwise be -1 and the file saved from it meaningless.
        ASSERT_NE(packed, "real -1") << n;
        const int c = std::atoi(packed.c_str() + 5);
        const std::string name = "packed" + std::to_string(n) + ".bin";
        Call("buffer_save", {c, name});
        // Adds one line to the script for this size. Python inflates the saved file and compares
        // it with the same formula, so our own inflate plays no part in judging the compression.
        program += "print(zlib.decompress(open('" + m_save + name + "', 'rb').read()) == bytes((i * i) % 251 for i in "
                   "range(" + std::to_string(n) + ")))\n";
        Call("buffer_delete", {c});
        Call("buffer_delete", {b});
    }
    EXPECT_EQ(Python(program), "True\nTrue\nTrue\nTrue");
    const int z = std::atoi(Call("buffer_load", {"z.bin"}).c_str() + 5);
    const std::string inflated = Call("buffer_decompress", {z});
    const int i = std::atoi(inflated.c_str() + 5);
    // 100000 times A plus the three letters of "end" makes 100003 bytes, and the last one, d, is
    // 100. The inflated size is far above that of the packed file, so the output has to grow on
    // the way.
    EXPECT_EQ(Call("buffer_get_size", {i}), "real 100003");
    EXPECT_EQ(Call("buffer_peek", {i, 100002, buffer_u8}), "int32 100");
    EXPECT_EQ(Call("buffer_get_type", {i}), "real 0");

    // Data that is not zlib.
    TakeLog();
    const int junk = Create(16, buffer_fixed, 1);
    // Sixteen bytes of 7 do not form a zlib header, so inflate stops with its data error, -3.
    Call("buffer_fill", {junk, 0, buffer_u8, 7, 16});
    EXPECT_EQ(Call("buffer_decompress", {junk}), "real -1");
    EXPECT_NE(TakeLog().find("inflate failed with error:-3 incorrect header check\n"), std::string::npos);
    EXPECT_EQ(Call("buffer_compress", {99, 0, -1}), "real -1");
    EXPECT_NE(LastReport().find("Error in buffer_compress(): Illegal Buffer Index"), std::string::npos);
}

// The edge cases of the buffer types, one call after another on the same buffer.
TEST_F(BufferTest, EdgeCasesOfTheTypes)
{
    // One call and the description it must give. The steps run in order and share their buffers,
    // so a step often depends on the position or size that earlier ones left.
    struct Step {
        const char* name;
        std::vector<Arg> args;
        const char* expected;
    };
    // Buffer 0: fixed of 4; 1: grow of 1; 2: fixed of 8 aligned to 4; 3: wrap of
    // 5; 4: fixed of 10; 5: fast of 2.
    Create(4, buffer_fixed, 1);
    // Grows from 1 to 8 bytes for the f64. Later four bytes from buffer 0 are copied to offset 6,
    // which takes it to 6 + 4 = 10.
    Create(1, buffer_grow, 1);
    // The u8 goes to offset 0 and leaves the position at 1. The u16 is then moved up to the next
    // multiple of 4, so it lies at 4 and the position ends at 6.
    Create(8, buffer_fixed, 4);
    // The second u32 starts at offset 4: its low byte 0x0D goes there, and 0x0C, 0x0B and 0x0A
    // continue at offsets 0, 1 and 2, leaving the position at 3. A u32 peek at 4 wraps the same
    // way and gives the value back.
    Create(5, buffer_wrap, 1);
    // Used for seeks and peeks at the edges: 2 from the end is 8, and -20 from there stops at 0. A
    // u16 at offset 9 would need a byte past the end, so the peek gives undefined.
    Create(10, buffer_fixed, 1);
    // Takes bytes but refuses a u16 with -4. 300 is stored as 300 - 256 = 44, and its values are
    // described as real where the other buffers give int32.
    Create(2, buffer_fast, 1);
    const Step steps[] = {
        {"buffer_write", {0, buffer_u32, 7}, "real 0"},
        {"buffer_write", {0, buffer_u32, 8}, "real -2"},
        {"buffer_read", {0, buffer_u8}, "error Attempting to read from outside the buffer, returning 0"},
        {"buffer_seek", {0, buffer_seek_start, 0}, "real 0"},
        {"buffer_read", {0, buffer_u32}, "int64 7"},
        {"buffer_write", {1, buffer_f64, 2.5}, "real 0"},
        {"buffer_get_size", {1}, "real 8"},
        {"buffer_write", {2, buffer_u8, 1}, "real 0"},
        {"buffer_write", {2, buffer_u16, 0x0102}, "real 0"},
        {"buffer_tell", {2}, "real 6"},
        {"buffer_peek", {2, 4, buffer_u16}, "int32 258"},
        {"buffer_write", {3, buffer_u32, 0x01020304}, "real 0"},
        {"buffer_write", {3, buffer_u32, 0x0A0B0C0D}, "real 0"},
        {"buffer_tell", {3}, "real 3"},
        {"buffer_peek", {3, 4, buffer_u8}, "int32 13"},
        {"buffer_peek", {3, 0, buffer_u8}, "int32 12"},
        {"buffer_peek", {3, 2, buffer_u8}, "int32 10"},
        {"buffer_peek", {3, 4, buffer_u32}, "int64 168496141"},
        {"buffer_seek", {4, buffer_seek_end, 2}, "real 8"},
        {"buffer_seek", {4, buffer_seek_relative, -20}, "real 0"},
        {"buffer_peek", {4, 9, buffer_u16}, "undefined"},
        {"buffer_peek", {4, -1, buffer_u8}, "undefined"},
        {"buffer_write", {5, buffer_u16, 1}, "real -4"},
        {"buffer_write", {5, buffer_u8, 300}, "real 0"},
        {"buffer_read", {5, buffer_u8}, "real 0"},
        {"buffer_peek", {5, 0, buffer_u8}, "real 44"},
        {"buffer_get_alignment", {2}, "real 4"},
        {"buffer_get_type", {9}, "real -1"},
        {"buffer_get_size", {9}, "error Illegal Buffer Index 9"},
        {"buffer_create", {4, 7, 1}, "error Unknown buffer type, should be one of buffer_fixed, buffer_grow, "
                                     "buffer_wrap, buffer_fast, buffer_vbuffer"},
        {"buffer_create", {-1, 0, 1}, "error buffer_create: Illegal size -1"},
        {"buffer_create", {4, 0, 2048}, "error buffer_create: Illegal alignment size 2048"},
        {"buffer_sizeof", {buffer_u64}, "real 8"},
        {"buffer_sizeof", {buffer_string}, "real 0"},
        {"buffer_copy", {0, 0, 4, 0, 0}, "error Source and Destination buffers can't be the same"},
        {"buffer_copy", {0, 0, 4, 9, 0}, "error Illegal Destination Buffer Index 9"},
        {"buffer_copy", {0, 0, -1, 1, 6}, "real 0"},
        {"buffer_get_size", {1}, "real 10"},
        {"buffer_peek", {1, 6, buffer_u32}, "int64 7"},
        {"buffer_exists", {Undefined()}, "bool 0"},
        {"buffer_exists", {"3"}, "bool 1"},
    };
    for (const Step& step : steps) {
        std::vector<Arg> args = step.args;
        EXPECT_EQ(Call(step.name, args), step.expected) << step.name;
    }
}

TEST_F(BufferTest, AlignmentRequestsRound)
{
    // A request that is not a power of two goes up to the next one: 3 gives 4 and 300 gives 512. A
    // request of 512 or 1024 itself gives 1.
    const struct {
        int requested;
        int alignment;
    } cases[] = {{1, 1}, {3, 4}, {300, 512}, {512, 1}, {1024, 1}, {64, 64}};
    for (const auto& c : cases) {
        const int b = Create(16, buffer_fixed, c.requested);
        EXPECT_EQ(Call("buffer_get_alignment", {b}), "real " + std::to_string(c.alignment)) << c.requested;
        Buffer_Standard* buffer = Buffer_GetByIndex(b);
        // The reported alignment must hold for the address of the memory too, not just for the
        // offsets inside it.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer->data) % static_cast<uintptr_t>(c.alignment), 0u);
    }
}

TEST_F(BufferTest, UsedSizeSavesFillsAndLengthPrefixedText)
{
    const int b = Create(100, buffer_fixed, 1);
    for (int i = 0; i < 10; ++i)
        Call("buffer_write", {b, buffer_u8, i});
    Call("buffer_save", {b, "ten.bin"});
    // Ten of the 100 bytes were written, and a plain save stores the used part, not the full size.
    EXPECT_EQ(ReadFile(m_save + "ten.bin").size(), 10u);
    Call("buffer_save_ext", {b, "part.bin", 2, 3});
    EXPECT_EQ(ReadFile(m_save + "part.bin"), std::string("\x02\x03\x04", 3));

    // A fill at alignment 1 of a 4-byte value over 10 bytes ends at the last whole value.
    const int f = Create(10, buffer_fixed, 1);
    Call("buffer_fill", {f, 0, buffer_u8, 0xEE, 10});
    // Ten bytes have room for two whole 4-byte values. The last two keep the 0xEE of the first
    // fill, which shows that no part of a third value is written.
    Call("buffer_fill", {f, 0, buffer_u32, 0x01020304, 10});
    Call("buffer_save", {f, "fill.bin"});
    EXPECT_EQ(ReadFile(m_save + "fill.bin"), std::string("\x04\x03\x02\x01\x04\x03\x02\x01\xEE\xEE", 10));
    // At alignment 4 a byte value lands every 4 bytes and the gaps are cleared.
    const int g = Create(12, buffer_fixed, 4);
    // Puts a byte into what will be a gap, so the test can tell a cleared gap from one that was
    // zero already.
    Call("buffer_poke", {g, 1, buffer_u8, 0xFF});
    Call("buffer_fill", {g, 0, buffer_u8, 9, -1});
    Call("buffer_save", {g, "gaps.bin"});
    // The values lie at offsets 0, 4 and 8, so the used part ends at 9 and not at 12. The explicit
    // length is needed because the text contains zero bytes.
    EXPECT_EQ(ReadFile(m_save + "gaps.bin"), std::string("\x09\0\0\0\x09\0\0\0\x09", 9));

    // A grow buffer of size 0 grows to what the write needs.
    const int z = Create(0, buffer_grow, 1);
    EXPECT_EQ(Call("buffer_write", {z, buffer_u32, 5}), "real 0");
    EXPECT_EQ(Call("buffer_get_size", {z}), "real 4");

    // Made directly and not through the table, so the test owns it and has to delete it.
    auto* text = new Buffer_Standard(16, buffer_fixed, 1);
    EXPECT_EQ(WriteLengthPrefixedString(text, "abc"), 0);
    // The prefix is 4, not 3, because it counts the terminating zero. Prefix and text take 8
    // bytes, and the 64-bit value written next fills the buffer to exactly 16.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(text->data), 8), std::string("\x04\0\0\0abc\0", 8));
    EXPECT_EQ(Buffer_WriteUInt64(text, -1), 0);
    EXPECT_EQ(text->position, 16);
    delete text;
}

TEST_F(BufferTest, RawCopiesWrap)
{
    // Source of 4 wrapping from offset 3, into a destination of 5 wrapping at 4.
    const uint8_t source[] = {1, 2, 3, 4};
    uint8_t destination[5] = {};
    // Reading from offset 3 with wrapping gives 4, 1, 2, 3. Writing from offset 4 puts the 4 there
    // and the others at 0, 1 and 2. The return value is the destination offset after the last
    // byte, here 3.
    EXPECT_EQ(Buffer_CopyMemoryRaw(destination, 5, source, 4, 3, 4, 4, true, true), 3);
    const uint8_t expected[] = {1, 2, 3, 0, 4};
    EXPECT_EQ(std::memcmp(destination, expected, 5), 0);
    // Without wrapping the copy is cut at both ends.
    uint8_t small[3] = {};
    // The source has two bytes left at offset 2 and the destination two at offset 1, so two of the
    // ten are copied and the result is 1 + 2 = 3.
    EXPECT_EQ(Buffer_CopyMemoryRaw(small, 3, source, 4, 2, 10, 1, false, false), 3);
    EXPECT_EQ(small[1], 3);
    EXPECT_EQ(small[2], 4);
    // Destination offset 3 is already past the last byte of a buffer of 3. There is no room to
    // copy into, and the result is -1.
    EXPECT_EQ(Buffer_CopyMemoryRaw(small, 3, source, 4, 0, 1, 3, false, false), -1);
}

// File streams write through raw writes a line or a number at a time: the size stays
// exact while the memory moves only as it doubles.
TEST_F(BufferTest, RawWritesInSmallPiecesKeepTheSizeExactAndMoveTheMemoryRarely)
{
    Buffer_Standard buffer(0, buffer_grow, 1);
    const uint8_t* last = buffer.data;
    int moves = 0;
    for (uint32_t n = 0; n < 20000; ++n) {
        ASSERT_EQ(buffer.WriteBytes(&n, 4, 1), 4);
        ASSERT_EQ(buffer.size, static_cast<int32_t>(4 * (n + 1)));
        // Counts the writes after which the data pointer differs from the one before. Doubling
        // from 4 bytes passes 80000 after 15 steps, since 4 * 2^15 = 131072, so the limit of 20
        // leaves some room.
        moves += buffer.data != last;
        last = buffer.data;
    }
    // One move a write before: 20,000.
    EXPECT_LE(moves, 20);
    // Samples every 997th number to show that the contents came along when the memory moved.
    for (uint32_t n = 0; n < 20000; n += 997) {
        uint32_t read = 0;
        std::memcpy(&read, buffer.data + 4 * n, 4);
        EXPECT_EQ(read, n);
    }
    EXPECT_EQ(buffer.usedSize, 80000);

    // A write inside keeps the size; one past a gap leaves the gap zero, even over
    // bytes a shrink cut off.
    buffer.Seek(buffer_seek_start, 4);
    const uint8_t ff[4] = {0xff, 0xff, 0xff, 0xff};
    EXPECT_EQ(buffer.WriteBytes(ff, 1, 4), 4);
    EXPECT_EQ(buffer.size, 80000);
    // Cuts off bytes 6 and 7, which were just set to 0xff. The write at offset 10 then leaves a
    // gap from 6 to 9, and those two must read as zero again.
    ASSERT_TRUE(buffer.Resize(6));
    buffer.Seek(buffer_seek_start, 10);
    EXPECT_EQ(buffer.WriteBytes(ff, 1, 1), 1);
    ASSERT_EQ(buffer.size, 11);
    const uint8_t expected[11] = {0, 0, 0, 0, 0xff, 0xff, 0, 0, 0, 0, 0xff};
    EXPECT_EQ(std::memcmp(buffer.data, expected, 11), 0);

    // Held by another object, it refuses to grow even where its block has room.
    buffer.Seek(buffer_seek_start, 0);
    for (int i = 0; i < 40; ++i)
        buffer.WriteBytes(ff, 1, 1);
    // A precondition of the check that follows: with spare room in the block, a refusal can only
    // come from the use count and not from a lack of memory.
    ASSERT_GE(buffer.capacity, buffer.size + 1);
    const int32_t size = buffer.size;
    buffer.inUseCount = 1;
    buffer.Seek(buffer_seek_start, size);
    EXPECT_EQ(buffer.WriteBytes(ff, 1, 1), 0);
    EXPECT_EQ(buffer.size, size);
    EXPECT_NE(TakeLog().find("Buffer is in use by 1 others"), std::string::npos);
    buffer.inUseCount = 0;
}

// A game appends to a grow buffer with buffer_copy a few bytes at a time: the size
// stays exact while the memory moves only as it doubles, and raw writes, shrinks and
// copies on the same buffer never reach past its block.
TEST_F(BufferTest, CopiesAppendedInSmallPiecesKeepTheSizeExactAndMoveTheMemoryRarely)
{
    const int source = Create(4, buffer_fixed, 1);
    // The low byte is stored first, so the source holds the bytes 1, 2, 3, 4. Read back as one
    // number they are 67305985.
    Call("buffer_poke", {source, 0, buffer_u32, 0x04030201});
    const int grown = Create(0, buffer_grow, 1);
    // The object stays in place while its data may move, so this pointer can be kept through the
    // copies, but a data pointer has to be read again.
    Buffer_Standard* buffer = Buffer_GetByIndex(grown);
    const uint8_t* last = buffer->data;
    int moves = 0;
    for (int n = 0; n < 5000; ++n) {
        // Offset 4 * n is the current end of the buffer, so each copy is an append.
        Call("buffer_copy", {source, 0, 4, grown, 4 * n});
        ASSERT_EQ(buffer->size, 4 * (n + 1));
        moves += buffer->data != last;
        last = buffer->data;
    }
    // One move a copy before: 5,000.
    EXPECT_LE(moves, 20);
    EXPECT_EQ(Call("buffer_get_size", {grown}), "real 20000");
    EXPECT_EQ(Call("buffer_peek", {grown, 19996, buffer_u32}), "int64 67305985");

    // Shrunk, then written past its end raw and by copies: each sees zeros in the gaps.
    Call("buffer_resize", {grown, 6});
    Call("buffer_seek", {grown, buffer_seek_start, 8});
    const uint8_t ff = 0xff;
    EXPECT_EQ(buffer->WriteBytes(&ff, 1, 1), 1);
    Call("buffer_copy", {source, 0, 4, grown, 12});
    Call("buffer_seek", {grown, buffer_seek_start, 16});
    EXPECT_EQ(buffer->WriteBytes(&ff, 1, 1), 1);
    Call("buffer_copy", {source, 0, 2, grown, 18});
    const uint8_t expected[20] = {1, 2, 3, 4, 1, 2, 0, 0, 0xff, 0, 0, 0, 1, 2, 3, 4, 0xff, 0, 1, 2};
    ASSERT_EQ(buffer->size, 20);
    EXPECT_EQ(std::memcmp(buffer->data, expected, 20), 0);

    // A position past the new end starts again, whether the block moved or had room.
    for (const bool room : {false, true}) {
        const int b = Create(4, buffer_grow, 1);
        // One byte written past the end makes the block grow to more than it needs, so the copy
        // below fits without a move. Otherwise the block has no spare byte and has to move.
        if (room) {
            Call("buffer_seek", {b, buffer_seek_start, 4});
            Buffer_GetByIndex(b)->WriteBytes(&ff, 1, 1);
        }
        const int size = Buffer_GetByIndex(b)->size;
        const uint8_t* before = Buffer_GetByIndex(b)->data;
        // Position 100 is past the size of 6 or 7 that the copy leaves, so it goes back to 0. The
        // position of 2 set further down lies inside the buffer and is kept.
        Call("buffer_seek", {b, buffer_seek_start, 100});
        Call("buffer_copy", {source, 0, 2, b, size});
        // Checks that the loop really covers both cases: the data pointer stays the same exactly
        // when there was room.
        EXPECT_EQ(Buffer_GetByIndex(b)->data == before, room);
        EXPECT_EQ(Call("buffer_tell", {b}), "real 0") << room;
        Call("buffer_seek", {b, buffer_seek_start, 2});
        Call("buffer_copy", {source, 0, 4, b, size + 2});
        EXPECT_EQ(Call("buffer_tell", {b}), "real 2") << room;
        EXPECT_EQ(Call("buffer_get_size", {b}), "real " + std::to_string(size + 6)) << room;
    }
}

TEST_F(BufferTest, TableSlotsAndTheInUseRule)
{
    EXPECT_EQ(Create(1, buffer_fixed, 1), 0);
    Call("buffer_delete", {0});
    EXPECT_EQ(Call("buffer_exists", {0}), "bool 0");
    EXPECT_EQ(Call("buffer_get_size", {0}), "error Illegal Buffer Index 0");
    // The lowest free slot is taken again, so an index that a program kept after deleting its
    // buffer can come to mean a new one.
    EXPECT_EQ(Create(1, buffer_fixed, 1), 0);
    // Fills slots 1 to 31. The table then has 32 entries in use, and the next creation doubles it
    // to 64 and gets index 32.
    for (int i = 1; i < 32; ++i)
        Create(1, buffer_fixed, 1);
    EXPECT_EQ(Buffer_TableCapacity(), 32);
    EXPECT_EQ(Create(1, buffer_fixed, 1), 32);
    EXPECT_EQ(Buffer_TableCapacity(), 64);
    Call("buffer_delete", {5});
    EXPECT_EQ(Create(1, buffer_fixed, 1), 5);
    // Slots 0 to 32 are in use again, 33 in all, as the new buffer filled the slot that was freed.
    EXPECT_EQ(Buffer_CountLive(), 33);

    // While another object holds a buffer its memory may not move.
    const int g = Create(2, buffer_grow, 1);
    // Set by hand in place of an object that holds the buffer. The resize then leaves the size
    // alone and writes to the log, the write returns -2, and the delete raises an error.
    Buffer_GetByIndex(g)->inUseCount = 1;
    TakeLog();
    Call("buffer_resize", {g, 100});
    EXPECT_EQ(Call("buffer_get_size", {g}), "real 2");
    EXPECT_EQ(Call("buffer_write", {g, buffer_u64, 1}), "real -2");
    EXPECT_NE(TakeLog().find("Buffer is in use by 1 others: its memory can not move\n"), std::string::npos);
    EXPECT_EQ(Call("buffer_delete", {g}), "error Cannot delete buffer, it's in use by 1 others");
    Buffer_GetByIndex(g)->inUseCount = 0;
    Call("buffer_resize", {g, 100});
    EXPECT_EQ(Call("buffer_get_size", {g}), "real 100");
}

// A fake 2 x 2 surface: rows land in the buffer with the gap left alone, and the
// check keeps every row inside.
uint8_t g_surfacePixels[16];

TEST_F(BufferTest, SurfaceCopiesKeepRowsInside)
{
    for (int i = 0; i < 16; ++i)
        g_surfacePixels[i] = static_cast<uint8_t>(i + 1);
    BufferHooks.surfaceExists = [](int32_t s) { return s == 3; };
    BufferHooks.surfaceWidth = [](int32_t) { return 2; };
    BufferHooks.surfaceHeight = [](int32_t) { return 2; };
    // Returns a new block from MEM_ALLOC for each read and keeps no pointer to it. The pixels are
    // 2 x 2 x 4 = 16 bytes.
    BufferHooks.readSurface = [](int32_t) {
        auto* copy = static_cast<uint8_t*>(MEM_ALLOC(16));
        std::memcpy(copy, g_surfacePixels, 16);
        return copy;
    };
    BufferHooks.writeSurface = [](int32_t, const uint8_t* pixels) {
        std::memcpy(g_surfacePixels, pixels, 16);
        return true;
    };
    const int b = Create(20, buffer_fixed, 1);
    Call("buffer_fill", {b, 0, buffer_u8, 0xAA, 20});
    // (8 + 4) x 1 + 8 = 20 bytes: fits exactly.
    EXPECT_EQ(Call("buffer_get_surface", {b, 3, 0, 0, 4}), "undefined");
    // Bytes 8 to 11 are the gap of 4 after the first row of 8 bytes, so the 0xAA of the fill, 170,
    // must still be there. The second row starts at 12 with pixel byte 9.
    EXPECT_EQ(Call("buffer_peek", {b, 8, buffer_u8}), "int32 170");
    EXPECT_EQ(Call("buffer_peek", {b, 12, buffer_u8}), "int32 9");
    EXPECT_EQ(Call("buffer_peek", {b, 19, buffer_u8}), "int32 16");
    // One byte of offset more would run past the end: nothing is copied.
    g_surfacePixels[0] = 0x55;
    Call("buffer_get_surface", {b, 3, 0, 1, 4});
    EXPECT_EQ(Call("buffer_peek", {b, 1, buffer_u8}), "int32 2");
    EXPECT_EQ(Call("buffer_get_surface", {b, 4, 0, 0, 0}), "error surface does not exist 4");
    Call("buffer_fill", {b, 0, buffer_u8, 7, 20});
    // Offset 4 and no gap between rows: 4 + 16 = 20 bytes, so the last pixel byte comes from the
    // last byte of the buffer.
    Call("buffer_set_surface", {b, 3, 0, 4, 0});
    EXPECT_EQ(g_surfacePixels[15], 7);
}

TEST_F(BufferTest, GroupNamesAndOptions)
{
    EXPECT_EQ(Call("buffer_async_group_begin", {"a b"}),
              "error Group name should not contain whitespace or slash characters.");
    // Compares just the start of the message, as rfind from position 0 can match nowhere else.
    EXPECT_EQ(Call("buffer_async_group_begin", {".."}).rfind("error Group name \"..\"", 0), 0u);
    EXPECT_EQ(Call("buffer_async_group_begin", {"."}).rfind("error Group name \".\"", 0), 0u);
    EXPECT_EQ(Call("buffer_async_group_end"), "error no matching buffer_group_begin");
    EXPECT_EQ(Call("buffer_async_group_begin", {"slot1"}), "undefined");
    EXPECT_EQ(Call("buffer_async_group_begin", {"slot2"}), "error only one buffer group at a time");
    EXPECT_EQ(Call("buffer_async_group_end"), "error no content in group to save");

    // A save and a load may not share a group.
    const int b = Create(4, buffer_fixed, 1);
    Call("buffer_async_group_begin", {"mixed"});
    // The save is accepted into the open group and returns -1, not an error. That fixes the group
    // as one of saves, so the load after it is refused.
    EXPECT_EQ(Call("buffer_save_async", {b, "x.bin", 0, 4}), "real -1");
    EXPECT_EQ(Call("buffer_load_async", {b, "x.bin", 0, 4}), "error mixing async save and loads in the same group");
    // The mixed group is not ended by a call, so it is dropped here before the tests of the
    // options.
    BufferAsync_Reset();

    EXPECT_EQ(Call("buffer_async_group_option", {"subtitle", "Saving"}), "real 1");
    EXPECT_EQ(Call("buffer_async_group_option", {"savepadindex", 2}), "real 0");
    TakeLog();
    EXPECT_EQ(Call("buffer_async_group_option", {"nonsense", 2}), "real 0");
    EXPECT_NE(TakeLog().find("unknown option nonsense passed to F_BUFFER_Async_Group_Option\n"), std::string::npos);

    // Static, so that the lambda can reach it without a capture. It keeps its contents if the test
    // is run again in the same process, hence the clear.
    static std::vector<std::string> whitelisted;
    whitelisted.clear();
    BufferHooks.whitelistWriteDirectory = [](const char* path) { whitelisted.emplace_back(path); };
    Call("buffer_async_group_option", {"temprloc", "/etc"});
    EXPECT_NE(TakeLog().find("temprloc /etc is not inside"), std::string::npos);
    Call("buffer_async_group_option", {"temprloc", m_save + "tmp"});
    // One path in the list after two calls shows that /etc was turned away before the hook was
    // reached.
    ASSERT_EQ(whitelisted.size(), 1u);
    EXPECT_EQ(whitelisted[0], m_save + "tmp");
}

// Jobs the tests run by hand in place of the request list.
std::vector<AsyncJob*> g_jobs;

TEST_F(BufferTest, AsyncLoadHoldsItsBufferUntilComplete)
{
    g_jobs.clear();
    // Takes the place of the thread or list that would run the job. The test can then look at the
    // buffer between request and completion, and the first job gets the number 1.
    BufferHooks.startJob = [](AsyncJob* job) {
        g_jobs.push_back(job);
        return static_cast<int32_t>(g_jobs.size());
    };
    // A load outside a group looks in the folder "default" of the save area, so the file has to be
    // put there.
    mkdir((m_save + "default").c_str(), 0777);
    WriteFile(m_save + "default/in.bin", "abcdef");
    const int b = Create(0, buffer_grow, 1);
    EXPECT_EQ(Call("buffer_load_async", {b, "in.bin", 2, -1}), "real 1");
    // The hold begins with the request and not with the reading: the job has not run yet, but the
    // delete is refused already.
    EXPECT_EQ(Call("buffer_delete", {b}), "error Cannot delete buffer, it's in use by 1 others");
    ASSERT_EQ(g_jobs.size(), 1u);
    g_jobs[0]->Process();
    // The six bytes go to offset 2, so the empty grow buffer becomes 2 + 6 = 8 bytes long and its
    // last byte is f, 102.
    EXPECT_EQ(Call("buffer_get_size", {b}), "real 8");
    EXPECT_EQ(Call("buffer_peek", {b, 7, buffer_u8}), "int32 102");
    // Once the job has run and is deleted, the buffer is no longer held and the next delete
    // succeeds.
    delete g_jobs[0];
    EXPECT_EQ(Call("buffer_delete", {b}), "undefined");

    // Files of one group split between the bundle and the save area are refused.
    WriteFile(m_game + "bundle.bin", "b");
    WriteFile(m_save + "saved.bin", "s");
    const int c = Create(4, buffer_fixed, 1);
    Call("buffer_async_group_begin", {"g"});
    // The two loads are not checked here, because the mix is found when the group ends and the
    // error is raised there.
    Call("buffer_load_async", {c, "bundle.bin", 0, -1});
    Call("buffer_load_async", {c, "saved.bin", 0, -1});
    EXPECT_EQ(Call("buffer_async_group_end"), "error Do not mix buffer loads from bundle and savedata in one group.");
    // Both loads held the buffer. The refused group must let go of it, or the buffer could not be
    // resized or deleted again.
    EXPECT_EQ(Buffer_GetByIndex(c)->inUseCount, 0);
    EXPECT_NE(TakeLog().find("LOAD: numFiles 2, numBundleFiles 1\n"), std::string::npos);
}

// A save and a load through groups in the running program's tables, frames
// delivering their events.
TEST_F(BufferTest, GroupSaveAndLoadDeliverOneEventEach)
{
    // {"$": n} stands for the result of call n, counting from 0 and including "@frames", so 7 is
    // the second buffer_create. Both files load into that buffer, one at offset 0 and one at
    // offset 4.
    const std::string calls = R"([
        ["buffer_create", 4, 0, 1],
        ["buffer_write", {"$": 0}, 5, 123456],
        ["buffer_async_group_begin", "slot"],
        ["buffer_save_async", {"$": 0}, "one.bin", 0, 4],
        ["buffer_save_async", {"$": 0}, "two.bin", 2, 100],
        ["buffer_async_group_end"],
        ["@frames", 3],
        ["buffer_create", 1, 1, 1],
        ["buffer_async_group_begin", "slot"],
        ["buffer_load_async", {"$": 7}, "one.bin", 0, -1],
        ["buffer_load_async", {"$": 7}, "two.bin", 4, -1],
        ["buffer_async_group_end"],
        ["@frames", 3],
        ["buffer_peek", {"$": 7}, 0, 5],
        ["buffer_get_size", {"$": 7}]
    ])";
    WriteFile(m_root + "/calls.json", calls);
    // Error output is thrown away, so that what is read from the pipe is just the lines the
    // program prints for its calls and events.
    const std::string command = std::string(CALLBUILTINS_PATH) + " -bundle " + m_game + " -save " + m_save + " " +
                                m_root + "/calls.json 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char block[4096];
    size_t n;
    while ((n = fread(block, 1, sizeof block, pipe)) > 0)
        out.append(block, n);
    pclose(pipe);
    // The group ends return the ids 0 and 1, and the events carry the same ids. An event stands
    // before the line of the "@frames" call during which it arrived.
    const std::string lines[] = {
        R"({"call":5,"kind":"number","value":0})",
        R"({"event":[7,72],"async_load":{"error":0,"id":0,"status":1}})",
        R"({"call":6,"frames":3})",
        R"({"call":11,"kind":"number","value":1})",
        R"({"event":[7,72],"async_load":{"error":0,"id":1,"status":1}})",
        R"({"call":12,"frames":3})",
        R"({"call":13,"kind":"int64","value":"123456"})",
        R"({"call":14,"kind":"number","value":6})",
    };
    size_t at = 0;
    for (const std::string& line : lines) {
        const size_t found = out.find(line + "\n", at);
        EXPECT_NE(found, std::string::npos) << line << "\n" << out;
        // Searching on from the last match checks the order of the lines while allowing others in
        // between. After a miss the search stays where it was, so one missing line does not fail
        // those after it.
        at = found == std::string::npos ? at : found;
    }
    size_t events = 0;
    for (size_t p = out.find("\"event\""); p != std::string::npos; p = out.find("\"event\"", p + 1))
        ++events;
    // Two files went through each group, so four events would mean one for each file instead of
    // one for each group.
    EXPECT_EQ(events, 2u);
    // The save asked for 100 bytes from offset 2 of a buffer of 4, so it was cut to 2. Loaded at
    // offset 4, they give the final size of 6.
    EXPECT_EQ(ReadFile(m_save + "slot/two.bin").size(), 2u);
}

} // namespace

/*
 * Checks CStream, a byte block with a position, through typed values, seeking, hex text, views,
 * descrambling, file loading and inflating. The cases fill a stream, rewind or re-attach it, then
 * compare bytes and position. Memory crosses between tests and streams as bare pointers, so
 * ownership matters: a stream adopts an attached block unless it is marked external, and text it
 * returns is freed through TakeText. File readers and captured standard output are process-wide,
 * so a test that sets them must put them back.
 */
#include "CStream.h"
#include "MemoryManager.h"
#include "RunnerHooks.h"
#include "TestBytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace {

// Shows bytes from the start of the block, whatever the position. The count is not checked against
// the size, so callers must stay within the block.
std::string Bytes(const CStream& s, int64_t count)
{
    return HexOf(s.GetMemory(), static_cast<size_t>(count));
}

// Takes over the text: it is copied, then released, so the pointer is dead afterwards. Null
// becomes "<null>" because a std::string cannot be built from a null pointer.
std::string TakeText(char* text)
{
    std::string s = text ? text : "<null>";
    MEM_FREE(text);
    return s;
}

TEST(CStream, GrowthDoublesOrTakesWhatIsNeeded)
{
    CStream s(0);
    EXPECT_EQ(s.GetMemory(), nullptr);
    // Doubling a size of 0 gives 0, so the 10 bytes needed decide.
    EXPECT_EQ(s.Write("0123456789", 10), 10);
    EXPECT_EQ(s.GetSize(), 10);
    // 15 bytes are needed and the block holds 10; doubling to 20 is enough.
    EXPECT_EQ(s.Write("abcde", 5), 5);
    EXPECT_EQ(s.GetSize(), 20);
    EXPECT_EQ(s.GetPosition(), 15);
    EXPECT_EQ(s.GetMemory()[19], 0); // the grown part is cleared
    // ToHex stops at the position, not the size: 15 bytes give 30 digits although the block holds
    // 20.
    EXPECT_EQ(TakeText(s.ToHex()), "303132333435363738396162636465");
    EXPECT_EQ(s.Write("x", 0), 0);
    EXPECT_EQ(s.Write(nullptr, 3), 0);

    CStream cleared(8);
    EXPECT_EQ(cleared.GetSize(), 8);
    EXPECT_EQ(Bytes(cleared, 8), "0000000000000000");
    EXPECT_EQ(cleared.ToHex(), nullptr); // position 0
}

TEST(CStream, TypedValuesAreLittleEndian)
{
    CStream s;
    s.WriteInteger(0x01020304);
    s.WriteInteger(-2);
    s.WriteInteger64(0x1122334455667788LL);
    s.WriteReal(1.5);
    s.WriteString("hi");
    s.WriteString(nullptr);
    // A string is a 4-byte length and its characters without a terminator: 6 bytes for "hi", 4 for
    // null.
    EXPECT_EQ(s.GetPosition(), 4 + 4 + 8 + 8 + 6 + 4);
    EXPECT_EQ(Bytes(s, 34), "04030201" "feffffff" "8877665544332211" "000000000000f83f" "02000000" "6869" "00000000");

    s.SetPosition(0);
    EXPECT_EQ(s.ReadInteger(), 0x01020304);
    EXPECT_EQ(s.ReadInteger(), -2);
    EXPECT_EQ(s.ReadInteger64(), 0x1122334455667788LL);
    EXPECT_EQ(s.ReadReal(), 1.5);
    EXPECT_EQ(TakeText(s.ReadString()), "hi");
    EXPECT_EQ(s.ReadString(), nullptr); // empty text reads back as null
    EXPECT_EQ(s.GetPosition(), 34);
}

TEST(CStream, ShortReadsReturnZeroAndStayPut)
{
    CStream s;
    s.Write("\x01\x02\x03", 3);
    // Re-attaching the stream's own block cuts the size to 3 and rewinds to 0, so the typed reads
    // below find too few bytes.
    s.Attach(s.GetMemory(), 3); // size exactly 3
    EXPECT_EQ(s.ReadInteger(), 0);
    EXPECT_EQ(s.ReadInteger64(), 0);
    EXPECT_EQ(s.ReadReal(), 0.0);
    EXPECT_EQ(s.ReadString(), nullptr);
    EXPECT_EQ(s.GetPosition(), 0);

    uint8_t out[8] = {};
    s.SetPosition(1);
    // Unlike the typed reads, Read hands over what is left: 2 bytes from position 1 of 3.
    EXPECT_EQ(s.Read(out, 8), 2);
    EXPECT_EQ(s.GetPosition(), 3);
    EXPECT_EQ(s.Read(out, 8), 0);
    EXPECT_EQ(s.Read(nullptr, 1), 0);
    // A negative position must stop reads and writes alike, or they would touch memory before the
    // block.
    s.SetPosition(-4);
    EXPECT_EQ(s.Read(out, 8), 0);
    EXPECT_EQ(s.ReadInteger(), 0);
    EXPECT_EQ(s.Write("ab", 2), 0);

    // A length word past the end reads only what is there.
    CStream lying;
    lying.WriteInteger(1000);
    lying.Write("abc", 3);
    // 7 is the length word plus three letters, so the claimed 1000 is cut to 3.
    lying.Attach(lying.GetMemory(), 7);
    EXPECT_EQ(TakeText(lying.ReadString()), "abc");
    EXPECT_EQ(lying.GetPosition(), 7);
}

TEST(CStream, SeekOrigins)
{
    CStream s(10);
    // Origin 0 counts from the start, 1 from the position, 2 from the size: 4, then 4 - 3 = 1,
    // then 10 - 2 = 8. The unknown origin 7 leaves the position alone.
    EXPECT_EQ(s.Seek(4, 0), 4);
    EXPECT_EQ(s.Seek(-3, 1), 1);
    EXPECT_EQ(s.Seek(-2, 2), 8);
    EXPECT_EQ(s.Seek(100, 7), 8);
}

// Digits are taken in pairs up to the first character that is not one, and a lone last digit is
// dropped: "0aFfz1" gives 0a ff, "abc" gives ab.
TEST(CStream, HexText)
{
    struct Case {
        const char* text;
        const char* bytes;
    };
    const Case cases[] = {
        {"0aFfz1", "0aff"}, {"abc", "ab"}, {"00FF10", "00ff10"}, {"zz", ""}, {"a", ""},
    };
    for (const Case& c : cases) {
        CStream s;
        // Puts the position at 4, so finding 0 later proves that FromHex rewinds.
        s.WriteInteger(7);
        s.FromHex(c.text);
        EXPECT_EQ(s.GetPosition(), 0) << c.text;
        EXPECT_EQ(s.GetSize(), static_cast<int32_t>(std::strlen(c.bytes) / 2)) << c.text;
        EXPECT_EQ(Bytes(s, s.GetSize()), c.bytes) << c.text;
    }
    CStream s;
    s.Write("\x12\xAB", 2);
    s.FromHex("");
    EXPECT_EQ(s.GetPosition(), 2); // nothing changed
    EXPECT_EQ(TakeText(s.ToHex()), "12AB");

    // Growing after a shrink must not bring back old bytes.
    CStream shrunk;
    shrunk.FromHex("FFFFFFFFFFFFFFFF");
    shrunk.FromHex("01");
    shrunk.Seek(0, 2);
    shrunk.WriteInteger(0);
    EXPECT_EQ(Bytes(shrunk, 5), "0100000000");
}

TEST(CStream, CopyFromCopiesOrViews)
{
    CStream source;
    source.Write("ABCDEFGH", 8);
    source.SetPosition(2);

    CStream all;
    // A count of 0 takes the whole source from its start, ignoring position 2, and leaves the
    // source at its end.
    EXPECT_EQ(all.CopyFrom(source, 0, false), 8);
    EXPECT_EQ(source.GetPosition(), 8);
    EXPECT_EQ(Bytes(all, 8), "4142434445464748");

    source.SetPosition(5);
    CStream some;
    EXPECT_EQ(some.CopyFrom(source, 10, false), 3);
    EXPECT_EQ(source.GetPosition(), 8);
    EXPECT_EQ(Bytes(some, 3), "464748");

    source.SetPosition(1);
    CStream view;
    // A view shares the source's memory from its position on, so the source must outlive it unless
    // the view has since made its own copy.
    EXPECT_EQ(view.CopyFrom(source, 4, true), 4);
    EXPECT_TRUE(view.IsExternal());
    EXPECT_EQ(view.GetMemory(), source.GetMemory() + 1);
    EXPECT_EQ(view.GetSize(), 4);
    EXPECT_EQ(view.GetPosition(), 4);
    EXPECT_EQ(source.GetPosition(), 5);

    // Writing past the end of a view copies it first: the viewed block is untouched.
    view.Write("xy", 2);
    EXPECT_FALSE(view.IsExternal());
    EXPECT_NE(view.GetMemory(), source.GetMemory() + 1);
    // The viewed BCDE moves into the new block and xy follows at position 4.
    EXPECT_EQ(Bytes(view, 6), "424344457879");
    EXPECT_EQ(Bytes(source, 8), "4142434445464748");

    // A view never reaches past its source.
    source.SetPosition(6);
    CStream tail;
    EXPECT_EQ(tail.CopyFrom(source, 50, true), 2);
}

TEST(CStream, AttachedBlocksBelongToTheStreamUnlessExternal)
{
    // Must come from MEM_ALLOC, because the stream that adopts the block also releases it.
    auto* block = static_cast<uint8_t*>(MEM_ALLOC(4));
    std::memcpy(block, "\x05\x00\x00\x00", 4);
    {
        CStream s(16);
        s.Attach(block, 4); // the 16-byte block is freed, this one adopted
        EXPECT_EQ(s.ReadInteger(), 5);
    }
    uint8_t local[4] = {9, 0, 0, 0};
    CStream s;
    // The array lives on the stack, so the stream must be marked external before it is destroyed
    // and would free it.
    s.SetExternal(true);
    s.Attach(local, 4);
    EXPECT_EQ(s.ReadInteger(), 9);
}

TEST(CStream, DescramblePermutesTheRange)
{
    CStream s(256);
    for (int i = 0; i < 256; ++i)
        s.GetMemory()[i] = static_cast<uint8_t>(i);
    s.Descramble(0x5A17, 0, 0);
    // The block held each value from 0 to 255 once, so 256 distinct values mean none was lost or
    // doubled.
    std::set<uint8_t> values(s.GetMemory(), s.GetMemory() + 256);
    EXPECT_EQ(values.size(), 256u);
    int moved = 0;
    for (int i = 0; i < 256; ++i)
        moved += s.GetMemory()[i] != i;
    EXPECT_GT(moved, 200);

    CStream again(256), other(256);
    for (int i = 0; i < 256; ++i)
        again.GetMemory()[i] = other.GetMemory()[i] = static_cast<uint8_t>(i);
    // Bytes 10 to 14 must come out as in the whole-block run, so a byte's result does not depend
    // on where the range starts.
    again.Descramble(0x5A17, 10, 5);
    other.Descramble(0x5A18, 0, -1);
    for (int i = 0; i < 256; ++i) {
        const bool inRange = i >= 10 && i < 15;
        EXPECT_EQ(again.GetMemory()[i], inRange ? s.GetMemory()[i] : i) << i;
    }
    EXPECT_NE(std::memcmp(other.GetMemory(), s.GetMemory(), 256), 0);
}

// Stand-in file areas: name -> contents.
std::map<std::string, std::string> g_saveArea;
std::map<std::string, std::string> g_bundle;

// Returns a MEM_ALLOC block for the receiver to own, or null for an unknown name, leaving size
// untouched. The block has one extra byte for the terminator, which size leaves out.
void* ReadFrom(const std::map<std::string, std::string>& area, const char* name, int64_t* size)
{
    auto it = area.find(name);
    if (it == area.end())
        return nullptr;
    auto* block = static_cast<char*>(MEM_ALLOC(it->second.size() + 1));
    std::memcpy(block, it->second.c_str(), it->second.size() + 1);
    *size = static_cast<int64_t>(it->second.size());
    return block;
}

TEST(CStream, LoadFromFilePrefersTheSaveArea)
{
    g_saveArea = {{"both.dat", "SAVE-AREA"}};
    g_bundle = {{"both.dat", "BUNDLE"}, {"game.dat", "0123456789"}};
    SetFileAreaReaders([](const char* n, int64_t* s) { return ReadFrom(g_saveArea, n, s); },
                       [](const char* n, int64_t* s) { return ReadFrom(g_bundle, n, s); });
    CStream s;
    s.LoadFromFile("both.dat", 0);
    EXPECT_EQ(s.GetSize(), 9);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(s.GetMemory()), 9), "SAVE-AREA");

    s.SetPosition(3);
    // The second argument skips leading bytes: 10 - 4 leaves 6. The save area lacks this name, so
    // the bundle supplies it.
    s.LoadFromFile("game.dat", 4);
    EXPECT_EQ(s.GetSize(), 6);
    EXPECT_EQ(s.GetPosition(), 3); // left as it was
    EXPECT_EQ(std::string(reinterpret_cast<char*>(s.GetMemory()), 6), "456789");

    s.LoadFromFile("game.dat", 10);
    EXPECT_EQ(s.GetSize(), 0);
    s.LoadFromFile("missing.dat", 0);
    EXPECT_EQ(s.GetSize(), 0);
    EXPECT_EQ(s.GetMemory(), nullptr);
    // The readers are global and would otherwise still serve these maps to later tests.
    SetFileAreaReaders(nullptr, nullptr);
}

// zlib.compress output made by gen_inflate_fixtures.py.
class CStreamInflate : public testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running, so missing or short fixtures are not
    // mistaken for inflate errors.
    void SetUp() override
    {
        plain = ReadFixture("core/inflate_plain.bin");
        compressed = ReadFixture("core/inflate_plain.z");
        ASSERT_GT(plain.size(), 50000u);
        ASSERT_GT(compressed.size(), 16384u);
    }

    // Lays out what ZDecompressStream reads: a 4-byte length, then that many compressed bytes.
    void WriteSection(CStream& s, const std::vector<uint8_t>& bytes)
    {
        s.WriteInteger(static_cast<int32_t>(bytes.size()));
        s.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
    }

    // The result may be larger than the plain data, so only the first plain.size() bytes are
    // compared. A failed ASSERT leaves this helper, not the calling test.
    void ExpectPlain(CStream* out)
    {
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->GetPosition(), 0);
        ASSERT_GE(out->GetSize(), static_cast<int32_t>(plain.size()));
        EXPECT_EQ(std::memcmp(out->GetMemory(), plain.data(), plain.size()), 0);
    }

    std::vector<uint8_t> plain;
    std::vector<uint8_t> compressed;
};

TEST_F(CStreamInflate, SectionsInflateOneAfterAnother)
{
    CStream s;
    s.WriteInteger(77); // bytes before the sections
    WriteSection(s, compressed);
    WriteSection(s, compressed);
    s.SetPosition(4);

    testing::internal::CaptureStdout();
    std::unique_ptr<CStream> first(s.ZDecompressStream());
    const std::string log = testing::internal::GetCapturedStdout();
    ExpectPlain(first.get());
    EXPECT_EQ(log, "ZDecompressStream " + std::to_string(compressed.size()) + "\nDone ZDecompressStream\n");
    // 4 leading bytes, 4 of length and the data: the position now stands on the second section,
    // ready for the next call.
    EXPECT_EQ(s.GetPosition(), static_cast<int32_t>(8 + compressed.size()));

    testing::internal::CaptureStdout();
    std::unique_ptr<CStream> second(s.ZDecompressStream());
    testing::internal::GetCapturedStdout();
    ExpectPlain(second.get());
}

TEST_F(CStreamInflate, LengthZeroTakesTheWholeStream)
{
    CStream s;
    // With the position at the end, the length word is a short read and gives 0, which selects the
    // whole stream.
    s.Write(compressed.data(), static_cast<int64_t>(compressed.size())); // position at the end
    testing::internal::CaptureStdout();
    std::unique_ptr<CStream> out(s.ZDecompressStream());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ZDecompressStream 0\nDone ZDecompressStream\n");
    ExpectPlain(out.get());
    EXPECT_EQ(s.GetPosition(), s.GetSize());
}

TEST_F(CStreamInflate, BrokenDataGivesNull)
{
    // The zlib checksum trailer is 4 bytes, so cutting 6 also removes the last 2 bytes of deflate
    // data.
    std::vector<uint8_t> truncated(compressed.begin(), compressed.end() - 6);
    std::vector<uint8_t> corrupted = compressed;
    corrupted[100] ^= 0x55;
    corrupted[101] ^= 0x55;
    const std::vector<uint8_t> garbage = {1, 2, 3, 4, 5, 6, 7, 8};
    const std::vector<uint8_t>* broken[] = {&truncated, &corrupted, &garbage};
    for (const std::vector<uint8_t>* bytes : broken) {
        CStream s;
        WriteSection(s, *bytes);
        s.SetPosition(0);
        testing::internal::CaptureStdout();
        CStream* out = s.ZDecompressStream();
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, nullptr);
        // The "Done" line is missing because it is printed only after a successful inflate.
        EXPECT_EQ(log, "ZDecompressStream " + std::to_string(bytes->size()) + "\n");
        delete out;
    }

    // A length past the end views only what is there.
    CStream s;
    s.WriteInteger(1 << 30);
    s.Write(compressed.data(), 1000);
    s.SetPosition(0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(s.ZDecompressStream(), nullptr);
    testing::internal::GetCapturedStdout();
}

} // namespace

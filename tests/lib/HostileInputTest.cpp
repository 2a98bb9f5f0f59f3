// Every parser and extractor of the library on hostile inputs written by
// make_hostile_inputs.py beside this file: each case runs in a child process whose
// peak memory (VmHWM) must stay within the bound the parser's header states (a
// multiple of the input and a fixed allowance, which also covers the sanitizers'
// own overhead) and whose time must stay far from the quadratic and exponential
// classes (generous bounds: the suite runs under ASan on busy cores).
#include "FileAreaTestSupport.h"
#include "HostileRun.h"

#include "DataFiles.h"
#include "DataStructures.h"
#include "RuntimeError.h"

#include <cstdlib>

using namespace libtest;

namespace {

constexpr int64_t kMB = int64_t{1} << 20;

class HostileInputTest : public FileAreaTest {
public:
    using FileAreaTest::Call;
    using FileAreaTest::m_game;
    using FileAreaTest::m_save;
    static int Handle(const std::string& described) { return std::atoi(described.c_str() + 5); }

protected:
    void SetUp() override
    {
        FileAreaTest::SetUp();
        RegisterFileBuiltins();
        RegisterBufferBuiltins();
        RegisterDsBuiltins();
        const std::string made = RunProgram("python3 " + std::string(LIB_TEST_DIR) + "/make_hostile_inputs.py " +
                                            m_game + " && echo made");
        ASSERT_EQ(made, "made");
    }
    void TearDown() override
    {
        FreeAllDataStructures();
        Buffers_Shutdown();
        FileAreaTest::TearDown();
    }
    int64_t InputSize(const char* name) { return static_cast<int64_t>(ReadFile(m_game + name).size()); }
};

struct Case {
    const char* file;      // in the bundle
    int64_t perInputByte;  // the bound: this many bytes per input byte,
    int64_t allowance;     // and this many more
    double seconds;
    // The work in the child: its answer, compared with expected.
    std::string (*work)(HostileInputTest& test, const char* file);
    const char* expected;
};

std::string Decode64(HostileInputTest& t, const char* file)
{
    const std::string text = ReadFile(t.m_game + file);
    const std::string made = t.Call("buffer_base64_decode", {text});
    const int b = HostileInputTest::Handle(made);
    return b < 0 ? made : "size " + t.Call("buffer_get_size", {b});
}

std::string Inflate(HostileInputTest& t, const char* file)
{
    const int b = HostileInputTest::Handle(t.Call("buffer_load", {file}));
    const std::string made = t.Call("buffer_decompress", {b});
    const int d = HostileInputTest::Handle(made);
    return d < 0 ? made : "size " + t.Call("buffer_get_size", {d});
}

std::string DecodeJson(HostileInputTest& t, const char* file)
{
    const std::string made = t.Call("json_decode", {ReadFile(t.m_game + file)});
    return HostileInputTest::Handle(made) >= 0 ? "a map" : made;
}

std::string Csv(HostileInputTest& t, const char* file)
{
    const std::string made = t.Call("load_csv", {file});
    const int g = HostileInputTest::Handle(made);
    return g < 0 ? made : t.Call("ds_grid_width", {g}) + " x " + t.Call("ds_grid_height", {g});
}

std::string Unzip(HostileInputTest& t, const char* file)
{
    if (std::string(file) == "zip_many.zip")
        ZipExtract_SetLimits({uint64_t{64} << 20, uint64_t{100} << 20});
    const std::string destination = std::string("out_") + file;
    std::string answer = t.Call("zip_unzip", {file, destination});
    for (const char* name : {"big.bin", "zeros.bin", "part0.bin", "part1.bin", "part2.bin", "part3.bin", "part4.bin"}) {
        struct stat info {};
        if (stat((t.m_save + destination + "/" + name).c_str(), &info) == 0)
            answer += std::string(" ") + name + ":" + std::to_string(info.st_size);
    }
    return answer;
}

std::string Ini(HostileInputTest& t, const char* file)
{
    t.Call("ini_open", {file});
    std::string answer = t.Call("ini_section_exists", {""}) + " " + t.Call("ini_key_exists", {"s", "key without equals"});
    t.Call("ini_close");
    return answer;
}

TEST_F(HostileInputTest, EveryCaseStaysWithinItsParsersBounds)
{
    const Case cases[] = {
        // Base64: 3/4 of the text for the decoded block, the buffer's copy of it.
        {"b64_prefix_junk.txt", 4, 64 * kMB, 60, Decode64, "size real 2304000"},
        {"b64_nothing.txt", 4, 64 * kMB, 60, Decode64, "real -1"},
        // Inflating: twice the output (the sanitizer keeps freed blocks a while: three
        // more); growing by a fixed step made this quadratic.
        {"zlib_bomb.bin", 5 * 1032, 64 * kMB, 60, Inflate, "size real 33554432"},
        {"zlib_truncated.bin", 5 * 4, 64 * kMB, 60, Inflate, "real -1"},
        // JSON nested past the parser's depth: read as a string under "default".
        {"json_deep_array.txt", 16, 64 * kMB, 60, DecodeJson, "a map"},
        {"json_deep_object.txt", 16, 64 * kMB, 60, DecodeJson, "a map"},
        // CSV: the file, its lines and the cells a file of that size may ask for.
        {"csv_wide.csv", 4 * 16 + 8, 64 * kMB, 60, Csv, "real -1"},
        {"csv_open_quote.csv", 4 * 16 + 8, 64 * kMB, 60, Csv, "real 1 x real 500001"},
        // Zip: a fixed chunk whatever the entries state or hold.
        {"zip_lying_stored.zip", 0, 64 * kMB, 60, Unzip, "real 1"},
        {"zip_lying_deflated.zip", 0, 64 * kMB, 60, Unzip, "real 1"},
        {"zip_bomb.zip", 0, 64 * kMB, 120, Unzip, "real 1 zeros.bin:100663296"},
        {"zip_many.zip", 0, 64 * kMB, 120, Unzip, "real 5 part0.bin:41943040 part1.bin:41943040"},
        // INI: the text and a record per section and key.
        {"ini_sections.ini", 160, 64 * kMB, 60, Ini, "real 1 real 0"},
        {"ini_no_equals.ini", 160, 64 * kMB, 60, Ini, "real 0 real 0"},
    };
    for (const Case& c : cases) {
        const int64_t bound = c.perInputByte * InputSize(c.file) + c.allowance;
        const hostile::Outcome outcome = hostile::Run([&] { return c.work(*this, c.file); });
        EXPECT_TRUE(outcome.exited) << c.file;
        EXPECT_EQ(outcome.answer, c.expected) << c.file;
        EXPECT_GE(outcome.peakBytes, 0) << c.file;
        EXPECT_LE(outcome.peakBytes, bound) << c.file << ": peak " << outcome.peakBytes / kMB << " MB";
        EXPECT_LE(outcome.seconds, c.seconds) << c.file;
    }
    // Refused zip entries got their lines.
    const std::string log = TakeLog();
    EXPECT_NE(log.find("read underflow detected"), std::string::npos) << log;
    EXPECT_NE(log.find("UNZIP: entry \"part2.bin\" not written"), std::string::npos) << log;
    EXPECT_NE(log.find("load_csv: csv_wide.csv would make a grid of 10001 x 10002 cells"), std::string::npos) << log;
}

// json_encode of maps that hold themselves, or share one map so that writing it out
// would double per level: a clear error and the empty string, in linear time.
TEST_F(HostileInputTest, JsonEncodeStopsAtCyclesAndRunawaySharing)
{
    struct Shape {
        const char* name;
        std::string (*build)(HostileInputTest& t);
        const char* error;
    };
    const Shape shapes[] = {
        {"a map holding itself twice",
         [](HostileInputTest& t) {
             const int m = Handle(t.Call("ds_map_create"));
             t.Call("ds_map_add_map", {m, "a", m});
             t.Call("ds_map_add_map", {m, "b", m});
             return t.Call("json_encode", {m});
         },
         "holds itself"},
        {"a cycle through a list and a map",
         [](HostileInputTest& t) {
             const int m = Handle(t.Call("ds_map_create"));
             const int l = Handle(t.Call("ds_list_create"));
             t.Call("ds_list_add", {l, 1, m});
             t.Call("ds_list_mark_as_map", {l, 1});
             t.Call("ds_map_add_list", {m, "l", l});
             return t.Call("json_encode", {m});
         },
         "holds itself"},
        {"sixty levels each holding the next twice",
         [](HostileInputTest& t) {
             int inner = Handle(t.Call("ds_map_create"));
             t.Call("ds_map_add", {inner, "leaf", 1});
             for (int level = 0; level < 60; ++level) {
                 const int outer = Handle(t.Call("ds_map_create"));
                 t.Call("ds_map_add_map", {outer, "x", inner});
                 t.Call("ds_map_add_map", {outer, "y", inner});
                 inner = outer;
             }
             return t.Call("json_encode", {inner});
         },
         "would repeat too many values"},
    };
    for (const Shape& shape : shapes) {
        const hostile::Outcome outcome = hostile::Run([&] {
            RuntimeError_ResetState();
            const std::string text = shape.build(*this);
            return text + " | " + LastReport();
        });
        EXPECT_TRUE(outcome.exited) << shape.name;
        EXPECT_EQ(outcome.answer.rfind("string \"\" | ", 0), 0u) << shape.name << ": " << outcome.answer;
        EXPECT_NE(outcome.answer.find("json_encode: "), std::string::npos) << shape.name;
        EXPECT_NE(outcome.answer.find(shape.error), std::string::npos) << shape.name << ": " << outcome.answer;
        EXPECT_LE(outcome.peakBytes, 64 * kMB) << shape.name;
        EXPECT_LE(outcome.seconds, 60) << shape.name;
    }
    // Sharing without a cycle within the allowance is written out whole.
    const int leaf = Handle(Call("ds_map_create"));
    Call("ds_map_add", {leaf, "v", 2});
    const int root = Handle(Call("ds_map_create"));
    Call("ds_map_add_map", {root, "p", leaf});
    Call("ds_map_add_map", {root, "q", leaf});
    const std::string text = Call("json_encode", {root});
    EXPECT_NE(text.find("\"p\": { \"v\": 2"), std::string::npos) << text;
    EXPECT_NE(text.find("\"q\": { \"v\": 2"), std::string::npos) << text;
}

} // namespace

// The profiler's tree, its report and its debugger packet, driven directly.
#include "Profiler.h"

#include "ArgGetters.h"
#include "Buffer.h"
#include "CodeFunction.h"
#include "FileAreas.h"
#include "ProfilerProbe.h"
#include "RunnerHooks.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

// These tests drive a Profiler by hand with a fixed little frame and compare its three outputs:
// the node table, the text report and the binary packet. The fixture registers two do-nothing
// built-ins, so index 1 names called_twice, and TwoParents opens that index under two different
// parents. Times vary from run to run, so the checks rest on call counts, names, keys and links
// instead. ProfilingNow and the function table are globals, which is why the fixture resets them
// between tests.
void Nothing(ScriptValue*, CInstance*, CInstance*, int32_t, ScriptValue*) {}

std::vector<std::string> Lines(const std::string& text)
{
    // getline keeps blank lines inside the text but yields no extra entry after a final newline,
    // so the line counts below are exact.
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class ProfilerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The table has to be empty first, because the tests rely on called_twice landing at index
        // 1.
        Code_Function_Free();
        Code_Function_Add("first_builtin", &Nothing, 0);
        Code_Function_Add("called_twice", &Nothing, 1);
        Format2Game = false;
    }
    void TearDown() override
    {
        Code_Function_Free();
        // A test may end in the middle of a frame with this global still set, which would leak
        // into the next test.
        ProfilingNow = false;
    }
};

// One frame: a built-in under the step and under a code unit.
void TwoParents(Profiler* p)
{
    // Begin and End must pair up like brackets, as nesting alone decides the parent. The result is
    // six nodes: the root, the step, the HandleStep stage with its built-in, and code unit 7 with
    // its own built-in.
    p->BeginFrame();
    p->BeginStep();
    p->Begin(kProfileEngine, kStageHandleStep);
    for (int i = 0; i < 2; ++i) {
        p->Begin(kProfileBuiltin, 1);
        p->End();
    }
    p->End();
    p->Begin(kProfileCode, 7);
    for (int i = 0; i < 3; ++i) {
        p->Begin(kProfileBuiltin, 1);
        p->End();
    }
    p->End();
    p->EndStep();
    p->EndFrame();
}

TEST_F(ProfilerTest, ABuiltinUnderTwoParentsIsTwoNodesButOneLineWithTheCallsSummed)
{
    Profiler p("/tmp/unused-profile.txt", 0);
    TwoParents(&p);
    int builtinNodes = 0;
    // A key holds the kind in its top four bits and the index below; built-ins are kind 0, so
    // index 1 gives key 1.
    for (const ProfilerNode& node : p.Nodes())
        builtinNodes += node.key == 1u ? 1 : 0;
    EXPECT_EQ(builtinNodes, 2);
    const std::vector<std::string> lines = Lines(p.Report());
    int named = 0;
    for (const std::string& line : lines) {
        // The trailing space makes this match the whole name at the start of the line.
        if (line.rfind("called_twice ", 0) != 0)
            continue;
        ++named;
        char name[64];
        float msFrame = 0, msCall = 0, callsFrame = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "%63s %f %f %f", name, &msFrame, &msCall, &callsFrame), 4) << line;
        // Two calls under the stage and three under the code unit, over one frame, make 5.
        EXPECT_FLOAT_EQ(callsFrame, 5.0f) << line;
    }
    EXPECT_EQ(named, 1);
    // The stages by their names, the unnamed code unit as "<?>".
    EXPECT_NE(p.Report().find("\n[DoAStep] "), std::string::npos);
    EXPECT_NE(p.Report().find("\n[HandleStep] "), std::string::npos);
    EXPECT_NE(p.Report().find("\n<?> "), std::string::npos);
}

TEST_F(ProfilerTest, AReportBeforeAnyFrameHasTheHeadAndNoEntryLines)
{
    Profiler p("/tmp/unused-profile.txt", 0);
    const std::vector<std::string> lines = Lines(p.Report());
    // Asserted rather than expected, since the lines are indexed below.
    ASSERT_EQ(lines.size(), 8u) << p.Report();
    EXPECT_EQ(lines[1], "");
    // Labels fill 30 columns and one more space precedes the value, so the 12-letter "Frame
    // Count:" is followed by 19 spaces.
    const auto padded = [](std::string label, const char* value) { return label.append(30 - label.size(), ' ') + " " + value; };
    EXPECT_EQ(lines[2], padded("Frame Count:", "0"));
    EXPECT_EQ(lines[3], padded("Frame total ms:", "0"));
    EXPECT_EQ(lines[4], padded("Average frame time(ms):", "0.00"));
    EXPECT_EQ(lines[5], padded("Average step time(ms):", "0.00"));
    EXPECT_EQ(lines[6], "");
    EXPECT_EQ(lines[7], "CALL                                               MS/FRAME     MS/CALL      CALLS/FRAME");
    EXPECT_NE(lines[0].find(" (Linux)"), std::string::npos) << lines[0];
}

TEST_F(ProfilerTest, WithoutADumpFileNothingIsOpenedUntilEnabled)
{
    Profiler p("", 0);
    EXPECT_FALSE(p.Enabled());
    // While disabled, a frame neither raises ProfilingNow nor adds to the frame count.
    p.BeginFrame();
    EXPECT_FALSE(ProfilingNow);
    p.EndFrame();
    EXPECT_EQ(p.FrameCount(), 0);
    p.SetEnabled(true);
    p.BeginFrame();
    EXPECT_TRUE(ProfilingNow);
    // Pausing takes effect at once, even inside an open frame.
    p.SetPaused(true);
    EXPECT_FALSE(ProfilingNow);
}

TEST_F(ProfilerTest, APlainNameGoesToTheSaveAreaAndIsRewrittenAtEachDump)
{
    // mkdtemp writes the real name over the X's, so this must be a writable array.
    char base[] = "/tmp/profile_XXXXXX";
    ASSERT_NE(mkdtemp(base), nullptr);
    FileAreas_SetSavePrePend((std::string(base) + "/").c_str());
    Profiler p("report.txt", 0);
    EXPECT_EQ(p.DumpFile(), std::string(base) + "/report.txt");
    TwoParents(&p);
    p.DumpAtShutdown();
    std::ifstream in(p.DumpFile());
    const std::string written{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Equality also shows that dumping leaves the collected frames in place, unlike WritePacket.
    EXPECT_EQ(written, p.Report());
    EXPECT_NE(written.find("Frame Count:" + std::string(19, ' ') + "1\n"), std::string::npos);
    FileAreas_SetSavePrePend("");
    std::filesystem::remove_all(base);
}

// The packet read back with the buffer's own reads.
class PacketReader {
public:
    // Writing leaves the position at the end, so reading has to rewind first. The buffer is
    // borrowed and must outlive the reader.
    explicit PacketReader(Buffer_Standard* buffer) : m_buffer(buffer) { m_buffer->Seek(buffer_seek_start, 0); }
    // A double holds every 32-bit integer exactly, so one return type serves all the field types.
    double Next(int32_t type)
    {
        ScriptValue out;
        SetUndefined(&out);
        EXPECT_EQ(m_buffer->Read(type, &out), 0);
        return ArgAsReal(&out, 0);
    }

private:
    Buffer_Standard* m_buffer;
};

TEST_F(ProfilerTest, ThePacketDecodesBackToTheNodeTableAndTheHistory)
{
    Profiler p("", 0);
    p.SetEnabled(true);
    TwoParents(&p);
    // Copied before WritePacket, which empties the profiler's own table.
    const std::vector<ProfilerNode> nodes = p.Nodes();
    ASSERT_EQ(nodes.size(), 6u);
    // Alignment 1 puts no padding between fields. The packet here takes 228 bytes, so the buffer
    // also has to grow from 16.
    Buffer_Standard buffer(16, buffer_grow, 1);
    p.WritePacket(&buffer);
    const int32_t written = buffer.position;
    PacketReader in(&buffer);
    EXPECT_EQ(in.Next(buffer_s32), 1);
    for (int i = 0; i < 3; ++i)
        EXPECT_GE(in.Next(buffer_f32), 0.0);
    ASSERT_EQ(in.Next(buffer_s32), 6);
    for (const ProfilerNode& node : nodes) {
        // The packet carries the kind in decimal: kind 2 with index 7 would be 200007.
        EXPECT_EQ(in.Next(buffer_u32), (node.key >> 28) * 100000 + (node.key & 0x0FFFFFFF));
        EXPECT_EQ(in.Next(buffer_u32), static_cast<double>(node.calls));
        EXPECT_EQ(in.Next(buffer_u32), static_cast<double>(node.totalTime));
        EXPECT_EQ(in.Next(buffer_s32), node.firstChild);
        EXPECT_EQ(in.Next(buffer_s32), node.nextSibling);
    }
    // The history of the one frame: times, node count, then per node its code and links.
    ASSERT_EQ(in.Next(buffer_u32), 1);
    in.Next(buffer_u32);
    in.Next(buffer_u32);
    EXPECT_EQ(in.Next(buffer_u32), 6);
    for (const ProfilerNode& node : nodes) {
        EXPECT_EQ(in.Next(buffer_u32), (node.key >> 28) * 100000 + (node.key & 0x0FFFFFFF));
        // Skipped unchecked, but it must be read to reach the links.
        in.Next(buffer_u32);
        const uint32_t links = static_cast<uint32_t>(in.Next(buffer_u32));
        // Both links share one word, the sibling in the high half and the child in the low. The
        // signed casts bring back negatives: 0xFFFF becomes -1.
        EXPECT_EQ(static_cast<int16_t>(links >> 16), node.nextSibling);
        EXPECT_EQ(static_cast<int16_t>(links & 0xFFFF), node.firstChild);
    }
    // Ending at the same position proves that no field was left unread.
    EXPECT_EQ(buffer.position, written);
    // Sent: the profiler starts again, and a packet without frames is one zero.
    EXPECT_EQ(p.Nodes().size(), 1u);
    Buffer_Standard empty(16, buffer_grow, 1);
    p.WritePacket(&empty);
    EXPECT_EQ(empty.position, 4);
}

TEST_F(ProfilerTest, PlatformNamesFollowTheTypeNumbers)
{
    EXPECT_STREQ(Profiler_PlatformName(0), "Win32");
    EXPECT_STREQ(Profiler_PlatformName(6), "Linux");
    EXPECT_STREQ(Profiler_PlatformName(18), "Windows UWP");
    // Numbers just past either end of the names give "?".
    EXPECT_STREQ(Profiler_PlatformName(19), "?");
    EXPECT_STREQ(Profiler_PlatformName(-1), "?");
}

} // namespace

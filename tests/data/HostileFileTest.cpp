// Hostile data files through the runner itself, each within a bound on wall time
// and peak memory (the child's own maximum resident size): records named
// thousands of times, deep parent chains, looping variable chains and files that
// are not games. Each is refused (exit 1, with the reason on the debug console) or
// loaded, never "loaded" when it is not a game, and never allowed to take minutes
// or gigabytes. The games are described here and packed with gamepack, then
// edited in place.
#include "GameDataLayout.h"
#include "ObjectRecordLayout.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

using testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

// Far above what any of these files needs once sound (the sanitizers' own share
// included, on a busy machine), far below what they took before.
constexpr double kSecondsBound = 120.0;
constexpr long kPeakBound = 1536L * 1024; // kilobytes

struct ChildRun {
    int exitCode = -1;
    double seconds = 0;
    long peakKilobytes = 0;
    std::string out;
    std::string debug;
};

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

uint32_t U32(const std::vector<uint8_t>& bytes, uint64_t at)
{
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

void PutU32(std::vector<uint8_t>& bytes, uint64_t at, uint32_t value)
{
    std::memcpy(bytes.data() + at, &value, 4);
}

// The body offset of the first chunk with the tag.
uint64_t ChunkBodyAt(const std::vector<uint8_t>& bytes, const char* tag)
{
    for (uint64_t at = 8; at + 8 <= bytes.size(); at += 8 + U32(bytes, at + 4)) {
        if (std::memcmp(bytes.data() + at, tag, 4) == 0)
            return at + 8;
    }
    ADD_FAILURE() << "no chunk " << tag;
    return 0;
}

// Every entry of a list {count, offsets} names the record of its first entry.
void ShareFirstRecord(std::vector<uint8_t>& bytes, uint64_t list)
{
    const uint32_t count = U32(bytes, list);
    const uint32_t first = U32(bytes, list + 4);
    for (uint32_t i = 1; i < count; ++i)
        PutU32(bytes, list + 4 + 4 * uint64_t{i}, first);
}

std::string Repeat(size_t count, const std::function<std::string(size_t)>& item)
{
    std::string text;
    for (size_t i = 0; i < count; ++i)
        text += (i ? "," : "") + item(i);
    return text;
}

constexpr size_t kNamed = 10000;
constexpr size_t kWide = 1000;

// One object with many events, one time line with many moments, one room with
// many instances and one with many layers; every other slot of the lists empty.
std::string SharedRecordsGame()
{
    const std::string events = Repeat(kWide, [](size_t i) {
        return "{\"type\": 7, \"subtype\": " + std::to_string(i) + ", \"code\": " + std::to_string(i) + "}";
    });
    const std::string moments = Repeat(kWide, [](size_t i) {
        return "{\"step\": " + std::to_string(i) + ", \"code\": " + std::to_string(i) + "}";
    });
    const std::string instances = Repeat(kWide, [](size_t i) {
        return "{\"x\": 1, \"y\": 2, \"object\": 0, \"id\": " + std::to_string(100001 + i) + ", \"code\": 5}";
    });
    const std::string ids = Repeat(kWide, [](size_t i) { return std::to_string(100001 + i); });
    const std::string layers = Repeat(2000, [&](size_t i) {
        return "{\"name\": \"L\", \"id\": " + std::to_string(i + 1) + ", \"kind\": \"instances\", \"instances\": [" +
               (i == 0 ? ids : "") + "]}";
    });
    const std::string empties = Repeat(kNamed - 1, [](size_t) { return "null"; });
    return "{\"header\": {\"version\": 17, \"roomOrder\": [0]},\n"
           "\"objects\": [{\"name\": \"big\", \"events\": [" + events + "]}," + empties + "],\n"
           "\"timeLines\": [{\"name\": \"big\", \"moments\": [" + moments + "]}," + empties + "],\n"
           "\"rooms\": [{\"name\": \"big\", \"instances\": [" + instances + "]},\n"
           "  {\"name\": \"layered\", \"layers\": [" + layers + "]}," + empties + "]}\n";
}

class HostileFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The runner's load is measured, not an audio device's start.
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        std::string pattern = testing::TempDir() + "hostileXXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }
    void TearDown() override { fs::remove_all(m_dir); }

    fs::path Dir() const { return m_dir; }

    // The program with its output in files; no shell.
    ChildRun Spawn(const std::string& program, std::vector<std::string> args)
    {
        args.insert(args.begin(), program);
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        const std::string out = (m_dir / "stdout").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        ChildRun run;
        pid_t pid = 0;
        const auto start = std::chrono::steady_clock::now();
        if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
            int status = 0;
            struct rusage usage {};
            wait4(pid, &status, 0, &usage);
            run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            run.peakKilobytes = usage.ru_maxrss;
        }
        run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        posix_spawn_file_actions_destroy(&actions);
        run.out = ReadText(out);
        return run;
    }

    fs::path Pack(const std::string& name, const std::string& manifest)
    {
        const fs::path folder = m_dir / name;
        fs::create_directories(folder);
        std::ofstream(folder / "game.json") << manifest;
        const fs::path file = m_dir / (name + ".win");
        const ChildRun packed = Spawn(GAMEPACK_PATH, {"build", folder.string(), "-o", file.string()});
        EXPECT_EQ(packed.exitCode, 0) << packed.out;
        return file;
    }

    ChildRun Play(const fs::path& file)
    {
        const fs::path debug = m_dir / "debug.txt";
        fs::remove(debug);
        ChildRun run = Spawn(SPRINDLE_PATH, {"-game", file.string(), "-headless", "-debugoutput", debug.string()});
        run.debug = ReadText(debug);
        return run;
    }

private:
    fs::path m_dir;
};

struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> edit;
    int exitCode;
    const char* reason; // in the debug output; null when the file loads
};

TEST_F(HostileFileTest, EachIsRefusedOrLoadedWithinBounds)
{
    const fs::path base = Pack("shared", SharedRecordsGame());
    const std::vector<uint8_t> sound = ReadBytes(base);
    ASSERT_FALSE(sound.empty());
    namespace RL = RoomLayout;
    const char* budget = "can describe";
    const Case cases[] = {
        {"the packed game as it is", [](std::vector<uint8_t>&) {}, 0, nullptr},
        {"an object record named 10,000 times", [](auto& b) { ShareFirstRecord(b, ChunkBodyAt(b, "OBJT")); }, 1, budget},
        {"a time line named 10,000 times", [](auto& b) { ShareFirstRecord(b, ChunkBodyAt(b, "TMLN")); }, 1, budget},
        {"a room named 10,000 times", [](auto& b) { ShareFirstRecord(b, ChunkBodyAt(b, "ROOM")); }, 1, budget},
        // Eight megabytes from a file of 370 KB: within the budget, so it loads.
        {"a layer named by 2,000 entries",
         [](auto& b) {
             const uint64_t room = U32(b, ChunkBodyAt(b, "ROOM") + 8);
             ShareFirstRecord(b, U32(b, room + RL::kLayersWord * 4));
         },
         0, nullptr},
        {"an out-of-range physics point count",
         [](auto& b) {
             const uint64_t big = U32(b, ChunkBodyAt(b, "OBJT") + 4);
             PutU32(b, big + ObjectRecordLayout::kPointCountWord * 4, 0x7FFFFFF0u);
         },
         1, "object 0's record leaves the file"},
        {"a tag other than FORM", [](auto& b) { std::memcpy(b.data(), "RIFF", 4); }, 1, "not \"FORM\""},
        {"the first 16 bytes", [](auto& b) { b.resize(16); }, 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = sound;
        c.edit(bytes);
        const fs::path file = Dir() / "edited.win";
        WriteBytes(file, bytes);
        const ChildRun run = Play(file);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.debug;
        if (c.reason) {
            EXPECT_THAT(run.debug, HasSubstr(c.reason));
        }
        if (c.exitCode != 0) {
            EXPECT_THAT(run.out, testing::Not(HasSubstr("Loaded \"")));
        }
        EXPECT_LT(run.seconds, kSecondsBound);
        EXPECT_LT(run.peakKilobytes, kPeakBound);
    }
}

TEST_F(HostileFileTest, ADeepParentChainLoadsAndExitsWithinBounds)
{
    constexpr size_t kDepth = 20000;
    const std::string objects = Repeat(kDepth, [](size_t i) {
        return "{\"name\": \"o" + std::to_string(i) + "\", \"parent\": " + std::to_string(static_cast<long>(i) - 1) +
               ", \"events\": [{\"type\": 0, \"code\": 1}, {\"type\": 4, \"subtype\": 19999, \"code\": 2}]}";
    });
    const fs::path file = Pack("deep", "{\"header\": {\"version\": 17}, \"objects\": [" + objects + "]}");
    const ChildRun run = Play(file);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.debug;
    EXPECT_THAT(run.out, HasSubstr("20000 objects"));
    EXPECT_LT(run.seconds, kSecondsBound);
    EXPECT_LT(run.peakKilobytes, kPeakBound);
}

// A variable chain whose second step leads back to its first: a long count
// would walk the same two words again and again.
TEST_F(HostileFileTest, AVariableChainThatComesRoundIsRefused)
{
    const std::string code = "\"code\": [{\"name\": \"kzl_Script_a\", \"bytecode\": [\"0x45000000\", 0, \"0x45000000\", 0]}]";
    const std::string variables = Repeat(200, [](size_t i) {
        const std::string at = i == 0 ? "[{\"code\": \"kzl_Script_a\", \"at\": 0}, {\"code\": \"kzl_Script_a\", \"at\": 8}]"
                                      : "[]";
        return "{\"name\": \"v" + std::to_string(i) + "\", \"scope\": \"global\", \"id\": " + std::to_string(i) +
               ", \"occurrences\": " + at + "}";
    });
    const fs::path base = Pack("chain", "{\"header\": {\"version\": 15}, " + code +
                                            ", \"variables\": {\"names\": [" + variables + "]}}");
    std::vector<uint8_t> bytes = ReadBytes(base);
    ASSERT_FALSE(bytes.empty());
    // Record 0: {name, scope, id, occurrences, first}; the second occurrence's
    // operand is set to lead back 8 bytes and the chain to take three steps; every
    // other record claims the same chain again.
    const uint64_t records = ChunkBodyAt(bytes, "VARI") + VariableLayout::kRecordsStart;
    const uint32_t first = U32(bytes, records + 16);
    const uint32_t back = static_cast<uint32_t>(-8) & ((1u << BytecodeLayout::kVariableDistanceBits) - 1);
    PutU32(bytes, first + 12, (U32(bytes, first + 12) & ~((1u << BytecodeLayout::kVariableDistanceBits) - 1)) | back);
    for (uint64_t r = 0; r < 200; ++r) {
        PutU32(bytes, records + r * VariableLayout::kRecordSize + 12, r == 0 ? 3 : 2);
        PutU32(bytes, records + r * VariableLayout::kRecordSize + 16, first);
    }
    const fs::path file = Dir() / "looping.win";
    WriteBytes(file, bytes);
    const ChildRun run = Play(file);
    EXPECT_EQ(run.exitCode, 1) << run.out << run.debug;
    EXPECT_THAT(run.debug, HasSubstr("is already part of a chain"));
    EXPECT_LT(run.seconds, kSecondsBound);
    EXPECT_LT(run.peakKilobytes, kPeakBound);
}

// Refused before it is read: the file is sparse, so it takes no disk, and the
// runner never asks for 4 GB.
TEST_F(HostileFileTest, AFileOverTheSizeLimitIsRefusedBeforeItIsRead)
{
    const fs::path file = Dir() / "huge.win";
    {
        std::ofstream(file, std::ios::binary) << "FORM";
    }
    fs::resize_file(file, (uint64_t{1} << 32) + 16);
    const ChildRun run = Play(file);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.out, HasSubstr("more than a game data file can"));
    EXPECT_THAT(run.out, HasSubstr("Unable to find game!!: " + file.string()));
    EXPECT_LT(run.peakKilobytes, kPeakBound);
}

} // namespace

// The file areas over a temporary bundle, save area and current directory: the
// mapping rules as one table, whole-file writes that survive a killed writer, a
// cut write, another copy under the same process id and any file beside them, the
// file search, file names, and programs started without a shell.
#include "LibTestSupport.h"

#include "Console.h"
#include "FileAreas.h"
#include "FileSupport.h"
#include "MemoryManager.h"
#include "Programs.h"
#include "ReadFaults.h"

#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <thread>
#include <algorithm>
#include <cstddef>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace libtest;

namespace {

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

class FileAreasTest : public LibTest {
protected:
    void SetUp() override
    {
        LibTest::SetUp();
        RegisterFileBuiltins();
        char pattern[] = "/tmp/fileareas_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
        m_game = m_root + "/game/";
        m_save = m_root + "/save/";
        mkdir(m_game.c_str(), 0777);
        mkdir(m_save.c_str(), 0777);
        char cwd[PATH_MAX];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        m_oldCwd = cwd;
        ASSERT_EQ(chdir(m_game.c_str()), 0);
        FileAreas_SetGameDirectory(m_game.c_str());
        FileAreas_SetWorkingDirectory(m_game.c_str());
        FileAreas_SetSavePrePend(m_save.c_str());
        m_log = m_root + "/debug.log";
        Console_SetFile(1, m_log);
    }
    void TearDown() override
    {
        Console_SetFile(1, "");
        FileWhitelists = FileWhitelistHooks{};
        FileAreas_SetParentSaveArea(nullptr);
        FileAreas_SetGameDirectory(nullptr);
        FileAreas_SetWorkingDirectory(nullptr);
        FileAreas_SetSavePrePend(nullptr);
        FileBuiltins_EndSearch();
        EXPECT_EQ(chdir(m_oldCwd.c_str()), 0);
        DeleteDirectoryRecursive(m_root.c_str());
        LibTest::TearDown();
    }
    // The debug console's lines since the last call.
    std::string TakeLog()
    {
        const std::string text = ReadText(m_log);
        std::remove(m_log.c_str());
        return text;
    }

    std::string m_root, m_game, m_save, m_oldCwd, m_log;
};

std::string g_whitelisted;

bool OnWhitelist(const char* path)
{
    return g_whitelisted == path;
}

bool SandboxOff()
{
    return true;
}

TEST_F(FileAreasTest, MappingRules)
{
    const std::string refused = "Error! not allowing file operation with filename '";
    const struct {
        std::string name;
        std::string save;
        std::string bundle;
        std::string logHas;
    } cases[] = {
        {"scores.ini", m_save + "scores.ini", m_game + "scores.ini", ""},
        {m_game + "sub/f.txt", m_save + "sub/f.txt", m_game + "sub/f.txt", ""},
        {m_game + "Saves\\x.sav", m_save + "Saves/x.sav", m_game + "Saves/x.sav", ""},
        {"Saves\\SprinSave.sav", m_save + "Saves/SprinSave.sav", m_game + "Saves/SprinSave.sav", ""},
        {"a/../b/./c//d", m_save + "b/c/d", m_game + "b/c/d", ""},
        {"/other/root/x", "", "", refused + "/other/root/x'"},
        {"C:\\data\\x", "", "", refused + "C:/data/x'"},
        {m_root + "/gameX/f", "", "", refused + m_root + "/gameX/f'"},
        {m_root + "/GAME/f", "", "", refused + m_root + "/GAME/f'"},
        {"../x", "", "", refused + m_root + "/x'"},
        {m_save + "y", m_save + "y", "", ""},
        {std::string(3000, 'n'), "", "", ""}, // too long for the 2048-byte output
    };
    for (const auto& c : cases) {
        char out[2048];
        EXPECT_EQ(LoadSave_SavePath(out, sizeof out, c.name.c_str()), 0);
        EXPECT_EQ(std::string(out), c.save) << c.name;
        const std::string log = TakeLog();
        if (c.logHas.empty())
            EXPECT_EQ(log, "") << c.name;
        else
            EXPECT_NE(log.find(c.logHas), std::string::npos) << c.name << ": " << log;
        EXPECT_EQ(LoadSave_BundlePath(out, sizeof out, c.name.c_str()), 0);
        EXPECT_EQ(std::string(out), c.bundle) << c.name;
        EXPECT_EQ(TakeLog(), "");
    }
    char out[16] = "x";
    EXPECT_EQ(LoadSave_SavePath(out, sizeof out, nullptr), -1);
    EXPECT_STREQ(out, "");
}

TEST_F(FileAreasTest, WhitelistsSandboxParentAndAnotherCurrentDirectory)
{
    const std::string outside = m_root + "/picked/file.txt";
    EXPECT_EQ(FileAreas_SavePath(outside.c_str()), "");
    EXPECT_EQ(FileAreas_BundlePath(outside.c_str()), "");
    TakeLog();
    g_whitelisted = outside;
    FileWhitelists.readMatch = OnWhitelist;
    FileWhitelists.writeMatch = OnWhitelist;
    EXPECT_EQ(FileAreas_SavePath(outside.c_str()), outside);
    EXPECT_EQ(FileAreas_BundlePath(outside.c_str()), outside);
    EXPECT_EQ(TakeLog(), "");
    // A whitelisted name inside the game's folder is still redirected, and says so.
    g_whitelisted = m_game + "w.txt";
    EXPECT_EQ(FileAreas_SavePath("w.txt"), m_save + "w.txt");
    EXPECT_EQ(TakeLog(), "Warning! Save location - redirected to: '" + m_save + "w.txt'\n");
    FileWhitelists = FileWhitelistHooks{};

    FileWhitelists.sandboxDisabled = SandboxOff;
    EXPECT_EQ(FileAreas_SavePath("/other/x"), "/other/x");
    EXPECT_EQ(FileAreas_BundlePath("/other/x"), "/other/x");
    FileWhitelists.sandboxDisabled = nullptr;

    const std::string parent = m_root + "/parent/";
    FileAreas_SetParentSaveArea(parent.c_str());
    EXPECT_EQ(FileAreas_SavePath((parent + "z").c_str()), parent + "z");
    FileAreas_SetParentSaveArea(nullptr);
    EXPECT_EQ(FileAreas_SavePath((parent + "z").c_str()), "");
    TakeLog();

    // From another current directory, relative names still land in the areas, and
    // the working directory still maps.
    const std::string elsewhere = m_root + "/elsewhere";
    mkdir(elsewhere.c_str(), 0777);
    ASSERT_EQ(chdir(elsewhere.c_str()), 0);
    EXPECT_EQ(FileAreas_SavePath("f"), m_save + "f");
    EXPECT_EQ(FileAreas_BundlePath("f"), m_game + "f");
    EXPECT_EQ(FileAreas_SavePath((m_game + "Saves\\x.sav").c_str()), m_save + "Saves/x.sav");
    EXPECT_EQ(FileAreas_BundlePath((m_game + "g").c_str()), m_game + "g");
}

// A name inside the game's folder maps to one place in the save area from any
// current directory, also from a folder the game's lies in; other names keep
// their mapping by the current directory.
TEST_F(FileAreasTest, TheGamesFolderIsTheBaseOfNamesInsideItFromAnyCurrentDirectory)
{
    const std::string inner = m_game + "inner";
    mkdir(inner.c_str(), 0777);
    const struct {
        std::string cwd;
        std::string name;
        std::string save;
    } cases[] = {
        {m_game, "Saves\\x.sav", m_save + "Saves/x.sav"},
        {m_root, m_game + "Saves\\x.sav", m_save + "Saves/x.sav"},
        {m_root, "game/Saves/x.sav", m_save + "Saves/x.sav"},
        {"/", m_game + "Saves\\x.sav", m_save + "Saves/x.sav"},
        {inner, m_game + "Saves\\x.sav", m_save + "Saves/x.sav"},
        {inner, "x.sav", m_save + "inner/x.sav"},
        {m_root, "other/x.sav", m_save + "other/x.sav"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(chdir(c.cwd.c_str()), 0) << c.cwd;
        EXPECT_EQ(FileAreas_SavePath(c.name.c_str()), c.save) << c.name << " from " << c.cwd;
    }
    TakeLog();
}

TEST_F(FileAreasTest, WholeFilesAndTheReadOrder)
{
    WriteText(m_game + "b.txt", "bundle");
    WriteText(m_game + "Case.TXT", "cased");
    EXPECT_TRUE(LoadSave_BundleFileExists("b.txt"));
    EXPECT_FALSE(LoadSave_SaveFileExists("b.txt"));
    EXPECT_TRUE(LoadSave_BundleFileExists("case.txt"));
    int64_t size = 0;
    uint8_t* bytes = LoadSave_ReadBundleFile("case.txt", &size);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), static_cast<size_t>(size)), "cased");
    EXPECT_EQ(bytes[size], 0);
    MEM_FREE(bytes);
    EXPECT_TRUE(LoadSave_WriteSaveFile("Saves\\s.sav", "new", 3, true));
    EXPECT_EQ(ReadText(m_save + "Saves/s.sav"), "new");
    EXPECT_TRUE(LoadSave_SaveFileExists("Saves/s.sav"));
    // A directory is never a readable file.
    mkdir((m_save + "dir").c_str(), 0777);
    EXPECT_FALSE(LoadSave_SaveFileExists("dir"));
    EXPECT_EQ(LoadSave_ReadSaveFile("dir", &size), nullptr);
    EXPECT_TRUE(LoadSave_DeleteSaveFile("Saves/s.sav"));
    EXPECT_FALSE(LoadSave_DeleteSaveFile("Saves/s.sav"));
    // No temporary file is left beside the target.
    EXPECT_EQ(rmdir((m_save + "Saves").c_str()), 0);
}

// The names in a folder, sorted.
std::vector<std::string> Names(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The one name a writer may give a whole file before its rename: "TARGET.~" and 16
// hex digits.
bool IsWritersName(const std::string& name, const std::string& target)
{
    const std::string head = target + ".~";
    return name.size() == head.size() + 16 && name.compare(0, head.size(), head) == 0 &&
           name.find_first_not_of("0123456789abcdef", head.size()) == std::string::npos;
}

// A writer killed at any moment leaves the old file or the new one, whole, and
// nothing beside it but, from a kill between naming the whole file and its rename,
// that whole file under the writer's name.
TEST_F(FileAreasTest, KilledWriterLeavesAWholeFile)
{
    constexpr size_t kSize = 8u << 20;
    const std::string path = m_save + "big.sav";
    // The kills land anywhere in a child's whole run, and a little after it: that run
    // is timed once, unkilled, on this machine.
    auto runWriter = [](char byte) {
        const pid_t child = fork();
        if (child == 0) {
            const std::string data(kSize, byte);
            LoadSave_WriteSaveFile("big.sav", data.data(), kSize);
            _exit(0);
        }
        return child;
    };
    const auto begun = std::chrono::steady_clock::now();
    const pid_t timed = runWriter('z');
    ASSERT_GE(timed, 0);
    waitpid(timed, nullptr, 0);
    const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - begun);
    const auto latest = static_cast<useconds_t>(whole.count() * 5 / 4 + 1000);
    std::mt19937 rng(49);
    for (int round = 0; round < 20; ++round) {
        const char oldByte = static_cast<char>('a' + round % 13);
        const char newByte = static_cast<char>('A' + round % 13);
        ASSERT_TRUE(LoadSave_WriteSaveFile("big.sav", std::string(kSize, oldByte).data(), kSize));
        const pid_t child = runWriter(newByte);
        ASSERT_GE(child, 0);
        usleep(std::uniform_int_distribution<useconds_t>(0, latest)(rng));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        const std::string text = ReadText(path);
        ASSERT_EQ(text.size(), kSize) << "round " << round;
        ASSERT_TRUE(text == std::string(kSize, oldByte) || text == std::string(kSize, newByte)) << "round " << round;
        for (const std::string& name : Names(m_save)) {
            if (name == "big.sav")
                continue;
            EXPECT_TRUE(IsWritersName(name, "big.sav")) << "round " << round << ": " << name << " left";
            EXPECT_TRUE(ReadText(m_save + name) == std::string(kSize, newByte)) << "round " << round << ": " << name;
            std::remove((m_save + name).c_str());
        }
    }
}

// A process id that runs no more: a child that has ended and been reaped.
pid_t EndedProcess()
{
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

// Files of every name are the game's: a name shaped like "NAME.~DIGITS.DIGITS"
// (a player may type one) stays through writes of NAME, whatever process the
// digits name and however old the file is.
TEST_F(FileAreasTest, NamesShapedLikeTemporariesAreTheGamesFiles)
{
    const std::string dead = std::to_string(EndedProcess());
    const pid_t sleeper = fork();
    if (sleeper == 0) {
        pause();
        _exit(0);
    }
    const std::string live = std::to_string(sleeper);
    const std::string own = std::to_string(getpid());
    mkdir((m_save + "Saves").c_str(), 0777);
    const struct {
        std::string name;
        time_t modified; // 0: now
    } files[] = {
        {"diary.~2147483647.1", 0},          // no such process
        {"Saves/s.sav.~" + dead + ".1", 0},  // its process ended
        {"Saves/s.sav.~" + dead + ".12345", 0},
        {"Saves/s.sav.~" + live + ".1", 0},
        {"Saves/s.sav.~" + live + ".5", time(nullptr) - 3600}, // before its process started
        {"Saves/s.sav.~" + own + ".8", time(nullptr) - 3600},
        {"Saves/s.sav.~" + own + ".1", 1},   // before the last boot
        {"diary.~" + dead + ".2", 0},
    };
    for (const auto& f : files) {
        WriteText(m_save + f.name, "keep " + f.name);
        if (f.modified) {
            const timespec when[2] = {{f.modified, 0}, {f.modified, 0}};
            ASSERT_EQ(utimensat(AT_FDCWD, (m_save + f.name).c_str(), when, 0), 0);
        }
    }
    // The game writes the first itself, then the files those names begin with.
    ASSERT_TRUE(LoadSave_WriteSaveFile("diary.~2147483647.1", "keep diary.~2147483647.1", 24));
    ASSERT_TRUE(LoadSave_WriteSaveFile("diary", "diary", 5));
    ASSERT_TRUE(LoadSave_WriteSaveFile("Saves/s.sav", "new", 3));
    EXPECT_EQ(Call("file_copy", {"diary", "Saves/s.sav"}), "real 0");
    for (const auto& f : files)
        EXPECT_EQ(ReadText(m_save + f.name), "keep " + f.name) << f.name;
    EXPECT_EQ(ReadText(m_save + "Saves/s.sav"), "diary");
    EXPECT_EQ(Names(m_save).size(), 4u); // diary, its two look-alikes and Saves
    kill(sleeper, SIGKILL);
    waitpid(sleeper, nullptr, 0);
}

// A file of any name beside the target never stops a save: not the names an
// earlier run under this process id would have drawn (the id given again after
// a restart, in a process-id sandbox), nor anything else there.
TEST_F(FileAreasTest, ASaveLandsWhateverLiesBesideItsTarget)
{
    const std::string own = std::to_string(getpid());
    WriteText(m_save + "big.dat", "old");
    for (int n = 1; n <= 4096; ++n)
        WriteText(m_save + "big.dat.~" + own + "." + std::to_string(n), "x");
    mkdir((m_save + "big.dat.~").c_str(), 0777);
    const size_t before = Names(m_save).size();
    for (int round = 0; round < 3; ++round) {
        const std::string text = "new " + std::to_string(round);
        ASSERT_TRUE(LoadSave_WriteSaveFile("big.dat", text.data(), static_cast<int64_t>(text.size()))) << round;
        EXPECT_EQ(ReadText(m_save + "big.dat"), text);
        EXPECT_EQ(Call("file_copy", {"big.dat", "copy.dat"}), "real 0");
    }
    EXPECT_EQ(Names(m_save).size(), before + 1); // copy.dat
    EXPECT_EQ(TakeLog(), "");
}

// Two copies of a game in two process-id sandboxes, both process 1, save one file
// at once, 300 times each: every save lands whole.
TEST_F(FileAreasTest, TwoCopiesWithOneProcessIdSaveOneFile)
{
    constexpr int kSaves = 300;
    constexpr size_t kSize = 64u << 10;
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    // Each copy: a child in a new process-id space whose own child is its process 1.
    // The exit code: the saves that failed (at most 250), 254: no sandbox here.
    auto copy = [&](char byte) {
        const pid_t outer = fork();
        if (outer != 0)
            return outer;
        close(gate[1]);
        if (unshare(CLONE_NEWPID) != 0)
            _exit(254);
        const pid_t inner = fork();
        if (inner == 0) {
            if (getpid() != 1)
                _exit(253);
            char go;
            (void)!read(gate[0], &go, 1);
            const std::string data(kSize, byte);
            int failed = 0;
            for (int i = 0; i < kSaves; ++i)
                failed += LoadSave_WriteSaveFile("shared.sav", data.data(), kSize) ? 0 : 1;
            _exit(std::min(failed, 250));
        }
        int status = 0;
        waitpid(inner, &status, 0);
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 252);
    };
    const pid_t first = copy('1');
    const pid_t second = copy('2');
    close(gate[0]);
    close(gate[1]); // both start
    int statuses[2] = {};
    waitpid(first, &statuses[0], 0);
    waitpid(second, &statuses[1], 0);
    for (const int status : statuses) {
        ASSERT_TRUE(WIFEXITED(status)) << status;
        if (WEXITSTATUS(status) == 254)
            GTEST_SKIP() << "no process-id sandbox here: unshare(CLONE_NEWPID) needs CAP_SYS_ADMIN";
        EXPECT_EQ(WEXITSTATUS(status), 0) << "saves a copy dropped (253: not process 1)";
    }
    const std::string text = ReadText(m_save + "shared.sav");
    EXPECT_TRUE(text == std::string(kSize, '1') || text == std::string(kSize, '2'));
    EXPECT_EQ(Names(m_save), std::vector<std::string>{"shared.sav"});
}

// A write cut short (here by the file-size limit, mid-copy) leaves the old file
// and nothing beside it; where the disk refuses the bytes (the limit's signal
// ignored), the write fails and the debug console names the file.
TEST_F(FileAreasTest, AWriteCutShortLeavesNothingAndARefusedOneSaysSo)
{
    constexpr size_t kSize = 4u << 20;
    WriteText(m_save + "source.bin", std::string(kSize, 'c'));
    WriteText(m_save + "copy.bin", "old");
    const auto names = Names(m_save);
    TakeLog();
    for (const bool ignored : {false, true}) {
        const pid_t child = fork();
        if (child == 0) {
            const rlimit limit{kSize / 4, kSize / 4};
            setrlimit(RLIMIT_FSIZE, &limit);
            if (ignored)
                signal(SIGXFSZ, SIG_IGN);
            const bool copied = Call("file_copy", {"source.bin", "copy.bin"}) == "real 0";
            const bool written = LoadSave_WriteSaveFile("copy.bin", std::string(kSize, 'w').data(), kSize);
            _exit(copied || written ? 1 : 0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        if (ignored)
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        else
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
        EXPECT_EQ(ReadText(m_save + "copy.bin"), "old");
        EXPECT_EQ(Names(m_save), names);
        const std::string log = TakeLog();
        const std::string line = "Cannot save " + m_save + "copy.bin: File too large\n";
        if (ignored) {
            EXPECT_EQ(log, line + "Unable to open destination file copy.bin\n" + line);
        }
    }
    EXPECT_EQ(Call("file_copy", {"source.bin", "copy.bin"}), "real 0");
    EXPECT_EQ(ReadText(m_save + "copy.bin"), std::string(kSize, 'c'));
    // A target no rename can replace: the write fails and says so.
    mkdir((m_save + "dir.sav").c_str(), 0777);
    WriteText(m_save + "dir.sav/inside", "x");
    EXPECT_FALSE(LoadSave_WriteSaveFile("dir.sav", "new", 3));
    EXPECT_EQ(TakeLog().rfind("Cannot save " + m_save + "dir.sav: ", 0), 0u);
    EXPECT_EQ(ReadText(m_save + "dir.sav/inside"), "x");
    EXPECT_EQ(Names(m_save).size(), names.size() + 1);
}

#if defined(__x86_64__) || defined(__aarch64__)
// Forbids, in this process, unnamed files (as file systems without them answer)
// or links by descriptor (no /proc, no right to link): the writer's other ways.
bool Refuse(bool links)
{
#if defined(__x86_64__)
    constexpr uint32_t kArch = AUDIT_ARCH_X86_64;
#else
    constexpr uint32_t kArch = AUDIT_ARCH_AARCH64;
#endif
    constexpr uint32_t kUnnamed = 020000000; // O_TMPFILE without O_DIRECTORY
    std::vector<sock_filter> filter = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
    };
    if (links) {
        filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_linkat, 0, 1));
        filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM));
    } else {
        filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 2));
        filter.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])));
        filter.push_back(BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, kUnnamed, 1, 0));
        filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
        filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EOPNOTSUPP));
    }
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    const sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}
#endif

// Where unnamed files cannot be made or cannot be linked, saves still land whole
// and leave nothing beside them.
TEST_F(FileAreasTest, SavesLandWithoutUnnamedFiles)
{
#if !defined(__x86_64__) && !defined(__aarch64__)
    GTEST_SKIP() << "the system-call filter is written for x86-64 and AArch64";
#else
    for (const bool links : {false, true}) {
        SCOPED_TRACE(links ? "no links by descriptor" : "no unnamed files");
        WriteText(m_save + "f.sav", "old");
        const pid_t child = fork();
        if (child == 0) {
            if (!Refuse(links))
                _exit(2);
            // The filter holds.
            const int probe = open(m_save.c_str(), O_WRONLY | O_TMPFILE, 0666);
            if (links ? probe < 0 || linkat(probe, "", AT_FDCWD, (m_save + "probe").c_str(), AT_EMPTY_PATH) == 0
                      : probe >= 0 || errno != EOPNOTSUPP)
                _exit(3);
            if (probe >= 0)
                close(probe);
            bool ok = LoadSave_WriteSaveFile("f.sav", "new", 3);
            {
                FileAreaWriter abandoned((m_save + "f.sav").c_str());
                ok = ok && abandoned.Write("cut", 3);
            }
            ok = ok && Call("file_copy", {"f.sav", "g.sav"}) == "real 0";
            _exit(ok ? 0 : 1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        ASSERT_NE(WEXITSTATUS(status), 2) << "the system-call filter could not be installed";
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(ReadText(m_save + "f.sav"), "new");
        EXPECT_EQ(ReadText(m_save + "g.sav"), "new");
        EXPECT_EQ(Names(m_save), (std::vector<std::string>{"f.sav", "g.sav"}));
        EXPECT_EQ(TakeLog(), "");
        std::remove((m_save + "g.sav").c_str());
    }
#endif
}

mode_t ModeOf(const std::string& path)
{
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 ? info.st_mode : 0;
}

// A save keeps the permission bits of the file it replaces, a private one staying
// private, whichever way the writer makes its file (unnamed, or named from the
// start); a new file takes the default mode; a link is replaced by the file, and
// what it pointed to stays as it was.
TEST_F(FileAreasTest, ASaveKeepsTheModeOfTheFileItReplaces)
{
    const mode_t mask = umask(022);
    const std::string outside = m_root + "/outside.txt";
    WriteText(outside, "secret");
    chmod(outside.c_str(), 0600);
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed files" : "no unnamed files");
        for (const mode_t mode : {0600, 0640, 0400, 0750}) {
            WriteText(m_save + "p.sav", "old");
            chmod((m_save + "p.sav").c_str(), mode);
            std::remove((m_save + "new.sav").c_str());
            std::remove((m_save + "link.sav").c_str());
            ASSERT_EQ(symlink(outside.c_str(), (m_save + "link.sav").c_str()), 0);
            const pid_t child = fork();
            if (child == 0) {
#if defined(__x86_64__) || defined(__aarch64__)
                if (!unnamed && !Refuse(false))
                    _exit(2);
#else
                if (!unnamed)
                    _exit(3);
#endif
                const bool ok = LoadSave_WriteSaveFile("p.sav", "new", 3) &&
                                LoadSave_WriteSaveFile("new.sav", "new", 3) &&
                                LoadSave_WriteSaveFile("link.sav", "new", 3);
                _exit(ok ? 0 : 1);
            }
            int status = 0;
            waitpid(child, &status, 0);
            ASSERT_TRUE(WIFEXITED(status)) << status;
            ASSERT_NE(WEXITSTATUS(status), 2) << "the system-call filter could not be installed";
            if (WEXITSTATUS(status) == 3)
                continue;
            EXPECT_EQ(WEXITSTATUS(status), 0);
            EXPECT_EQ(ReadText(m_save + "p.sav"), "new");
            EXPECT_EQ(ModeOf(m_save + "p.sav"), S_IFREG | mode) << std::oct << mode;
            EXPECT_EQ(ModeOf(m_save + "new.sav"), S_IFREG | 0644);
            EXPECT_EQ(ModeOf(m_save + "link.sav"), S_IFREG | 0644);
            EXPECT_EQ(ReadText(m_save + "link.sav"), "new");
            EXPECT_EQ(ReadText(outside), "secret");
            EXPECT_EQ(ModeOf(outside), S_IFREG | 0600);
        }
    }
    // A copy onto a private file goes through the same writer.
    WriteText(m_save + "from.sav", "copied");
    chmod((m_save + "p.sav").c_str(), 0600);
    EXPECT_EQ(Call("file_copy", {"from.sav", "p.sav"}), "real 0");
    EXPECT_EQ(ReadText(m_save + "p.sav"), "copied");
    EXPECT_EQ(ModeOf(m_save + "p.sav"), S_IFREG | 0600);
    EXPECT_EQ(TakeLog(), "");
    umask(mask);
}

// Every file below folder with its bytes ("NAME -> TARGET" for a link), by path.
std::map<std::string, std::string> Tree(const std::string& folder)
{
    std::map<std::string, std::string> out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string path = entry.path().string();
        if (entry.is_symlink())
            out[path] = "-> " + std::filesystem::read_symlink(entry.path()).string();
        else if (entry.is_regular_file())
            out[path] = ReadText(path);
        else
            out[path] = "folder";
    }
    return out;
}

// directory_destroy of a name that is a link removes the link itself, as rm -r
// does, never what it leads to; a folder goes with everything in it, each link in
// it removed and never followed, at any depth.
TEST_F(FileAreasTest, DirectoryDestroyRemovesLinksAndNeverFollowsThem)
{
    const std::string outside = m_root + "/elsewhere";
    std::filesystem::create_directories(outside + "/sub");
    WriteText(outside + "/a.sav", "a");
    WriteText(outside + "/sub/b.sav", "b");
    const auto kept = Tree(outside);
    std::filesystem::create_directories(m_save + "tree/deeper/deepest");
    WriteText(m_save + "tree/x.txt", "x");
    WriteText(m_save + "tree/deeper/deepest/y.txt", "y");
    const struct {
        const char* link;
        std::string target;
    } links[] = {
        {"kept", outside},                        // a folder kept elsewhere
        {"slash", outside},                       // named with a trailing "/"
        {"dangling", m_root + "/none"},           // pointing nowhere
        {"file", outside + "/a.sav"},             // to a file
        {"tree/inner", outside},                  // below the folder destroyed
        {"tree/deeper/sub", outside + "/sub"},
        {"tree/deeper/deepest/up", m_save},       // back up to the save area
    };
    for (const auto& l : links)
        ASSERT_EQ(symlink(l.target.c_str(), (m_save + l.link).c_str()), 0) << l.link;
    WriteText(m_save + "plain.txt", "p");
    for (const char* name : {"kept", "slash/", "dangling", "file", "tree", "plain.txt"}) {
        SCOPED_TRACE(name);
        Call("directory_destroy", {name});
        EXPECT_EQ(Tree(outside), kept);
    }
    EXPECT_EQ(Names(m_save), std::vector<std::string>{"plain.txt"});
    EXPECT_EQ(ReadText(m_save + "plain.txt"), "p");
}

// Names as long as the file system takes save, the writer's own names cut to fit,
// with unnamed files and without (where the writer names its file from the start,
// or copies into a named one).
TEST_F(FileAreasTest, TheLongestNamesSave)
{
    std::string accented;
    for (int n = 0; n < 127; ++n)
        accented += "\xc3\xa9";
    accented += "d"; // 255 bytes: a cut to fit would fall inside a character
    const std::vector<std::string> names = {std::string(255, 'a'), std::string(238, 'b'), accented};
    for (const int refused : {0, 1, 2}) {
        SCOPED_TRACE(refused);
        const pid_t child = fork();
        if (child == 0) {
#if defined(__x86_64__) || defined(__aarch64__)
            if (refused && !Refuse(refused == 2))
                _exit(2);
#else
            if (refused)
                _exit(0);
#endif
            bool ok = true;
            for (const std::string& name : names)
                ok = LoadSave_WriteSaveFile(name.c_str(), name.data(), static_cast<int64_t>(name.size())) && ok;
            _exit(ok ? 0 : 1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        ASSERT_NE(WEXITSTATUS(status), 2) << "the system-call filter could not be installed";
        EXPECT_EQ(WEXITSTATUS(status), 0);
        auto sorted = names;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(Names(m_save), sorted);
        for (const std::string& name : names)
            EXPECT_TRUE(ReadText(m_save + name) == name) << name.size();
        EXPECT_EQ(TakeLog(), "");
        for (const std::string& name : names)
            std::remove((m_save + name).c_str());
    }
}

// A source whose reading fails part-way is no copy: the destination keeps what it
// held, nothing is left beside it, and the failure is reported.
TEST_F(FileAreasTest, ACopyWhoseSourceFailsMidwayLandsNothing)
{
#if !defined(__x86_64__) && !defined(__aarch64__)
    GTEST_SKIP() << "the system-call filter is written for x86-64 and AArch64";
#else
    constexpr size_t kSize = 64u << 10;
    WriteText(m_save + "source.bin", std::string(kSize, 's'));
    WriteText(m_save + "copy.bin", "old");
    const auto names = Names(m_save);
    TakeLog();
    const pid_t child = fork();
    if (child == 0) {
        // The lowest free descriptor: the one the copy opens its source on.
        const int next = dup(0);
        close(next);
        if (!FailReadsAfter(next, 1))
            _exit(2);
        _exit(Call("file_copy", {"source.bin", "copy.bin"}) == "real -1" ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    ASSERT_NE(WEXITSTATUS(status), 2) << "the system-call filter could not be installed";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string kept = ReadText(m_save + "copy.bin");
    EXPECT_TRUE(kept == "old") << kept.size() << " bytes";
    EXPECT_EQ(Names(m_save), names);
    EXPECT_EQ(TakeLog(), "Unable to read source file source.bin: Input/output error\n");
    // The same copy with the source readable lands.
    EXPECT_EQ(Call("file_copy", {"source.bin", "copy.bin"}), "real 0");
    EXPECT_TRUE(ReadText(m_save + "copy.bin") == std::string(kSize, 's'));
#endif
}

// A whole-file read the disk fails is no file, not an empty or cut one a caller
// would take for the file and write back.
TEST_F(FileAreasTest, AWholeFileReadTheDiskFailsGivesNothing)
{
#if !defined(__x86_64__) && !defined(__aarch64__)
    GTEST_SKIP() << "the system-call filter is written for x86-64 and AArch64";
#else
    WriteText(m_save + "source.bin", std::string(1000, 's'));
    const pid_t child = fork();
    if (child == 0) {
        const int next = dup(0);
        close(next);
        if (!FailReadsAfter(next, 0))
            _exit(2);
        int64_t size = -1;
        uint8_t* bytes = LoadSave_ReadSaveFile("source.bin", &size);
        _exit(bytes == nullptr && size == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    ASSERT_NE(WEXITSTATUS(status), 2) << "the system-call filter could not be installed";
    EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

TEST_F(FileAreasTest, FileSearchAcrossBothAreas)
{
    WriteText(m_save + "a.txt", "s");
    WriteText(m_game + "a.txt", "b");
    WriteText(m_game + "B.txt", "b");
    WriteText(m_save + "b.txt", "s");
    WriteText(m_game + ".hidden.txt", "h");
    WriteText(m_game + "noext", "n");
    mkdir((m_save + "folder.txt").c_str(), 0777);
    auto listAll = [this](const char* mask, double attributes) {
        std::string names = Call("file_find_first", {mask, attributes});
        for (int i = 0; i < 10; ++i) {
            const std::string next = Call("file_find_next", {});
            if (next == "string \"\"")
                break;
            names += " " + next;
        }
        Call("file_find_close", {});
        return names;
    };
    // Save area first, each folder in byte order, each name once; mask 0 takes every
    // file (hidden ones too) and no folder.
    EXPECT_EQ(listAll("*.txt", 0), "string \"a.txt\" string \"b.txt\" string \".hidden.txt\" string \"B.txt\"");
    EXPECT_EQ(listAll("*.txt", 0x10),
              "string \"a.txt\" string \"b.txt\" string \"folder.txt\" string \".hidden.txt\" string \"B.txt\"");
    EXPECT_EQ(listAll("*.txt", 2), "string \".hidden.txt\"");
    EXPECT_EQ(listAll("*.*", 0).find("noext") != std::string::npos, true);
    EXPECT_EQ(listAll("?.txt", 0), "string \"a.txt\" string \"b.txt\" string \"B.txt\"");
    EXPECT_EQ(listAll("*.none", 0), "string \"\"");
    EXPECT_EQ(Call("file_find_next", {}), "string \"\"");

    EXPECT_EQ(Call("file_exists", {"a.txt"}), "real 1");
    EXPECT_EQ(Call("file_exists", {"folder.txt"}), "real 0");
    EXPECT_EQ(Call("directory_exists", {"folder.txt"}), "real 1");
    EXPECT_EQ(Call("file_attributes", {"a.txt", 0}), "real 32");
    EXPECT_EQ(Call("file_attributes", {"folder.txt", 0}), "real 16");
    EXPECT_EQ(Call("file_attributes", {".hidden.txt", 0}), "real 34");
    EXPECT_EQ(Call("file_attributes", {"missing", 0}), "real 0");
    // Deletes and renames touch only the save area.
    EXPECT_EQ(Call("file_delete", {"B.txt"}), "real 0");
    EXPECT_EQ(ReadText(m_game + "B.txt"), "b");
    EXPECT_EQ(Call("file_rename", {"b.txt", "c\\d.txt"}), "real 0");
    EXPECT_EQ(Call("directory_create", {"c/e"}), "real 1");
    EXPECT_EQ(Call("file_rename", {"b.txt", "c\\d.txt"}), "real 1");
    EXPECT_EQ(ReadText(m_save + "c/d.txt"), "s");
    EXPECT_EQ(Call("file_rename", {"b.txt", "x"}), "undefined");
    EXPECT_EQ(Call("file_copy", {"B.txt", "copies/B2.txt"}), "real 0");
    EXPECT_EQ(ReadText(m_save + "copies/B2.txt"), "b");
    EXPECT_EQ(Call("file_copy", {"copies/B2.txt", "copies/B2.txt"}), "real 0");
    EXPECT_EQ(ReadText(m_save + "copies/B2.txt"), "b");
    EXPECT_EQ(Call("file_copy", {"nothing", "n2"}), "real -1");
    EXPECT_NE(TakeLog().find("Unable to open source file nothing\n"), std::string::npos);
    EXPECT_EQ(Call("file_delete", {"a.txt"}), "real 1");
    EXPECT_EQ(ReadText(m_game + "a.txt"), "b");
    symlink(m_game.c_str(), (m_save + "c/link").c_str());
    Call("directory_destroy", {"c"});
    EXPECT_FALSE(DirectoryExists((m_save + "c").c_str()));
    EXPECT_EQ(ReadText(m_game + "B.txt"), "b") << "a link is removed, never followed";
}

TEST_F(FileAreasTest, FileNames)
{
    WriteText(m_game + "in_bundle.txt", "x");
    const std::vector<CallCase> cases = {
        {"filename_ext", {"archive.tar.gz"}, "string \".gz\""},
        {"filename_ext", {"noext"}, "string \"\""},
        {"filename_name", {"a/b\\c.txt"}, "string \"c.txt\""},
        {"filename_dir", {"file.txt"}, "string \"\""},
        {"filename_dir", {"a/b\\c.txt"}, "string \"a/b\""},
        {"filename_path", {"a/b\\c.txt"}, "string \"a/b/\""},
        {"filename_path", {"x/c.txt"}, "string \"x/\""},
        {"filename_dir", {"in_bundle.txt"}, "string \"" + m_game.substr(0, m_game.size() - 1) + "\""},
        {"filename_path", {"in_bundle.txt"}, "string \"" + m_game + "\""},
        {"filename_drive", {"C:\\x"}, "string \"\""},
        {"filename_change_ext", {"data", "txt"}, "string \"data.txt\""},
        {"filename_change_ext", {"data", ".txt"}, "string \"data.txt\""},
        {"filename_change_ext", {"data.old", "txt"}, "string \"datatxt\""},
        {"filename_change_ext", {"data", ""}, "string \"data\""},
        {"filename_dir", {Undefined()}, "error null string passed to filename_dir"},
        {"filename_path", {Undefined()}, "error null string passed to filename_path"},
    };
    for (const CallCase& c : cases) {
        std::vector<Arg> args = c.args;
        EXPECT_EQ(Call(c.name, args), c.expected) << c.name;
    }
}

TEST_F(FileAreasTest, DirectoriesAndTemp)
{
    const std::string deep = m_save + "a\\b/c/";
    EXPECT_TRUE(CreateDirectoryRecursive(deep.c_str()));
    EXPECT_TRUE(DirectoryExists((m_save + "a/b/c").c_str()));
    EXPECT_TRUE(CreateDirectoryRecursive(deep.c_str()));
    EXPECT_FALSE(CreateDirectoryRecursive(""));
    setenv("temp", "/var/tmp", 1);
    EXPECT_STREQ(InitTempDirectory(), "/var/tmp/");
    unsetenv("temp");
    unsetenv("tmp");
    setenv("TMPDIR", m_root.c_str(), 1);
    EXPECT_EQ(std::string(InitTempDirectory()), m_root + "/");
    unsetenv("TMPDIR");
    EXPECT_STREQ(InitTempDirectory(), "/tmp/");
    char* temp = GetTempDirectory();
    EXPECT_STREQ(temp, "/tmp/");
    MEM_FREE(temp);
}

TEST_F(FileAreasTest, ProgramsStartWithoutAShell)
{
    const std::string marker = m_root + "/marker";
    EXPECT_EQ(Call("execute_program", {"echo", ("a;touch " + marker).c_str(), 1}), "real 0");
    EXPECT_EQ(Call("execute_program", {"sh", ("-c \"touch " + marker + "\"").c_str(), 0}), "real 0");
    // The second call really ran: argument splitting keeps the quoted command whole.
    for (int i = 0; i < 100 && !FileExists(marker.c_str()); ++i)
        usleep(20000);
    EXPECT_TRUE(FileExists(marker.c_str()));
    std::remove(marker.c_str());
    EXPECT_EQ(Call("execute_program", {"echo", ("a;touch " + marker).c_str(), 1}), "real 0");
    EXPECT_FALSE(FileExists(marker.c_str()));
    TakeLog();
    EXPECT_EQ(Call("execute_program", {"/no/such/program", "", 1}), "real -1");
    EXPECT_EQ(TakeLog(), "Cannot execute /no/such/program\n");
    EXPECT_EQ(Call("environment_get_variable", {"FILEAREAS_TEST_UNSET"}), "string \"\"");
    setenv("FILEAREAS_TEST_SET", "v", 1);
    EXPECT_EQ(Call("environment_get_variable", {"FILEAREAS_TEST_SET"}), "string \"v\"");
    EXPECT_NE(Call("parameter_count", {}), "real 0");
    EXPECT_NE(Call("parameter_string", {0}), "string \"\"");
    EXPECT_EQ(Call("parameter_string", {1000}), "string \"\"");
}

// Whether the signal is ignored in the text of /proc/PID/status ("SigIgn:\tHEX").
bool IgnoredIn(const std::string& status, int signal)
{
    const size_t at = status.find("SigIgn:");
    return at != std::string::npos && (std::stoull(status.substr(at + 7), nullptr, 16) >> (signal - 1) & 1) != 0;
}

// The program ignores SIGXFSZ; programs it starts (by either route) get the default.
TEST_F(FileAreasTest, ProgramsStartedGetTheFileSizeSignalsDefault)
{
    struct sigaction ignore {}, old {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &old);
    const std::string out = m_root + "/status";
    EXPECT_EQ(Call("execute_program", {"sh", ("-c \"cat /proc/self/status > " + out + "\"").c_str(), 1}), "real 0");
    const std::string spawned = ReadText(out);
    int pipe[2];
    ASSERT_EQ(pipe2(pipe, O_CLOEXEC), 0);
    pid_t pid = 0;
    ASSERT_TRUE(Programs_StartTied({"cat", "/proc/self/status"}, pipe[1], &pid));
    close(pipe[1]);
    std::string forked;
    char block[4096];
    for (ssize_t n; (n = read(pipe[0], block, sizeof block)) > 0;)
        forked.append(block, static_cast<size_t>(n));
    close(pipe[0]);
    waitpid(pid, nullptr, 0);
    sigaction(SIGXFSZ, &old, nullptr);
    ASSERT_NE(spawned.find("SigIgn:"), std::string::npos) << spawned;
    ASSERT_NE(forked.find("SigIgn:"), std::string::npos) << forked;
    EXPECT_FALSE(IgnoredIn(spawned, SIGXFSZ));
    EXPECT_FALSE(IgnoredIn(forked, SIGXFSZ));
}

TEST(CommandLineSplit, WindowsRules)
{
    const struct {
        const char* text;
        std::vector<std::string> words;
    } cases[] = {
        {"a b\tc", {"a", "b", "c"}},
        {"\"a b\" c", {"a b", "c"}},
        {"a\\\\\"b c\"", {"a\\b c"}},
        {"a\\\"b", {"a\"b"}},
        {"a\\b", {"a\\b"}},
        {"\"a\"\"b\"", {"a\"b"}},
        {"a;touch x", {"a;touch", "x"}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitCommandLine(c.text), c.words) << c.text;
}

} // namespace

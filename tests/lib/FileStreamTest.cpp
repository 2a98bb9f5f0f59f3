// Binary, text and legacy files and the script INI over a temporary bundle and
// save area: bytes on disk, read rules, handle limits, INI text checked by
// Python's configparser, and files written back when the program ends.
#include "FileAreaTestSupport.h"

#include "Console.h"
#include "FileAreas.h"
#include "FileStream.h"
#include "FileSupport.h"
#include "ReadFaults.h"
#include "RuntimeError.h"

#include <cstdlib>
#include <linux/capability.h>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace libtest;

namespace {

class FileStreamTest : public FileAreaTest {
protected:
    void SetUp() override
    {
        FileAreaTest::SetUp();
        RegisterFileBuiltins();
    }
    void TearDown() override
    {
        File_CloseAll();
        Ini_CloseScriptIni();
        FileAreaTest::TearDown();
    }
    int Handle(const std::string& described) { return std::atoi(described.c_str() + 5); }
};

TEST_F(FileStreamTest, TextFilesOnDisk)
{
    const int f = Handle(Call("file_text_open_write", {"out.txt"}));
    ASSERT_GE(f, 1);
    Call("file_text_write_string", {f, "a"});
    Call("file_text_writeln", {f});
    Call("file_text_write_string", {f, "kept\r\nas is\nb"});
    Call("file_text_write_real", {f, 2.5});
    Call("file_text_write_real", {f, 1e20});
    Call("file_text_close", {f});
    EXPECT_EQ(ReadFile(m_save + "out.txt"), "a\r\nkept\r\nas is\r\nb2.5 1e+20 ");

    // The read cases: numbers, then the end of the line.
    WriteFile(m_game + "numbers.txt", "12 34\n");
    const int n = Handle(Call("file_text_open_read", {"numbers.txt"}));
    EXPECT_EQ(Call("file_text_read_real", {n}), "real 12");
    EXPECT_EQ(Call("file_text_read_real", {n}), "real 34");
    EXPECT_EQ(Call("file_text_eoln", {n}), "real 1");
    EXPECT_EQ(Call("file_text_eof", {n}), "real 0");
    EXPECT_EQ(Call("file_text_readln", {n}), "string \"\n\"");
    EXPECT_EQ(Call("file_text_eof", {n}), "real 1");
    EXPECT_EQ(Call("file_text_read_real", {n}), "real 0");
    Call("file_text_close", {n});

    WriteFile(m_game + "lines.txt", "abc\r\ndef");
    const int l = Handle(Call("file_text_open_read", {"lines.txt"}));
    EXPECT_EQ(Call("file_text_read_string", {l}), "string \"abc\"");
    EXPECT_EQ(Call("file_text_eoln", {l}), "real 1");
    EXPECT_EQ(Call("file_text_readln", {l}), "string \"\r\n\"");
    EXPECT_EQ(Call("file_text_readln", {l}), "string \"def\"");
    EXPECT_EQ(Call("file_text_readln", {l}), "string \"\"");
    Call("file_text_close", {l});

    // A byte-order mark is skipped by text reads and kept by binary ones.
    WriteFile(m_game + "bom.txt", "\xEF\xBB\xBFhi");
    const int t = Handle(Call("file_text_open_read", {"bom.txt"}));
    EXPECT_EQ(Call("file_text_read_string", {t}), "string \"hi\"");
    const int b = Handle(Call("file_bin_open", {"bom.txt", 0}));
    EXPECT_EQ(Call("file_bin_read_byte", {b}), "real 239");
    EXPECT_EQ(Call("file_bin_size", {b}), "real 5");

    // A number at the very end of the data is read without looking past it.
    const int s = Handle(Call("file_text_open_from_string", {"7.5"}));
    EXPECT_EQ(Call("file_text_read_real", {s}), "real 7.5");
    EXPECT_EQ(Call("file_text_eof", {s}), "real 1");
    EXPECT_EQ(Call("file_text_open_from_string", {5}), "real -1");
    EXPECT_NE(TakeLog().find("ERROR!!! :: wrong type for filename\n"), std::string::npos);
}

TEST_F(FileStreamTest, ReadOrderAfterWriteAndAppend)
{
    WriteFile(m_game + "data.txt", "bundle\r\n");
    int f = Handle(Call("file_text_open_read", {"data.txt"}));
    EXPECT_EQ(Call("file_text_read_string", {f}), "string \"bundle\"");
    Call("file_text_close", {f});
    // Appending to a bundle-only file copies it into the save area first.
    f = Handle(Call("file_text_open_append", {"data.txt"}));
    Call("file_text_write_string", {f, "more\n"});
    Call("file_text_close", {f});
    EXPECT_EQ(ReadFile(m_save + "data.txt"), "bundle\r\nmore\r\n");
    EXPECT_EQ(ReadFile(m_game + "data.txt"), "bundle\r\n");
    f = Handle(Call("file_text_open_read", {"data.txt"}));
    Call("file_text_readln", {f});
    EXPECT_EQ(Call("file_text_read_string", {f}), "string \"more\"");
    Call("file_text_close", {f});
    // Writing starts empty; the save-area copy is what reads find from then on.
    f = Handle(Call("file_text_open_write", {"data.txt"}));
    Call("file_text_write_string", {f, "new"});
    Call("file_text_close", {f});
    f = Handle(Call("file_text_open_read", {"data.txt"}));
    EXPECT_EQ(Call("file_text_readln", {f}), "string \"new\"");
    EXPECT_EQ(Call("file_text_open_read", {"missing.txt"}), "real -1");
    EXPECT_NE(TakeLog().find("ERROR!!! :: Failed to open file: missing.txt\n"), std::string::npos);
}

TEST_F(FileStreamTest, HandleLimitsAndReuse)
{
    for (int kind = 0; kind < 2; ++kind) {
        auto open = [&](int i) {
            const std::string name = "h" + std::to_string(i) + ".txt";
            return kind == 0 ? Call("file_text_open_write", {name}) : Call("file_bin_open", {name, 1});
        };
        for (int i = 1; i <= 31; ++i)
            EXPECT_EQ(open(i), "real " + std::to_string(i));
        EXPECT_EQ(open(32), "real -1");
        EXPECT_NE(LastReport().find("Cannot open another file (maximum exceeded)."), std::string::npos);
        Call(kind == 0 ? "file_text_close" : "file_bin_close", {7});
        EXPECT_EQ(open(33), "real 7");
    }
    Call("file_text_close", {40});
    EXPECT_NE(LastReport().find("Trying to close text file that has not been opened."), std::string::npos);
    File_CloseAll();
    EXPECT_TRUE(Exists(m_save + "h33.txt"));
}

TEST_F(FileStreamTest, BinaryFilesAndTheirModes)
{
    EXPECT_EQ(Call("file_bin_open", {"none.bin", 0}), "real -1");
    EXPECT_NE(TakeLog().find("Error opening binary file none.bin\n"), std::string::npos);

    const int w = Handle(Call("file_bin_open", {"dir/out.bin", 1}));
    for (int byte : {1, 2, 3, 300})
        Call("file_bin_write_byte", {w, byte});
    EXPECT_EQ(Call("file_bin_position", {w}), "real 4");
    Call("file_bin_seek", {w, 1});
    Call("file_bin_write_byte", {w, 9});
    EXPECT_EQ(Call("file_bin_size", {w}), "real 4");
    EXPECT_EQ(Call("file_bin_read_byte", {w}), "real 0");
    EXPECT_NE(LastReport().find("Error reading byte."), std::string::npos);
    Call("file_bin_close", {w});
    EXPECT_EQ(ReadFile(m_save + "dir/out.bin"), std::string("\x01\x09\x03\x2C", 4));

    // Read and write of a bundle file: written back into the save area only.
    WriteFile(m_game + "level.bin", "ABC");
    const int rw = Handle(Call("file_bin_open", {"level.bin", 2}));
    EXPECT_EQ(Call("file_bin_read_byte", {rw}), "real 65");
    Call("file_bin_write_byte", {rw, 'z'});
    Call("file_bin_close", {rw});
    EXPECT_EQ(ReadFile(m_game + "level.bin"), "ABC");
    EXPECT_EQ(ReadFile(m_save + "level.bin"), "AzC");

    // Read mode ignores writes; rewrite starts the file empty in write mode.
    const int r = Handle(Call("file_bin_open", {"level.bin", 0}));
    Call("file_bin_write_byte", {r, 'q'});
    Call("file_bin_rewrite", {r});
    Call("file_bin_write_byte", {r, 'q'});
    Call("file_bin_close", {r});
    EXPECT_EQ(ReadFile(m_save + "level.bin"), "q");
    Call("file_bin_close", {r});
    EXPECT_NE(LastReport().find("Trying to close unopened file."), std::string::npos);
}

TEST_F(FileStreamTest, LegacyFileLandsInTheSaveAreaWithTextLineEnds)
{
    Call("file_open_write", {"Saves\\legacy.txt"});
    Call("file_write_string", {"x\ny"});
    Call("file_writeln");
    Call("file_write_real", {1.5});
    Call("file_close");
    EXPECT_EQ(ReadFile(m_save + "Saves/legacy.txt"), "x\r\ny\r\n    1.5000");
    EXPECT_FALSE(Exists(m_game + "Saves"));

    Call("file_open_read", {"Saves/legacy.txt"});
    EXPECT_EQ(Call("file_read_string"), "string \"x\"");
    EXPECT_EQ(Call("file_readln"), "string \"y\n\"");
    EXPECT_EQ(Call("file_read_real"), "real 1.5");
    EXPECT_EQ(Call("file_eof"), "real 1");
    Call("file_write_string", {"no"});
    EXPECT_NE(LastReport().find("File not opened for writing."), std::string::npos);

    Call("file_open_append", {"Saves/legacy.txt"});
    Call("file_writeln");
    Call("file_write_string", {"end"});
    Call("file_close");
    EXPECT_EQ(ReadFile(m_save + "Saves/legacy.txt"), "x\r\ny\r\n    1.5000\r\nend");
    Call("file_read_string");
    EXPECT_NE(LastReport().find("File not opened for reading."), std::string::npos);
}

// Every open that writes a file found only in the bundle writes to the save area,
// at the name the game gave: the bundle's file stays as it was, and the next open
// of that name reads what was written. Two layouts: a name whose letter case
// differs from the bundle file's, and a game folder that lies inside the save area
// (a game launched from files its launcher keeps in its own save area).
TEST_F(FileStreamTest, WritesToABundleFileLandInTheSaveArea)
{
    const std::function<void(const char*)> writers[] = {
        [this](const char* name) {
            const int f = Handle(Call("file_bin_open", {name, 1}));
            Call("file_bin_write_byte", {f, 'z'});
            Call("file_bin_close", {f});
        },
        [this](const char* name) {
            const int f = Handle(Call("file_bin_open", {name, 2}));
            Call("file_bin_seek", {f, 1});
            Call("file_bin_write_byte", {f, 'z'});
            Call("file_bin_close", {f});
        },
        [this](const char* name) {
            const int f = Handle(Call("file_bin_open", {name, 0}));
            Call("file_bin_rewrite", {f});
            Call("file_bin_write_byte", {f, 'z'});
            Call("file_bin_close", {f});
        },
        [this](const char* name) {
            const int f = Handle(Call("file_text_open_append", {name}));
            Call("file_text_write_string", {f, "z"});
            Call("file_text_close", {f});
        },
        [this](const char* name) {
            Call("file_open_append", {name});
            Call("file_write_string", {"z"});
            Call("file_close");
        },
    };
    const char* expected[] = {"z", "AzC", "z", "ABCz", "ABCz"};
    const struct {
        const char* layout;
        std::string bundle;
        const char* name;
    } layouts[] = {
        {"a name in other letter case", m_game, "LEVEL.BIN"},
        {"a game folder inside the save area", m_save + "bundle/", "level.bin"},
    };
    for (const auto& layout : layouts) {
        mkdir(layout.bundle.c_str(), 0777);
        FileAreas_SetGameDirectory(layout.bundle.c_str());
        FileAreas_SetWorkingDirectory(layout.bundle.c_str());
        const std::string save = FileAreas_SavePath(layout.name);
        for (size_t i = 0; i < std::size(writers); ++i) {
            SCOPED_TRACE(std::string(layout.layout) + ", writer " + std::to_string(i));
            std::remove(save.c_str());
            WriteFile(layout.bundle + "level.bin", "ABC");
            writers[i](layout.name);
            EXPECT_EQ(ReadFile(layout.bundle + "level.bin"), "ABC");
            EXPECT_EQ(ReadFile(save), expected[i]);
            const int r = Handle(Call("file_bin_open", {layout.name, 0}));
            EXPECT_EQ(Call("file_bin_read_byte", {r}), "real " + std::to_string(expected[i][0]));
            Call("file_bin_close", {r});
        }
    }
}

// A file the disk cannot read is not a missing one: every open that reads a file to
// write it back fails with its built-in's failure value, the debug console names
// the file and the reason, and nothing is written over the file or in its place.
TEST_F(FileStreamTest, OpensThatWriteBackRefuseAFileTheDiskCannotRead)
{
#ifndef READ_FAULTS
    GTEST_SKIP() << "the system-call filter is written for x86-64 and AArch64";
#else
    // The last report when it holds the text, else "".
    const auto reported = [](const char* text) {
        return LastReport().find(text) != std::string::npos ? std::string(text) : std::string();
    };
    const std::string kNoIni = "Trying to write to undefined INI file";
    const struct {
        const char* what;
        std::string file;
        std::function<std::string()> use;
        std::string said;
    } cases[] = {
        {"ini_open", m_save + "prefs.ini",
         [&] {
             const std::string opened = Call("ini_open", {"prefs.ini"});
             Call("ini_write_string", {"a", "y", "2"});
             return opened + " | " + reported(kNoIni.c_str()) + " | " + Call("ini_close");
         },
         "undefined | " + kNoIni + " | string \"\""},
        {"ini_open of a bundle file", m_game + "shipped.ini",
         [&] {
             const std::string opened = Call("ini_open", {"shipped.ini"});
             Call("ini_write_string", {"a", "y", "2"});
             return opened + " | " + reported(kNoIni.c_str()) + " | " + Call("ini_close");
         },
         "undefined | " + kNoIni + " | string \"\""},
        {"file_text_open_append", m_save + "log.txt",
         [&] {
             const std::string opened = Call("file_text_open_append", {"log.txt"});
             Call("file_text_write_string", {Handle(opened), "line 2"});
             Call("file_text_close", {Handle(opened)});
             return opened;
         },
         "real -1"},
        {"file_text_open_append of a bundle file", m_game + "notes.txt",
         [&] {
             const std::string opened = Call("file_text_open_append", {"notes.txt"});
             Call("file_text_write_string", {Handle(opened), "line 2"});
             Call("file_text_close", {Handle(opened)});
             return opened;
         },
         "real -1"},
        {"file_open_append", m_save + "legacy.txt",
         [&] {
             const std::string opened = Call("file_open_append", {"legacy.txt"});
             Call("file_write_string", {"line 2"});
             Call("file_close");
             return opened + " | " + reported("File not opened for writing.");
         },
         "undefined | File not opened for writing."},
        {"file_bin_open to read and write", m_save + "data.bin",
         [&] {
             const std::string opened = Call("file_bin_open", {"data.bin", 2});
             Call("file_bin_write_byte", {Handle(opened), 'z'});
             Call("file_bin_close", {Handle(opened)});
             return opened;
         },
         "real -1"},
        {"file_bin_open of a bundle file to read and write", m_game + "level.bin",
         [&] {
             const std::string opened = Call("file_bin_open", {"level.bin", 2});
             Call("file_bin_write_byte", {Handle(opened), 'z'});
             Call("file_bin_close", {Handle(opened)});
             return opened;
         },
         "real -1"},
    };
    const std::string content = "[a]\r\nx=\"1\"\r\nline 1\r\n";
    const std::string said = m_root + "/said";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(c.file, content);
        const auto saved = RunProgram("ls -A " + m_save);
        TakeLog();
        const pid_t child = fork();
        if (child == 0) {
            if (!FailReadsAfter(NextDescriptor(), 0))
                _exit(2);
            WriteFile(said, c.use());
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        ASSERT_NE(WEXITSTATUS(status), 2) << "the system-call filter could not be installed";
        EXPECT_EQ(ReadFile(said), c.said);
        EXPECT_EQ(ReadFile(c.file), content);
        EXPECT_EQ(RunProgram("ls -A " + m_save), saved);
        EXPECT_NE(TakeLog().find("Cannot read " + c.file + ": Input/output error\n"), std::string::npos);
        std::remove(c.file.c_str());
    }
    // Readable, the same files open, and a missing one opens as a new file.
    WriteFile(m_save + "log.txt", "line 1\r\n");
    const int f = Handle(Call("file_text_open_append", {"log.txt"}));
    Call("file_text_write_string", {f, "line 2"});
    Call("file_text_close", {f});
    EXPECT_EQ(ReadFile(m_save + "log.txt"), "line 1\r\nline 2");
    Call("ini_open", {"fresh.ini"});
    Call("ini_write_string", {"a", "x", "1"});
    Call("ini_close");
    EXPECT_EQ(ReadFile(m_save + "fresh.ini"), "[a]\r\nx=\"1\"\r\n");
    EXPECT_EQ(TakeLog(), "");
#endif
}

// A save-area file the disk cannot read is not replaced by the bundle's file of the
// same name (the game would take the defaults it ships for its save, and write them
// over it): the load fails as for a missing file. Only the save-area file's read
// fails; the bundle's, opened next on the same descriptor, reads.
TEST_F(FileStreamTest, LoadsNeverTakeTheBundlesFileForASaveTheDiskCannotRead)
{
#ifndef READ_FAULTS
    GTEST_SKIP() << "the system-call filter is written for x86-64 and AArch64";
#else
    RegisterBufferBuiltins();
    const std::string said = m_root + "/said";
    for (const char* builtin : {"buffer_load", "load_csv"}) {
        SCOPED_TRACE(builtin);
        WriteFile(m_game + "state.csv", "shipped,1\n");
        WriteFile(m_save + "state.csv", "mine,2\n");
        const pid_t child = fork();
        if (child == 0) {
            if (!FailReadsAfter(NextDescriptor(), 0, 1))
                _exit(2);
            WriteFile(said, Call(builtin, {"state.csv"}));
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        ASSERT_NE(WEXITSTATUS(status), 2) << "the system-call filter could not be installed";
        EXPECT_EQ(ReadFile(said), "real -1");
        EXPECT_EQ(ReadFile(m_save + "state.csv"), "mine,2\n");
        EXPECT_NE(TakeLog().find("Cannot read " + m_save + "state.csv: Input/output error\n"), std::string::npos);
        // Readable, the save-area file loads; with none there, the bundle's.
        EXPECT_NE(Call(builtin, {"state.csv"}), "real -1");
        std::remove((m_save + "state.csv").c_str());
        EXPECT_NE(Call(builtin, {"state.csv"}), "real -1");
    }
    // Which file buffer_load took, by its size.
    WriteFile(m_save + "state.csv", "mine,2\n");
    EXPECT_EQ(Call("buffer_get_size", {Handle(Call("buffer_load", {"state.csv"}))}), "real 7");
    std::remove((m_save + "state.csv").c_str());
    EXPECT_EQ(Call("buffer_get_size", {Handle(Call("buffer_load", {"state.csv"}))}), "real 10");
#endif
}

// A save-area file the player has no right to read (made by another user, or its
// mode changed): a load or read-only open fails rather than take the bundle's file
// of that name, which a game would then save over it. The child drops its
// capabilities, so the file's mode binds it even when the tests run as root.
TEST_F(FileStreamTest, ReadsNeverTakeTheBundlesFileForASaveThePlayerCannotRead)
{
    RegisterBufferBuiltins();
    const std::string said = m_root + "/said";
    struct Case {
        const char* builtin;
        std::vector<Arg> arguments;
    };
    const Case cases[] = {{"buffer_load", {"state.csv"}},
                          {"load_csv", {"state.csv"}},
                          {"file_text_open_read", {"state.csv"}},
                          {"file_bin_open", {"state.csv", 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.builtin);
        WriteFile(m_game + "state.csv", "shipped,1\n");
        WriteFile(m_save + "state.csv", "mine,2\n");
        ASSERT_EQ(chmod((m_save + "state.csv").c_str(), 0), 0);
        const pid_t child = fork();
        if (child == 0) {
            __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
            __user_cap_data_struct none[2]{};
            if (syscall(SYS_capset, &header, none) != 0)
                _exit(2);
            WriteFile(said, Call(c.builtin, c.arguments));
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        ASSERT_NE(WEXITSTATUS(status), 2) << "the capabilities could not be dropped";
        EXPECT_EQ(ReadFile(said), "real -1");
        EXPECT_NE(TakeLog().find("Cannot read " + m_save + "state.csv: Permission denied\n"), std::string::npos);
        chmod((m_save + "state.csv").c_str(), 0600);
        EXPECT_EQ(ReadFile(m_save + "state.csv"), "mine,2\n");
        // Readable again, it is what the open takes.
        EXPECT_NE(Call(c.builtin, c.arguments), "real -1");
        File_CloseAll();
        TakeLog();
    }
}

TEST_F(FileStreamTest, IniWrittenAndReadBackByConfigparser)
{
    WriteFile(m_game + "three.ini", "[a]\nx=1\ny = two ; note\n");
    Call("ini_open", {"three.ini"});
    EXPECT_EQ(Call("ini_read_string", {"a", "x", "d"}), "string \"1\"");
    EXPECT_EQ(Call("ini_read_string", {"a", "y", "d"}), "string \"two\"");
    EXPECT_EQ(Call("ini_read_string", {"a", "w", 5}), "string \"5\"");
    EXPECT_EQ(Call("ini_read_real", {"a", "y", 9}), "real 0");
    EXPECT_EQ(Call("ini_read_real", {"a", "w", 9}), "real 9");
    Call("ini_write_string", {"a", "z", "new"});
    Call("ini_write_string", {"b", "quoted", "say \"hi\"; now"});
    Call("ini_write_real", {"b", "half", 0.5});
    Call("ini_write_string", {"c", "gone", "1"});
    Call("ini_key_delete", {"c", "gone"});
    Call("ini_write_string", {"d", "k", "1"});
    Call("ini_section_delete", {"d"});
    EXPECT_EQ(Call("ini_key_exists", {"a", "z"}), "real 1");
    EXPECT_EQ(Call("ini_section_exists", {"d"}), "real 0");
    const std::string text = Call("ini_close");
    const std::string file = ReadFile(m_save + "three.ini");
    EXPECT_EQ(file, "[c]\r\n[b]\r\nhalf=\"0.500000\"\r\nquoted='say \"hi\"; now'\r\n"
                    "[a]\r\nz=\"new\"\r\ny=\"two\"\r\nx=\"1\"\r\n");
    EXPECT_EQ(text, "string \"" + file + "\"");
    EXPECT_EQ(ReadFile(m_game + "three.ini"), "[a]\nx=1\ny = two ; note\n");

    const std::string python = RunProgram(
        "python3 -c \"import configparser\nc = configparser.ConfigParser(interpolation=None)\n"
        "c.optionxform = str\nraw = open('" + m_save + "three.ini', 'rb').read()\n"
        "print(raw.count(b'\\r\\n') == raw.count(b'\\n'))\nc.read_string(raw.decode())\n"
        "for s in c.sections():\n  print(s, [(k, v[1:-1]) for k, v in c.items(s)])\"");
    EXPECT_EQ(python, "True\nc []\nb [('half', '0.500000'), ('quoted', 'say \"hi\"; now')]\n"
                      "a [('z', 'new'), ('y', 'two'), ('x', '1')]");

    // Read back, the quoted value is whole.
    Call("ini_open", {"three.ini"});
    EXPECT_EQ(Call("ini_read_string", {"b", "quoted", ""}), "string \"say \"hi\"; now\"");
    EXPECT_EQ(Call("ini_read_real", {"b", "half", 0}), "real 0.5");
    // Only read: closing does not rewrite it.
    const std::string before = ReadFile(m_save + "three.ini");
    Call("ini_close");
    EXPECT_EQ(ReadFile(m_save + "three.ini"), before);
}

TEST_F(FileStreamTest, IniFromStringFlushAndNoOpenIni)
{
    EXPECT_EQ(Call("ini_close"), "string \"\"");
    EXPECT_EQ(Call("ini_read_string", {"s", "k", "d"}), "undefined");
    EXPECT_NE(LastReport().find("Trying to read from undefined INI file"), std::string::npos);
    Call("ini_write_string", {"s", "k", "v"});
    EXPECT_NE(LastReport().find("Trying to write to undefined INI file"), std::string::npos);
    Call("ini_key_delete", {"s", "k"});
    EXPECT_NE(LastReport().find("Trying to change undefined INI file"), std::string::npos);

    Call("ini_open_from_string", {"\xEF\xBB\xBF[s]\nk=\nm=2\n"});
    EXPECT_EQ(Call("ini_key_exists", {"s", "k"}), "real 0");
    EXPECT_EQ(Call("ini_read_real", {"s", "m", 0}), "real 2");
    EXPECT_EQ(Call("ini_close"), "string \"[s]\r\nm=\"2\"\r\n\"");

    Call("ini_open", {"flushed.ini"});
    Call("ini_write_string", {"s", "k", "v"});
    EXPECT_FALSE(Exists(m_save + "flushed.ini"));
    Call("ini_write_string", {"SYSTEM_COMMAND", "INI_FILE_FLUSH", "NOW"});
    EXPECT_EQ(ReadFile(m_save + "flushed.ini"), "[s]\r\nk=\"v\"\r\n");
    EXPECT_EQ(Call("ini_section_exists", {"SYSTEM_COMMAND"}), "real 0");
}

// Random sections, keys and values made of the characters the INI text gives a
// meaning to: whatever ini_write_string accepts reads back equal after the text
// form is parsed again; what it refuses is reported and leaves the INI as it was.
TEST_F(FileStreamTest, EveryIniWriteAcceptedReadsBackEqual)
{
    const std::vector<std::string> pieces = {"a", "b", "\"", "'", "=", "[", "]", "#", ";", " ", "\t", "\r", "\n",
                                             "\xC3\xA9"};
    std::mt19937 random(72);
    auto text = [&] {
        std::string out;
        for (int n = static_cast<int>(random() % 7); n > 0; --n)
            out += pieces[random() % pieces.size()];
        return out;
    };
    int accepted = 0;
    int refused = 0;
    for (int round = 0; round < 1500; ++round) {
        Call("ini_open_from_string", {""});
        std::map<std::pair<std::string, std::string>, std::string> expected;
        for (int i = 0; i < 3; ++i) {
            const std::string section = text();
            const std::string key = text();
            const std::string value = text();
            RuntimeError_ResetState();
            const bool existed = Call("ini_key_exists", {section, key}) == "real 1";
            Call("ini_write_string", {section, key, value});
            if (LastReport().find("INI file cannot hold this: ") != std::string::npos) {
                ++refused;
                EXPECT_EQ(Call("ini_key_exists", {section, key}), existed ? "real 1" : "real 0");
                continue;
            }
            ++accepted;
            expected[{section, key}] = value;
        }
        const std::string closed = Call("ini_close");
        ASSERT_EQ(closed.rfind("string \"", 0), 0u);
        Call("ini_open_from_string", {closed.substr(8, closed.size() - 9)});
        for (const auto& [where, value] : expected)
            EXPECT_EQ(Call("ini_read_string", {where.first, where.second, "<missing>"}), "string \"" + value + "\"")
                << "section [" << where.first << "] key [" << where.second << "] in " << closed;
        Call("ini_close");
    }
    // Both sides of the rule were exercised.
    EXPECT_GT(accepted, 1000);
    EXPECT_GT(refused, 100);
    RuntimeError_ResetState();
}

// Through the program: a text file and a binary file left open when the run ends
// are on disk, whole.
TEST_F(FileStreamTest, FilesLeftOpenAreWrittenAtExit)
{
    WriteFile(m_root + "/calls.json", R"([
        ["file_text_open_write", "left.txt"],
        ["file_text_write_string", {"$": 0}, "line one"],
        ["file_text_writeln", {"$": 0}],
        ["file_text_write_string", {"$": 0}, "line two"],
        ["file_bin_open", "left.bin", 1],
        ["file_bin_write_byte", {"$": 4}, 66]
    ])");
    RunProgram(std::string(CALLBUILTINS_PATH) + " -bundle " + m_game + " -save " + m_save + " " + m_root +
               "/calls.json 2>/dev/null");
    EXPECT_EQ(ReadFile(m_save + "left.txt"), "line one\r\nline two");
    EXPECT_EQ(ReadFile(m_save + "left.bin"), "B");
}

} // namespace

// Library tests that touch files: a scratch folder per test holding the bundle
// ("game/") and the save area ("save/") with the debug console written to a file
// there, and small file and process helpers.
#pragma once

#include "LibTestSupport.h"

#include "Console.h"
#include "FileAreas.h"
#include "FileSupport.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>

namespace libtest {

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

inline bool Exists(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

// What a command printed, without its trailing newlines.
inline std::string RunProgram(const std::string& command)
{
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char block[4096];
    size_t n;
    while ((n = fread(block, 1, sizeof block, pipe)) > 0)
        out.append(block, n);
    pclose(pipe);
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

class FileAreaTest : public LibTest {
protected:
    void SetUp() override
    {
        LibTest::SetUp();
        char pattern[] = "/tmp/libfiles_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
        m_game = m_root + "/game/";
        m_save = m_root + "/save/";
        mkdir(m_game.c_str(), 0777);
        mkdir(m_save.c_str(), 0777);
        FileAreas_SetGameDirectory(m_game.c_str());
        FileAreas_SetWorkingDirectory(m_game.c_str());
        FileAreas_SetSavePrePend(m_save.c_str());
        m_log = m_root + "/debug.log";
        Console_SetFile(1, m_log);
    }
    void TearDown() override
    {
        Console_SetFile(1, "");
        FileAreas_SetGameDirectory(nullptr);
        FileAreas_SetWorkingDirectory(nullptr);
        FileAreas_SetSavePrePend(nullptr);
        DeleteDirectoryRecursive(m_root.c_str());
        LibTest::TearDown();
    }
    // What the debug console received since the last call.
    std::string TakeLog()
    {
        const std::string text = ReadFile(m_log);
        std::remove(m_log.c_str());
        return text;
    }
    // What a Python program printed.
    std::string Python(const std::string& program)
    {
        WriteFile(m_root + "/check.py", program);
        return RunProgram("python3 " + m_root + "/check.py");
    }

    std::string m_root, m_game, m_save, m_log;
};

} // namespace libtest

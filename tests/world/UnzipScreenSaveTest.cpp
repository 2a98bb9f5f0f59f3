// Command_Unzip on an archive written by Python's zipfile (make_unzip_archive.py
// beside this test): only the entry whose name stays under the destination and
// whose bytes are all there is written, each refusal is logged, the answer is the
// entry count; nothing else lands in the destination. Command_ScreenSave hands the read-back to the PNG writer as it is.
#include "Commands.h"
#include "Console.h"
#include "RuntimeError.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Streams the whole file into a string. A file that cannot be opened gives an empty string, so the
// checks on the text are what fail, not the read.
std::string ReadText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The hook table and the console's file outlive a single test, so each test starts from a default
// table and a log of its own, and the teardown resets both for the next one.
class CommandFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        CommandHooks = CommandHookTable{};
        char path[] = "/tmp/world_console_XXXXXX";
        // mkstemp fills in the X's in place, which is why path is a writable array, and it creates
        // the file. Only the name is needed, so the descriptor is closed at once.
        const int fd = mkstemp(path);
        if (fd >= 0)
            close(fd);
        m_log = path;
        Console_SetFile(1, m_log);
    }
    void TearDown() override
    {
        Console_SetFile(1, "");
        std::remove(m_log.c_str());
        CommandHooks = CommandHookTable{};
        RuntimeError_ResetState();
    }
    std::string m_log;
};

TEST_F(CommandFiles, UnzipWritesOnlyTheSafeCompleteEntryAndAnswersTheEntryCount)
{
    const std::string archive = std::string(WORLD_TEST_DIR) + "/data/unzip_test.zip";
    // The process id keeps test processes running at the same time out of each other's
    // directories.
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("world_unzip_" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    const std::string out = (root / "out").string();
    // Refused entries count too: the answer is 7 although a single file is written.
    EXPECT_EQ(Command_Unzip(archive.c_str(), out.c_str()), 7);
    std::vector<std::string> written;
    // The walk starts at root, one level above the destination, so a "../evil.txt" that got out
    // would show up here as "evil.txt".
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        written.push_back(std::filesystem::relative(entry.path(), root).string());
    // Directory iteration has no fixed order, so the paths are sorted before they are compared.
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<std::string>{"out", "out/a.txt"}));
    EXPECT_EQ(ReadText(out + "/a.txt"), "hello from a\n");
    std::filesystem::remove_all(root);
    const std::string log = ReadText(m_log);
    EXPECT_NE(log.find("\"../evil.txt\" not written: a \"..\" component"), std::string::npos) << log;
    EXPECT_NE(log.find("\"/abs.txt\" not written: an absolute name"), std::string::npos);
    EXPECT_NE(log.find("\"d/\" not written: a directory entry"), std::string::npos);
    EXPECT_NE(log.find("\"sub\\back.txt\" not written: a backslash in the name"), std::string::npos);
    EXPECT_NE(log.find("read underflow detected"), std::string::npos) << "lies.txt states 4096 bytes";

    EXPECT_EQ(Command_Unzip("/nonexistent/archive.zip", out.c_str()), 0);
    EXPECT_NE(ReadText(m_log).find("Unable to open /nonexistent/archive.zip for decompression"), std::string::npos);
}

// The writePng hook captures nothing, so it leaves its pixels in this function's static vector,
// where the test can reach them.
std::vector<uint8_t>& PngPixels()
{
    static std::vector<uint8_t> pixels;
    return pixels;
}

TEST_F(CommandFiles, ScreenSaveHandsTheReadBackToThePngWriterUnswapped)
{
    CommandHooks.windowSize = [](int32_t* w, int32_t* h) {
        *w = 2;
        *h = 1;
    };
    CommandHooks.readScreen = [](int32_t, int32_t, int32_t w, int32_t h) {
        // Allocated with malloc to match the free in the freePixels hook.
        auto* pixels = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(w * h * 4)));
        for (int i = 0; i < w * h; ++i) {
            pixels[i * 4] = 255; // red, as the read-back gives it
            pixels[i * 4 + 1] = 0;
            pixels[i * 4 + 2] = 0;
            pixels[i * 4 + 3] = 255;
        }
        return pixels;
    };
    CommandHooks.freePixels = [](uint8_t* pixels) { std::free(pixels); };
    CommandHooks.writePng = [](const char*, const uint8_t* rgba, int32_t w, int32_t h) {
        // Copies the 2 * 1 * 4 = 8 bytes, so the check does not depend on how long the read-back
        // buffer lives.
        PngPixels().assign(rgba, rgba + w * h * 4);
        return true;
    };
    PngPixels().clear();
    Command_ScreenSave("shot.png");
    // Two red pixels in RGBA order; with red and blue swapped each would read 0, 0, 255, 255.
    EXPECT_EQ(PngPixels(), (std::vector<uint8_t>{255, 0, 0, 255, 255, 0, 0, 255}));
    // Emptied again so that the first shot's pixels cannot be mistaken for a write by the second
    // call.
    PngPixels().clear();
    Command_ScreenSave("");
    EXPECT_TRUE(PngPixels().empty());
}

} // namespace

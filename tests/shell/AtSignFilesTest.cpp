// The "@" rule in a scratch working directory.
#include "AtSignFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Runs each test inside a new empty directory, because UnpackAtSignFiles takes no path and the
// tests use relative names.
class AtSignFilesTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = testing::TempDir() + "atsignXXXXXX";
        // mkdtemp writes the final name into pattern, so m_dir is set only afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
        m_previous = fs::current_path();
        fs::current_path(m_dir);
    }
    void TearDown() override
    {
        // Steps out first, so that the directory being removed is not the current one.
        fs::current_path(m_previous);
        fs::remove_all(m_dir);
    }
    static void Make(const fs::path& path, const char* text)
    {
        // The temporary stream closes at the end of the statement, so the text is on disk when
        // Make returns.
        std::ofstream(path) << text;
    }
    static std::string Read(const fs::path& path)
    {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    fs::path m_dir;
    fs::path m_previous;
};

TEST_F(AtSignFilesTest, NamesBecomeFoldersOnlyWhenSafe)
{
    Make("gfx@ui@a.png", "png");
    Make("c.txt", "plain");
    Make("..@x", "up");
    Make("@y", "empty first part");
    Make(".h@i", "hidden");
    Make("j@@k", "empty middle part");
    fs::create_directory("keep");
    Make("keep/b.txt", "old");
    // Its target, keep/b.txt, already exists, so this file has to stay where it is.
    Make("keep@b.txt", "new");
    fs::create_directory("d@e");
    UnpackAtSignFiles();

    EXPECT_EQ(Read("gfx/ui/a.png"), "png");
    EXPECT_FALSE(fs::exists("gfx@ui@a.png"));
    EXPECT_EQ(Read("c.txt"), "plain");
    for (const char* kept : {"..@x", "@y", ".h@i", "j@@k", "keep@b.txt"})
        EXPECT_TRUE(fs::exists(kept)) << kept;
    EXPECT_EQ(Read("keep/b.txt"), "old") << "an existing target is never replaced";
    EXPECT_TRUE(fs::is_directory("d@e")) << "folders are not moved";
    // Skipping the folder must not leave a half-made path behind either.
    EXPECT_FALSE(fs::exists("d"));
}

TEST_F(AtSignFilesTest, AFolderLinkIsNotFollowed)
{
    const fs::path outside = m_dir / "outside";
    fs::create_directory("inner");
    // The link leads to the scratch directory's parent, so following it would put escaped.txt
    // outside the scratch area.
    fs::create_directory_symlink(m_dir.parent_path(), "inner/up");
    Make("inner@up@escaped.txt", "x");
    EXPECT_FALSE(UnpackAtSignFile("inner@up@escaped.txt"));
    EXPECT_TRUE(fs::exists("inner@up@escaped.txt"));
    EXPECT_FALSE(fs::exists(m_dir.parent_path() / "escaped.txt"));
}

} // namespace

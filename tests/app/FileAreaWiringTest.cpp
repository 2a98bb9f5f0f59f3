// The file areas as the program installs them: the save mapping consults the
// world's write whitelist and the bundle mapping its read whitelist.
#include "FileAreas.h"
#include "FileWhitelist.h"
#include "InterfaceTestSupport.h"
#include "RunnerModules.h"

namespace {

// Installs the program's modules over the bare interface tables for each test, so a path built by
// the file areas passes through the installed whitelist hooks. TearDown undoes this in reverse
// order, and frees the two global whitelists so that entries added by one test can't admit paths
// in the next.
class FileAreaWiringTest : public InterfaceTest {
protected:
    void SetUp() override
    {
        InterfaceTest::SetUp();
        RunnerModules_Install();
    }
    void TearDown() override
    {
        FileWhitelist_Free(&FileReadWhitelist);
        FileWhitelist_Free(&FileWriteWhitelist);
        RunnerModules_Remove();
        InterfaceTest::TearDown();
    }
};

TEST_F(FileAreaWiringTest, MappingsConsultTheWorldsWhitelists)
{
    EXPECT_EQ(FileAreas_SavePath("/picked/by/dialog/x.txt"), "");
    EXPECT_EQ(FileAreas_BundlePath("/opened/file.txt"), "");
    // True admits what lies beneath a folder, here x.txt; false admits the one named file, so its
    // neighbour other.txt stays refused below.
    FileWhitelist_Add(&FileWriteWhitelist, "/picked/by/dialog", true);
    FileWhitelist_Add(&FileReadWhitelist, "/opened/file.txt", false);
    EXPECT_EQ(FileAreas_SavePath("/picked/by/dialog/x.txt"), "/picked/by/dialog/x.txt");
    EXPECT_EQ(FileAreas_BundlePath("/opened/file.txt"), "/opened/file.txt");
    EXPECT_EQ(FileAreas_BundlePath("/opened/other.txt"), "");
}

TEST(FileAreaWiringRemoved, NoWhitelistAfterRemove)
{
    RunnerModules_Install();
    RunnerModules_Remove();
    EXPECT_EQ(FileWhitelists.readMatch, nullptr);
    EXPECT_EQ(FileWhitelists.writeMatch, nullptr);
}

} // namespace

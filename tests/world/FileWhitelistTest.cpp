// The file-access whitelist as one table of entries and candidates.
#include "FileWhitelist.h"

#include <gtest/gtest.h>

namespace {

// Runs the whitelist through a table in which one entry meets one candidate path, then checks a
// list of two entries. Each row builds its own list, queries it both ways and frees it, so rows
// cannot affect each other.
struct Case {
    const char* entry;
    bool directory;
    const char* candidate;
    bool admitted;
};

TEST(FileWhitelist, EntriesAgainstCandidates)
{
    // A shared prefix is not enough: /g/123 refuses /g/1234/f because the match must end at a
    // separator. Dot segments are resolved first, so /g/123/../x becomes /g/x and falls outside.
    const Case cases[] = {
        {"/g/123", true, "/g/1234/f", false},
        {"/g/123", true, "/g/123/f", true},
        {"/g/123", true, "/g/123", true},
        {"/g/123", true, "/g/123/", true},
        {"/g/123", true, "/g/123/../x", false},
        {"/g/123", true, "/g/123/a/../b", true},
        {"/g/123", true, "/g//123/f", true},
        {"/g/123/", true, "/g/123/./f", true},
        {"/g/123", true, "/g/12", false},
        {"/g/123", true, "/../g/123/f", false},
        {"/g/a.txt", false, "/g/a.txt", true},
        {"/g/a.txt", false, "/g/A.txt", false},
        {"/g/a.txt", false, "/g/a.txt/x", false},
        {"/g/\xC3\xA9", false, "/g/e\xCC\x81", false},          // precomposed against decomposed
        {"/g/\xC3\xA9", true, "/g/e\xCC\x81/f", false},
        {"/g/\xC3\xA9", true, "/g/\xC3\xA9/f", true},
    };
    for (const Case& c : cases) {
        FileWhitelistEntry* list = nullptr;
        EXPECT_FALSE(FileWhitelist_Match(list, c.candidate)) << "an empty list matches nothing";
        // Add answers the path as it was given, trailing slash included.
        EXPECT_STREQ(FileWhitelist_Add(&list, c.entry, c.directory), c.entry);
        EXPECT_EQ(FileWhitelist_Match(list, c.candidate), c.admitted) << c.entry << " " << c.candidate;
        // A file entry can admit its own path, yet it does not count as a directory match.
        EXPECT_EQ(FileWhitelist_MatchDirectory(list, c.candidate), c.directory && c.admitted)
            << c.entry << " " << c.candidate;
        FileWhitelist_Free(&list);
        EXPECT_EQ(list, nullptr);
    }
}

TEST(FileWhitelist, NewestEntryFirstAndAnyEntryMatches)
{
    FileWhitelistEntry* list = nullptr;
    FileWhitelist_Add(&list, "/a", true);
    FileWhitelist_Add(&list, "/b/file", false);
    EXPECT_STREQ(list->path, "/b/file");
    EXPECT_TRUE(FileWhitelist_Match(list, "/a/x"));
    EXPECT_TRUE(FileWhitelist_Match(list, "/b/file"));
    EXPECT_FALSE(FileWhitelist_MatchDirectory(list, "/b/file"));
    // A null candidate is refused even though the list has entries.
    EXPECT_FALSE(FileWhitelist_Match(list, nullptr));
    FileWhitelist_Free(&list);
}

} // namespace

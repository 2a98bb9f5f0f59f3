// The operating-system answers as Linux gives them: locale texts to language and
// region, kernel releases to version numbers, the machine id and the id scripts
// see in its place, and the capped memory sizes.
#include "OSQueries.h"
#include "PlatformSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Checks the operating-system answers mostly through tables of input and expected output, as most
// of the functions take their input as an argument. OS_UserLocale is the exception: it reads the
// environment, so its test has a fixture that clears and restores the variables. The text it picks
// is then taken apart by OS_LanguageOfLocale and OS_RegionOfLocale, where "--" stands for a
// language the table lacks and an empty text for no region. The machine id follows a similar path,
// from OS_ReadMachineIdFrom to OS_AppSpecificId.
TEST(OSQueries, LocaleTextsGiveTheTablesLanguageAndTheRegion)
{
    struct Case {
        const char* locale;
        const char* language;
        const char* region;
    };
    // Language and region are judged separately, so "xx_YY" still gives "YY". The encoding and the
    // modifier are cut off first: in "en.UTF-8@x_y" the underscore belongs to the modifier and
    // starts no region.
    const Case cases[] = {
        {"da_DK.UTF-8", "da", "DK"},
        {"en_GB", "en", "GB"},
        {"km_KH", "kh", "KH"},     // the table spells Khmer "kh"
        {"xx_YY", "--", "YY"},
        {"C", "--", ""},
        {"POSIX", "--", ""},
        {"C.UTF-8", "--", ""},
        {"de", "de", ""},
        {"sr_RS@latin", "--", "RS"},
        {"nb_NO.UTF-8", "no", "NO"},
        {"nn_NO", "no", "NO"},
        {"hsb_DE", "hsb", "DE"},
        {"dsb_DE", "dsb", "DE"},
        {"fil_PH", "fil", "PH"},
        {"ca_ES@valencia", "ca", "ES"},
        {"en.UTF-8@x_y", "en", ""},
        {"", "--", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        EXPECT_EQ(OS_LanguageOfLocale(c.locale), c.language);
        EXPECT_EQ(OS_RegionOfLocale(c.locale), c.region);
    }
}

// Clears the three locale variables for the test and puts the caller's values back afterwards.
class LocaleEnvironment : public testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : kNames) {
            const char* value = std::getenv(name);
            // The one-byte marker stands for a variable that was not set, which must be told apart
            // from one set to an empty text so that TearDown can unset it again.
            m_saved.push_back(value ? std::string(value) : std::string("\x01"));
            unsetenv(name);
        }
    }
    void TearDown() override
    {
        for (size_t i = 0; i < 3; ++i) {
            if (m_saved[i] == "\x01")
                unsetenv(kNames[i]);
            else
                setenv(kNames[i], m_saved[i].c_str(), 1);
        }
    }
    static constexpr const char* kNames[3] = {"LC_ALL", "LC_MESSAGES", "LANG"};

private:
    // Entry i belongs to kNames[i]; TearDown relies on this order.
    std::vector<std::string> m_saved;
};

TEST_F(LocaleEnvironment, LcAllThenLcMessagesThenLang)
{
    EXPECT_EQ(OS_UserLocale(), "");
    // The variables are set from the weakest to the strongest and stay set, so each new one has to
    // win over those before it.
    setenv("LANG", "en_GB.UTF-8", 1);
    EXPECT_EQ(OS_UserLocale(), "en_GB.UTF-8");
    setenv("LC_MESSAGES", "fr_CA", 1);
    EXPECT_EQ(OS_UserLocale(), "fr_CA");
    setenv("LC_ALL", "da_DK.UTF-8", 1);
    EXPECT_EQ(OS_LanguageOfLocale(OS_UserLocale()), "da");
    EXPECT_EQ(OS_RegionOfLocale(OS_UserLocale()), "DK");
    // An empty variable counts as unset.
    setenv("LC_ALL", "", 1);
    EXPECT_EQ(OS_UserLocale(), "fr_CA");
}

TEST(OSQueries, ReleasesGiveMajorAndMinorWords)
{
    struct Case {
        const char* release;
        double version;
    };
    // The version is major * 65536 + minor: 6.1 gives 6 * 65536 + 1 = 393217. Each part must fit
    // in 16 bits and both must be present, otherwise the answer is -1.
    const Case cases[] = {
        {"6.1.0-13-amd64", 393217}, {"10.0.19045", 655360}, {"5.15", 327695}, {"junk", -1}, {"", -1},
        {"6", -1},  {"6.", -1},  {".1", -1},  {"70000.1", -1}, {"1.65536", -1},  {"99999999999.1", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OS_VersionFromRelease(c.release), c.version) << c.release;
    EXPECT_EQ(OS_VersionFromRelease(nullptr), -1);
    EXPECT_GT(OS_Version(), 65536.0); // this machine's kernel reads
}

TEST(OSQueries, MemorySizesAboveFourGibibytesAreCappedNotWrapped)
{
    EXPECT_EQ(OS_CapByteCount(0), 0u);
    EXPECT_EQ(OS_CapByteCount(268435456), 268435456u);
    EXPECT_EQ(OS_CapByteCount(UINT32_MAX), UINT32_MAX);
    // 5 GiB cut to 32 bits would read as 1 GiB, and the 4 GiB below as 0. The shifts need the
    // 64-bit type to reach these values.
    EXPECT_EQ(OS_CapByteCount(uint64_t{5} << 30), UINT32_MAX);
    EXPECT_EQ(OS_CapByteCount(uint64_t{1} << 32), UINT32_MAX);
}

TEST(OSQueries, TheMachineIdIsTheFirstReadableFilesFirstLine)
{
    char folder[] = "/tmp/machineid_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string empty = std::string(folder) + "/empty";
    const std::string second = std::string(folder) + "/second";
    const std::string missing = std::string(folder) + "/missing";
    // A blank first line counts as no id, so the search goes on to the next file.
    std::ofstream(empty) << "\n";
    std::ofstream(second) << "0123456789abcdef0123456789abcdef  \nrest\n";
    const char* order[] = {missing.c_str(), empty.c_str(), second.c_str()};
    // The spaces at the end of the line are trimmed and the second line is ignored.
    EXPECT_EQ(OS_ReadMachineIdFrom(order, 3), "0123456789abcdef0123456789abcdef");
    // With a count of 2 the good file is out of reach, and the answer is an empty text.
    EXPECT_EQ(OS_ReadMachineIdFrom(order, 2), "");
    unlink(empty.c_str());
    unlink(second.c_str());
    rmdir(folder);
}

TEST(OSQueries, TheIdScriptsSeeIsDerivedNotTheMachineId)
{
    const std::string machine = "4c4c4544003a4a1080534ab04f4a4d32";
    const std::string id = OS_AppSpecificId(machine);
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}"))) << id;
    EXPECT_EQ(OS_AppSpecificId(machine), id);
    EXPECT_NE(OS_AppSpecificId("4c4c4544003a4a1080534ab04f4a4d33"), id);
    // Without the hyphens, the first eight digits can be searched for in the machine id, which
    // must not show through.
    std::string digits = id;
    digits.erase(std::remove(digits.begin(), digits.end(), '-'), digits.end());
    EXPECT_EQ(machine.find(digits.substr(0, 8)), std::string::npos);
    // A key longer than the hash's block is hashed first, still one id per key.
    const std::string longKey(100, 'k');
    EXPECT_EQ(OS_AppSpecificId(longKey), OS_AppSpecificId(longKey));
    EXPECT_NE(OS_AppSpecificId(longKey), OS_AppSpecificId(longKey + "x"));
    // The same number as the constant os_linux and the variable os_type.
    EXPECT_EQ(OS_GetType(), 6);
}

} // namespace

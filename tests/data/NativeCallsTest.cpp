// Native library calls against a real library (tests/data/native, built as C):
// every call-site shape returns what the library computed, arguments of the other
// kind arrive as 0.0 or null, a library is loaded once per path and again after a
// free, the refusals print their lines, the "RegisterCallbacks" entry points reach
// the map and event services; the extensions fixture loads, prepares and calls by
// id, and the runner runs its start and end functions.
#include "DataTestSupport.h"

#include "CExtensionPackage.h"
#include "DllCallSites.h"
#include "DllFunctions.h"
#include "Extension.h"
#include "ScriptValue.h"

#include <gmock/gmock.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <set>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

// Passed to posix_spawn in the runner test, so the child process inherits the SDL variables that
// the test sets just before.
extern char** environ;

using testing::HasSubstr;
using testing::Not;
namespace fs = std::filesystem;

namespace {

// Folder in which library names are looked up. SetUp points it at the fixture library's own
// folder; the refusal test moves it to a temporary game folder halfway through. It also owns the
// characters that TestFolder hands out.
std::string g_folder;

// Installed as the gameFolder hook. It reads g_folder at the time of the call, so a test changes
// folders by assigning the string, without installing the hook again. The returned pointer holds
// until that next assignment.
const char* TestFolder()
{
    return g_folder.c_str();
}

// The format must take a string and then a double, in that order. The callers use "%s:%.17g": 17
// significant digits tell any two different doubles apart, so comparing the text compares the sum
// exactly. Results longer than 127 characters would be cut.
std::string Formatted(const char* format, const std::string& name, double sum)
{
    char text[128];
    std::snprintf(text, sizeof text, format, name.c_str(), sum);
    return text;
}

// Owned argument values.
class Arguments {
public:
    Arguments() = default;
    // A copy would share the string payloads, and both destructors would then free them.
    Arguments(const Arguments&) = delete;
    Arguments& operator=(const Arguments&) = delete;
    ~Arguments()
    {
        // String values own their payload and are released here. Numbers own nothing, and a
        // pointer value refers to the caller's memory, such as the local marker in the address
        // check, so it is left alone.
        for (ScriptValue& v : m_values) {
            if (ValueKindOf(&v) == VALUE_STRING)
                FreeValuePayload(&v);
        }
    }
    // The builders return the object itself so that a whole argument list can be written inside a
    // call expression; the temporary lives until that expression ends, which covers the library
    // call.
    Arguments& Number(double n)
    {
        SetReal(&Next(), n);
        return *this;
    }
    Arguments& Text(const char* text)
    {
        MakeStringValue(&Next(), text);
        return *this;
    }
    Arguments& Pointer(void* p)
    {
        // The fields are filled by hand and the address is stored without taking ownership, which
        // is why the destructor skips this kind.
        ScriptValue& v = Next();
        v.ptr = p;
        v.flags = 0;
        v.kind = VALUE_PTR;
        return *this;
    }
    // Points into the vector, so it must be fetched after the last argument is added; another
    // addition may move the storage.
    const ScriptValue* Data() const { return m_values.data(); }
    int32_t Count() const { return static_cast<int32_t>(m_values.size()); }
    const ScriptValue& operator[](size_t i) const { return m_values[i]; }

private:
    // The reference is good until the next addition. Each builder fills its value before
    // returning, so no reference outlives a reallocation.
    ScriptValue& Next()
    {
        m_values.emplace_back();
        return m_values.back();
    }
    std::vector<ScriptValue> m_values;
};

// A call's outcome: the number, or the text (absent for a string without text).
struct Outcome {
    uint32_t kind = VALUE_UNDEFINED;
    double number = 0.0;
    // Tells a string result with null text from one with empty text; in both cases the text member
    // is an empty string.
    bool hasText = false;
    std::string text;
};

// Runs one call and turns the result into plain C++ values, so that tests need not release
// anything. The number or text is filled in when the kind matches, and otherwise keeps its
// default.
Outcome Call(int32_t index, const Arguments& args)
{
    ScriptValue result;
    // The result starts as a valid undefined value, so the kind read afterwards is meaningful even
    // if the call writes nothing.
    SetUndefined(&result);
    DLL_Call(index, args.Count(), args.Data(), &result);
    Outcome out;
    out.kind = ValueKindOf(&result);
    if (out.kind == VALUE_NUMBER)
        out.number = result.real;
    if (out.kind == VALUE_STRING && result.str && result.str->text) {
        out.hasText = true;
        out.text = result.str->text;
    }
    // The text has been copied into the outcome by now, so the payload can go.
    if (IsReleasingKind(result.kind))
        FreeValuePayload(&result);
    return out;
}

// A result of another kind is recorded as a failure, but the test goes on with 0.0. A check
// against 0.0 therefore also proves that a real number came back, not an undefined value.
double CallNumber(int32_t index, const Arguments& args = Arguments())
{
    const Outcome out = Call(index, args);
    EXPECT_EQ(out.kind, static_cast<uint32_t>(VALUE_NUMBER));
    return out.number;
}

// Defines a function with the defaults most tests want and gives its index, or -1 when the
// definition is refused.
int32_t Define(const char* function, std::vector<int32_t> kinds = {}, int32_t result = kDllKindNumber,
               const char* library = "libnativetest.so")
{
    // The count is taken before the padding, or the filler entries would be counted as arguments.
    // {string, number} gives a count of 2, although the array passed on has kDllArgumentLimit + 4
    // entries.
    const auto count = static_cast<int32_t>(kinds.size());
    kinds.resize(kDllArgumentLimit + 4, kDllKindNumber);
    return DLL_Define(library, function, 0, count, kinds.data(), result);
}

class NativeCallsTest : public GameDataTest {
protected:
    // The hooks, the suppression flag and the extension list are global, so each test starts from
    // a fresh hook table with just the folder set.
    void SetUp() override
    {
        GameDataTest::SetUp();
        g_folder = fs::path(NATIVE_TEST_LIBRARY).parent_path().string();
        NativeLibraryHooks = NativeLibraryHookTable{};
        NativeLibraryHooks.gameFolder = TestFolder;
        DllCallsSuppressed = false;
        Extension_ServeInterface();
    }
    void TearDown() override
    {
        // Reset here too because a failed ASSERT leaves a test early, possibly while calls are
        // still suppressed, and the next test would then get 0 from its calls.
        DllCallsSuppressed = false;
        NativeLibraryHooks = NativeLibraryHookTable{};
        Extension_Free();
        GameDataTest::TearDown();
    }
};

// The kinds of a mixed site's code (units digit the result, then arguments 1 to 4).
std::vector<int32_t> KindsOfCode(int32_t code, bool* stringResult)
{
    *stringResult = code % 10 == 2;
    std::vector<int32_t> kinds;
    // Takes the digits from the right after dropping the result digit. Code 121: the units digit 1
    // means a number result, then 2 gives a string and 1 a number, so the kinds are {string,
    // number}. Code 1 leaves nothing and gives an empty list.
    for (code /= 10; code > 0; code /= 10)
        kinds.push_back(code % 10 == 2 ? kDllKindString : kDllKindNumber);
    return kinds;
}

// Covers two families of call sites: the mixed ones with up to four arguments, named after their
// code, and the all-number ones from five arguments to the limit. The expected sum weights each
// argument by its position, so swapped or shifted arguments change the result.
TEST_F(NativeCallsTest, EveryCallSiteReturnsWhatTheLibraryComputed)
{
    const char* texts[] = {"abc", "hello", "native!", "seventeen"};
    const int32_t* codes = DllCallSite_MixedCodes();
    // A duplicate code would leave a shape untested while the loop still ran the full number of
    // times.
    std::set<int32_t> distinct(codes, codes + kDllMixedSiteCount);
    EXPECT_EQ(distinct.size(), static_cast<size_t>(kDllMixedSiteCount));
    for (int32_t s = 0; s < kDllMixedSiteCount; ++s) {
        bool text = false;
        const std::vector<int32_t> kinds = KindsOfCode(codes[s], &text);
        const std::string name = "nt_c" + std::to_string(codes[s]);
        std::vector<int32_t> defined(kinds);
        // The entries past the count hold -1, which is neither of the two kinds used here, so the
        // definition has to go by the count and not by what follows it.
        defined.resize(kDllArgumentLimit + 4, -1);
        const int32_t index = DLL_Define("libnativetest.so", name.c_str(), 0, static_cast<int32_t>(kinds.size()),
                                         defined.data(), text ? kDllKindString : kDllKindNumber);
        ASSERT_GE(index, 0) << name;
        EXPECT_FALSE(DLL_IsDecorated(index));
        Arguments args;
        double sum = 0.0;
        for (size_t i = 0; i < kinds.size(); ++i) {
            if (kinds[i] == kDllKindString) {
                args.Text(texts[i]);
                // A string counts its length times 1000 times its position. The four texts have
                // lengths 3, 5, 7 and 9, so they cannot be mistaken for one another. For code 121
                // the arguments are "abc" and 3.75, giving 3 * 1000 * 1 + 3.75 * 2 = 3007.5.
                sum += static_cast<double>(std::strlen(texts[i])) * 1000.0 * static_cast<double>(i + 1);
            } else {
                args.Number(1.5 + static_cast<double>(i) * 2.25);
                // Repeats the expression passed to Number above; the two must be changed together.
                sum += (1.5 + static_cast<double>(i) * 2.25) * static_cast<double>(i + 1);
            }
        }
        const Outcome out = Call(index, args);
        if (text) {
            // Stops on a missing text, since comparing the default empty string would hide that
            // the result was null.
            ASSERT_TRUE(out.hasText) << name;
            EXPECT_EQ(out.text, Formatted("%s:%.17g", name, sum));
        } else {
            EXPECT_EQ(out.kind, static_cast<uint32_t>(VALUE_NUMBER)) << name;
            EXPECT_DOUBLE_EQ(out.number, sum) << name;
        }
    }
    // Starts at five because the mixed sites end at four. Beyond four arguments the kinds must all
    // be numbers, so the result kind is what varies; the string variant has an "s" after the
    // count, as in "nt_n5s".
    for (int32_t count = 5; count <= kDllArgumentLimit; ++count) {
        for (bool text : {false, true}) {
            const std::string name = "nt_n" + std::to_string(count) + (text ? "s" : "");
            std::vector<int32_t> kinds(kDllArgumentLimit, kDllKindNumber);
            const int32_t index = DLL_Define("libnativetest.so", name.c_str(), 1, count, kinds.data(),
                                             text ? kDllKindString : kDllKindNumber);
            ASSERT_GE(index, 0) << name;
            Arguments args;
            double sum = 0.0;
            for (int32_t i = 0; i < count; ++i) {
                args.Number(0.5 * (i + 3));
                // The values are multiples of one half and add up without rounding. With five
                // arguments: 1.5 * 1 + 2 * 2 + 2.5 * 3 + 3 * 4 + 3.5 * 5 = 42.5.
                sum += 0.5 * (i + 3) * (i + 1);
            }
            const Outcome out = Call(index, args);
            if (text)
                EXPECT_EQ(out.text, Formatted("%s:%.17g", name, sum));
            else
                EXPECT_DOUBLE_EQ(out.number, sum) << name;
        }
    }
}

TEST_F(NativeCallsTest, ArgumentsOfTheOtherKindArriveAsZeroOrNull)
{
    // (string, number) -> number: a null string counts 0.5 * 1000, a 0.0 number nothing.
    const int32_t mixed = Define("nt_c121", {kDllKindString, kDllKindNumber});
    ASSERT_GE(mixed, 0);
    EXPECT_EQ(CallNumber(mixed, Arguments().Number(5).Text("abc")), 500.0);
    // The matching order for comparison: 4 * 1000 * 1 for "abcd" plus 2 * 2 for the number.
    EXPECT_EQ(CallNumber(mixed, Arguments().Text("abcd").Number(2)), 4004.0);
    const int32_t address = Define("nt_address", {kDllKindString});
    ASSERT_GE(address, 0);
    int marker = 0;
    // A pointer value is accepted where a string is expected and arrives as the same address. The
    // library returns the address as a double, which is exact for addresses below 2 to the 53rd.
    EXPECT_EQ(CallNumber(address, Arguments().Pointer(&marker)),
              static_cast<double>(reinterpret_cast<uintptr_t>(&marker)));
    // A number must not be taken for an address: were its value passed through, 4660 would come
    // back instead of 0.
    EXPECT_EQ(CallNumber(address, Arguments().Number(4660)), 0.0);
    // Kept in a variable, unlike the temporaries above, because the expected value reads the text
    // pointer out of it. The equal addresses show that the library sees the argument's own
    // characters and not a copy.
    Arguments text;
    text.Text("passed as is");
    EXPECT_EQ(CallNumber(address, text), static_cast<double>(reinterpret_cast<uintptr_t>(text[0].str->text)));
    // One argument fewer than defined: no call, the number 0.
    EXPECT_EQ(CallNumber(mixed, Arguments().Text("abc")), 0.0);
    // The count is one past the last valid index. This call and the next one check both ends of
    // the range; each gives the number 0.
    EXPECT_EQ(CallNumber(DLL_Count()), 0.0);
    EXPECT_EQ(CallNumber(-1), 0.0);
}

TEST_F(NativeCallsTest, StringResultsAreCopiedAndNullGivesAStringWithoutText)
{
    const int32_t none = Define("nt_null_text", {}, kDllKindString);
    const int32_t reused = Define("nt_reused_text", {}, kDllKindString);
    ASSERT_GE(none, 0);
    ASSERT_GE(reused, 0);
    const Outcome empty = Call(none, Arguments());
    EXPECT_EQ(empty.kind, static_cast<uint32_t>(VALUE_STRING));
    EXPECT_FALSE(empty.hasText);
    // Held without being freed while the function is called a second time. If the result merely
    // pointed at the library's buffer, the second call would change this text too and the two
    // would be equal.
    ScriptValue first;
    SetUndefined(&first);
    DLL_Call(reused, 0, nullptr, &first);
    const Outcome second = Call(reused, Arguments());
    ASSERT_TRUE(first.str && first.str->text);
    const std::string firstText = first.str->text;
    EXPECT_NE(firstText, second.text);
    EXPECT_THAT(firstText, testing::StartsWith("call "));
    // Call has already released the second result; this one was fetched directly and is released
    // here.
    FreeValuePayload(&first);
}

TEST_F(NativeCallsTest, ALibraryLoadsOncePerPathAndAgainAfterAFree)
{
    const int32_t a = Define("nt_count");
    const int32_t b = Define("nt_count");
    ASSERT_GE(a, 0);
    // Defining the same function twice gives two consecutive indices, not the first one again.
    ASSERT_EQ(b, a + 1);
    EXPECT_STREQ(DLL_LibraryPath(a), DLL_LibraryPath(b));
    // The stored path is the canonical one, with symbolic links resolved, whatever name the game
    // used.
    EXPECT_STREQ(DLL_LibraryPath(a), fs::canonical(NATIVE_TEST_LIBRARY).c_str());
    const double start = CallNumber(a);
    EXPECT_EQ(CallNumber(b), start + 1) << "one library, one counter";
    // Freed by the name the game gave: both definitions answer 0 without a call.
    DLL_Free("libnativetest.so");
    EXPECT_EQ(CallNumber(a), 0.0);
    EXPECT_EQ(CallNumber(b), 0.0);
    const int32_t c = Define("nt_count");
    // Freed definitions keep their indices: the new one goes after them, and the old index still
    // answers 0 once the library is back, as the check on a below shows.
    ASSERT_EQ(c, b + 1);
    EXPECT_EQ(CallNumber(c), 1.0) << "loaded anew, its counter starts again";
    EXPECT_EQ(CallNumber(a), 0.0);
    // -ext: definitions still load, calls give 0 and never reach the library.
    DllCallsSuppressed = true;
    const int32_t d = Define("nt_count");
    ASSERT_GE(d, 0);
    EXPECT_EQ(CallNumber(d), 0.0);
    EXPECT_EQ(CallNumber(c), 0.0);
    DllCallsSuppressed = false;
    // The counter stood at 1 before the suppressed calls and goes to 2 here, so neither of them
    // reached the library.
    EXPECT_EQ(CallNumber(c), 2.0);
    // Frees by the stored path this time. The definition d shares that library, so it stops
    // answering as well.
    DLL_Free(DLL_LibraryPath(c));
    EXPECT_EQ(CallNumber(d), 0.0);
}

TEST_F(NativeCallsTest, RefusedDefinitionsPrintTheirLinesAndGiveMinusOne)
{
    // The process id keeps runs that share a temporary directory from using each other's folders.
    const fs::path game = fs::path(testing::TempDir()) / ("native_game_" + std::to_string(getpid()));
    const fs::path outside = fs::path(testing::TempDir()) / ("native_outside_" + std::to_string(getpid()));
    fs::create_directories(game / "sub");
    fs::create_directories(outside);
    fs::copy_file(NATIVE_TEST_LIBRARY, game / "sub" / "libnativetest.so", fs::copy_options::overwrite_existing);
    fs::copy_file(NATIVE_TEST_LIBRARY, outside / "libother.so", fs::copy_options::overwrite_existing);
    // The link's own name lies in the game folder but its target does not, so looking at the name
    // alone would let it through.
    fs::create_symlink(outside / "libother.so", game / "escape.so");
    // From here on names resolve against the temporary folder; SetUp restores the usual one for
    // the next test.
    g_folder = game.string();
    const std::string absolute = (outside / "libother.so").string();
    // A null line means that stream is not checked for the case. The first two cases break the
    // argument limits and print to the debug output; the rest are refused because of the library's
    // path or name and print to the release output.
    const struct {
        std::string library;
        int32_t count;
        std::vector<int32_t> kinds;
        const char* debugLine;
        const char* releaseLine;
    } cases[] = {
        {"sub/libnativetest.so", 17, {}, "ERROR :: DLL_Define :: function nt_c1 has too many parameters (limit 16) - has 17\n", nullptr},
        {"sub/libnativetest.so", 5, {0, 0, 1, 0, 0}, "ERROR :: DLL_Define :: function nt_c1 has more than 4 parameters and they are not all numbers\n", nullptr},
        {"../native_outside/libother.so", 0, {}, nullptr, "LoadLibraryA failed with error code 13\n"},
        {absolute, 0, {}, nullptr, "libraries are named relative to the game's folder\n"},
        {"escape.so", 0, {}, nullptr, "the file lies outside the game's folder\n"},
        {"libc.so.6", 0, {}, nullptr, "libc.so.6: no such file in the game's folder\n"},
        {"sub/missing.so", 0, {}, nullptr, "LoadLibraryA failed with error code 2\n"},
        {"sub/../sub/libnativetest.so", 0, {}, nullptr, "a \"..\" step leaves the game's folder\n"},
    };
    for (const auto& c : cases) {
        debug.text.clear();
        release.text.clear();
        std::vector<int32_t> kinds = c.kinds;
        // Leaves enough entries for the largest count in the table, 17, so the array is never
        // shorter than the count passed with it.
        kinds.resize(32, kDllKindNumber);
        EXPECT_EQ(DLL_Define(c.library.c_str(), "nt_c1", 0, c.count, kinds.data(), kDllKindNumber), -1) << c.library;
        if (c.debugLine) {
            // The debug text must be exactly this one line, while the release text may hold more
            // around the expected part.
            EXPECT_EQ(debug.text, c.debugLine);
        }
        if (c.releaseLine) {
            EXPECT_THAT(release.text, HasSubstr(c.releaseLine)) << c.library;
        }
    }
    // Through the loader itself: a refused library is never the one a later name finds.
    const int32_t mixedFour = DLL_Define("sub/LIBNATIVETEST.SO", "nt_c12121", 0, 4,
                                         std::vector<int32_t>{1, 0, 1, 0}.data(), kDllKindNumber);
    // Four is the most arguments that may be mixed; the second case above, with five, is refused.
    EXPECT_GE(mixedFour, 0) << "four mixed arguments, the name matched ignoring case";
    // A missing export: -1 without a line, and the index is the next definition's.
    release.text.clear();
    debug.text.clear();
    // The refused definition below must not use up an index, so the next successful one gets this
    // very number.
    const int32_t before = DLL_Count();
    EXPECT_EQ(Define("nt_no_such_export", {}, kDllKindNumber, "sub/libnativetest.so"), -1);
    EXPECT_EQ(release.text + debug.text, "");
    EXPECT_EQ(Define("nt_c1", {}, kDllKindNumber, "sub/libnativetest.so"), before);
    fs::remove_all(game);
    fs::remove_all(outside);
}

// The four entry points as the library receives them, with recording services.
struct Recorded {
    // What the hooks were given, in order of arrival: the entries of the created map, the later
    // additions prefixed with the map's number, and the events as pairs of map and kind.
    std::vector<std::string> entries;
    std::vector<std::string> added;
    std::vector<std::pair<int32_t, int32_t>> events;
};
// Global because the hook lambdas capture nothing and need a fixed place to write to.
Recorded g_recorded;

TEST_F(NativeCallsTest, ARegisterCallbacksFunctionGetsTheFourEntryPointsOnce)
{
    g_recorded = Recorded{};
    // An entry with text is recorded as text, otherwise as its number. std::to_string prints six
    // decimals, so 7.5 is expected as "7.500000".
    NativeLibraryHooks.createMap = [](int32_t count, const DllMapEntry* entries) {
        for (int32_t i = 0; i < count; ++i)
            g_recorded.entries.push_back(std::string(entries[i].key) + "=" +
                                         (entries[i].text ? entries[i].text : std::to_string(entries[i].number)));
        // The number has to come back unchanged in both additions, in the event and as the return
        // value of "nt_post_event", which shows that the library passes on the map it was given.
        return 41;
    };
    NativeLibraryHooks.mapAddNumber = [](int32_t map, const char* key, double number) {
        g_recorded.added.push_back(std::to_string(map) + ":" + key + "=" + std::to_string(number));
        return true;
    };
    NativeLibraryHooks.mapAddText = [](int32_t map, const char* key, const char* text) {
        g_recorded.added.push_back(std::to_string(map) + ":" + key + "=" + text);
        return true;
    };
    NativeLibraryHooks.queueMapEvent = [](int32_t map, int32_t kind) { g_recorded.events.emplace_back(map, kind); };
    const int32_t registrations = Define("nt_registrations");
    // Compared as a difference, so the test does not depend on how often the library has been
    // registered before.
    const double before = CallNumber(registrations);
    // The name has other characters on both sides, so finding "RegisterCallbacks" inside it is
    // enough. The definition alone triggers the call; the function is not called by index here.
    ASSERT_GE(Define("xRegisterCallbacksY"), 0);
    EXPECT_EQ(CallNumber(registrations), before + 1);
    const int32_t post = Define("nt_post_event", {kDllKindNumber});
    EXPECT_EQ(CallNumber(post, Arguments().Number(70)), 41.0);
    EXPECT_EQ(CallNumber(registrations), before + 1) << "called at definition only";
    EXPECT_THAT(g_recorded.entries, testing::ElementsAre("number=7.500000", "text=seven and a half"));
    EXPECT_THAT(g_recorded.added, testing::ElementsAre("41:added_number=3.000000", "41:added_text=three"));
    EXPECT_THAT(g_recorded.events, testing::ElementsAre(std::make_pair(41, 70)));
}

// The packed fixture: "Qozo" dropped, ids 3 and 7 of a sparse table, a function of
// 20 argument kinds refused, the start function found in the package.
TEST_F(NativeCallsTest, TheExtensionsFixtureLoadsPreparesAndCallsById)
{
    ASSERT_TRUE(Load(ReadBuiltFixture("extensions.win")));
    // The count includes the empty slot at index 1, so code that walks the packages must expect
    // null entries.
    ASSERT_EQ(Extension_PackageCount(), 3);
    ASSERT_NE(Extension_Package(0), nullptr);
    EXPECT_STREQ(Extension_Package(0)->name, "Qozo");
    EXPECT_EQ(Extension_Package(1), nullptr);
    const CExtensionPackage* tools = Extension_Package(2);
    ASSERT_NE(tools, nullptr);
    ASSERT_EQ(tools->files.size(), 3u);
    EXPECT_EQ(tools->files[1]->fileName, nullptr) << "an empty file slot";
    const CExtensionFunction* twenty = tools->files[2]->functions[0].get();
    EXPECT_EQ(twenty->argumentCount, 20);
    // The sixteenth kind is loaded although the function declares twenty arguments; loading
    // accepts the function and preparing refuses it.
    EXPECT_EQ(twenty->argumentKinds[15], 2);
    EXPECT_EQ(tools->files[2]->functions[1]->argumentKinds[0], kExtensionKindString);

    // Drops what loading printed, so the refusal found below comes from preparing.
    debug.text.clear();
    ASSERT_TRUE(PrepareGameResources());
    EXPECT_EQ(Extension_Package(0), nullptr) << "Qozo is dropped";
    EXPECT_THAT(debug.text, HasSubstr("ERROR :: DLL_Define :: function nt_n16 has too many parameters (limit 16) - has 20\n"));
    EXPECT_EQ(Extension_HighestId(), 7);
    // Lookup by name gives the extension id. Functions of the dropped package and those with a
    // negative id both come out as -1.
    EXPECT_EQ(Extension_FunctionFind("ext_start"), 3);
    EXPECT_EQ(Extension_FunctionFind("ext_stop"), 7);
    EXPECT_EQ(Extension_FunctionFind("qozo_count"), -1);
    EXPECT_EQ(Extension_FunctionFind("ext_text"), -1) << "a negative id is never the answer";
    int32_t callable = 0;
    ASSERT_TRUE(Code_Function_Find("ext_stop", &callable));
    // Callable numbers of extension functions are the id plus 500000, so id 7 becomes 500007 and
    // the call by 500003 further down reaches id 3.
    EXPECT_EQ(callable, 500007);
    // Goes past both ends of the table, whose highest id is 7, and through the gaps between the
    // two ids in use.
    for (int32_t id = -1; id <= 9; ++id) {
        ScriptValue result;
        // A marker that the functions do not return: where there is nothing to call, the result
        // must still be -5 afterwards.
        SetReal(&result, -5.0);
        const bool called = Extension_Call(id, 0, nullptr, &result);
        EXPECT_EQ(called, id == 3 || id == 7) << id;
        EXPECT_EQ(result.real, called ? 1.0 : -5.0) << id;
    }
    ScriptValue result;
    SetUndefined(&result);
    EXPECT_TRUE(Extension_CallById(500003, 0, nullptr, &result));
    EXPECT_EQ(result.real, 1.0);
    EXPECT_TRUE(Extension_Initialise());
    EXPECT_TRUE(Extension_Finalise());
}

// A start or end function that is neither a script nor a function of the package
// ends the game with its line; later files are not run.
TEST_F(NativeCallsTest, AMissingStartOrEndFunctionEndsTheGameWithItsLine)
{
    const fs::path dir = fs::path(testing::TempDir()) / ("native_missing_" + std::to_string(getpid()));
    fs::create_directories(dir);
    // The first file names start and end functions that do not exist. The second file's start
    // function does exist and would raise the counter, which is how the test notices if it runs
    // after the failure.
    std::ofstream(dir / "game.json") << R"({"header": {"version": 15}, "extensions": [
        {"name": "Broken", "files": [
            {"file": "libnativetest.so", "init": "no_such_start", "final": "no_such_stop",
             "functions": [{"name": "count", "id": 0, "external": "nt_count"}]},
            {"file": "libnativetest.so", "init": "count", "functions": []}]}]})";
    const std::string packed = (dir / "broken.win").string();
    const std::string command = std::string(GAMEPACK_PATH) + " build " + dir.string() + " -o " + packed;
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(packed, std::ios::binary);
    ASSERT_TRUE(Load(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())));
    ASSERT_TRUE(PrepareGameResources());
    // Gives access to the same counter as the package's function, since a library is loaded once
    // per path.
    const int32_t counter = Define("nt_count");
    const double before = CallNumber(counter);
    EXPECT_FALSE(Extension_Initialise());
    // The one step is this reading itself; a start function that had run would make it two.
    EXPECT_EQ(CallNumber(counter), before + 1) << "the second file's start function did not run";
    EXPECT_EQ(LastError(), "Could not locate initialization function no_such_start");
    EXPECT_EQ(PendingRoomChange, kRoomChangeQuit) << "the report ended the game";
    // Clears what the first report left behind, so that the end functions can be tried in the same
    // test.
    ErrorState.aborting = false;
    EXPECT_FALSE(Extension_Finalise());
    EXPECT_EQ(LastError(), "Could not locate finalization function no_such_stop");
    // One dialog for the start function and one for the end function.
    EXPECT_EQ(g_errorDialogs.size(), 2u);
    fs::remove_all(dir);
}

// Damaged "EXTN" records stop the load with the chunk named; an empty list loads
// and leaves every id without a function.
TEST_F(NativeCallsTest, DamagedExtensionRecordsFailTheLoad)
{
    // Offsets in the records count from the start of the file, and word n of the chunk lies at
    // body + 4 * n: body + 8 is word 2, body + 28 word 7 and body + 52 word 13. Adding or removing
    // a word in a case moves these targets.
    constexpr uint32_t body = 16; // after the container and the chunk header
    // The first word is the number of packages and the next the offset of the package's record;
    // the first case points that offset, 9999, far past the end of the file.
    const struct {
        std::vector<uint32_t> words;
        const char* fault;
    } cases[] = {
        {{1, 9999}, "extension package 0's record leaves the file"},
        // A package whose file list runs past the end of the file.
        {{1, body + 8, 0, 0, 0, 0x7FFFFFFF}, "extension package 0's record leaves the file"},
        // A file (at word 7) whose function list has an empty slot.
        {{1, body + 8, 0, 0, 0, 1, body + 28, 0, 0, 0, 1, 1, 0}, "extension package 0's record leaves the file"},
        // A function (at word 13) whose 16 argument kinds run past the end of the file.
        {{1, body + 8, 0, 0, 0, 1, body + 28, 0, 0, 0, 1, 1, body + 52, 0, 3, 12, 0, 0, 16, 1},
         "extension package 0's record leaves the file"},
    };
    for (const auto& c : cases) {
        debug.text.clear();
        DataFile file;
        EXPECT_FALSE(Load(file.Chunk("EXTN", c.words).Bytes()));
        // Offset 8 is where the chunk's header begins, directly after the container's own 8 bytes.
        EXPECT_THAT(debug.text, HasSubstr("Corrupt game data: chunk EXTN at offset 8: "));
        EXPECT_THAT(debug.text, HasSubstr(c.fault));
    }
    // The last case with one argument kind is sound.
    DataFile sound;
    ASSERT_TRUE(Load(sound.Chunk("EXTN", std::vector<uint32_t>{1, body + 8, 0, 0, 0, 1, body + 28, 0, 0, 0, 1, 1,
                                                                body + 52, 0, 3, 12, 0, 0, 1, 1})
                         .Bytes()))
        << debug.text;
    ASSERT_NE(Extension_Package(0), nullptr);
    EXPECT_EQ(Extension_Package(0)->files[0]->functions[0]->id, 3);
    EXPECT_EQ(Extension_Package(0)->files[0]->functions[0]->argumentKinds[0], kExtensionKindString);
    DataFile empty;
    // A chunk holding just the count 0 is valid, unlike the damaged ones, and preparing and
    // starting must succeed with nothing to do.
    ASSERT_TRUE(Load(empty.Chunk("EXTN", std::vector<uint32_t>{0}).Bytes()));
    EXPECT_TRUE(Extension_Prepare());
    EXPECT_EQ(Extension_PackageCount(), 0);
    EXPECT_TRUE(Extension_Initialise());
    ScriptValue result;
    SetUndefined(&result);
    EXPECT_FALSE(Extension_Call(0, 0, nullptr, &result));
    // The refused call leaves the result as it was set.
    EXPECT_EQ(result.kind, static_cast<uint32_t>(VALUE_UNDEFINED));
}

// Counted in a global because the compiled code table takes a plain function; the test resets it
// before starting the extensions.
int g_scriptRuns = 0;

// Stands in the code table as the body of the script. It counts its runs and checks that it gets
// an instance even though no room or object exists in this test.
ScriptValue* CountingScript(CInstance* self, CInstance* other, ScriptValue* result, int32_t, ScriptValue**)
{
    EXPECT_EQ(self, other) << "one temporary instance serves as both";
    EXPECT_NE(self, nullptr);
    ++g_scriptRuns;
    return result;
}

// A start function that names both a script and a function of the package runs
// the script; an empty start name runs nothing.
TEST_F(NativeCallsTest, AScriptOfTheStartFunctionsNameRunsFirst)
{
    const fs::path dir = fs::path(testing::TempDir()) / ("native_script_" + std::to_string(getpid()));
    fs::create_directories(dir);
    // The name "ext_start" belongs both to a script and to the package's function for "nt_count",
    // so the two counters show which one ran. The end name is present but empty.
    std::ofstream(dir / "game.json") << R"({"header": {"version": 15},
        "code": [{"name": "kzl_Script_ext_start", "bytecode": [0]}],
        "scripts": [{"name": "ext_start", "code": 0}],
        "extensions": [{"name": "Both", "files": [
            {"file": "libnativetest.so", "init": "ext_start", "final": "",
             "functions": [{"name": "ext_start", "id": 0, "external": "nt_count"}]}]}]})";
    const std::string packed = (dir / "both.win").string();
    ASSERT_EQ(std::system((std::string(GAMEPACK_PATH) + " build " + dir.string() + " -o " + packed).c_str()), 0);
    // The name must equal the code entry's name in the JSON. These tables are static because the
    // descriptor holds pointers to them, and they must outlast its use by the engine.
    static CompiledCodeEntry code[] = {{"kzl_Script_ext_start", {.script = &CountingScript}}};
    static CompiledVariableRef* variables[] = {nullptr};
    static CompiledFunctionRef* functions[] = {nullptr};
    static StackTraceFrame* head = nullptr;
    CompiledCodeDescriptor descriptor{};
    descriptor.codeCount = 1;
    descriptor.variables = variables;
    descriptor.functions = functions;
    descriptor.code = code;
    descriptor.stackTraceHead = &head;
    // Installed before the game data is loaded and prepared, so the function is in place when the
    // script's code is set up.
    CompiledCode_Install(&descriptor);
    std::ifstream in(packed, std::ios::binary);
    ASSERT_TRUE(Load(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())));
    ASSERT_TRUE(PrepareGameResources()) << debug.text;
    const int32_t counter = Define("nt_count");
    const double before = CallNumber(counter);
    g_scriptRuns = 0;
    EXPECT_TRUE(Extension_Initialise());
    EXPECT_EQ(g_scriptRuns, 1);
    // Again the one step is this reading; the package's function would have added another.
    EXPECT_EQ(CallNumber(counter), before + 1) << "the package's function did not run";
    EXPECT_TRUE(Extension_Finalise());
    // Unchanged, so the empty end name ran nothing.
    EXPECT_EQ(g_scriptRuns, 1);
    // Removes the code table and the descriptor so that later tests do not meet the counting
    // script.
    Code_FreeTable();
    CompiledCode_Install(nullptr);
    fs::remove_all(dir);
}

// The bare runner plays the fixture from a folder holding the library: the start
// function runs at game start, the end function when the game ends (SIGTERM).
TEST_F(NativeCallsTest, TheRunnerRunsTheStartAndEndFunctions)
{
    const fs::path dir = fs::path(testing::TempDir()) / ("native_run_" + std::to_string(getpid()));
    fs::create_directories(dir);
    fs::copy_file(std::string(ENGINE_BUILT_FIXTURES) + "/extensions.win", dir / "extensions.win",
                  fs::copy_options::overwrite_existing);
    // Placed beside the game file, because the runner looks for libraries in the game's folder.
    fs::copy_file(NATIVE_TEST_LIBRARY, dir / "libnativetest.so", fs::copy_options::overwrite_existing);
    const std::string out = (dir / "out.txt").string();
    const std::string debugFile = (dir / "debug.txt").string();
    std::vector<std::string> args = {SPRINDLE_PATH, "-game", (dir / "extensions.win").string(), "-debugoutput",
                                     debugFile};
    std::vector<char*> argv;
    // The pointers lead into the strings of args, which must not change until the process has been
    // spawned. The null added after the loop ends the list, as posix_spawn requires.
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard output and standard error go to separate files: the extension's lines are searched
    // in the first, and the second is shown when a check fails.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, (out + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Set in this process and inherited through environ, so the runner needs neither a display nor
    // a sound device.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    const auto read = [](const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    };
    // Looks every 100 ms, at most 600 times, so for about a minute. Waiting for the main loop
    // makes sure the signal does not arrive during start-up. If the line does not appear, the test
    // goes on and the checks below report what the runner printed.
    for (int waited = 0; waited < 600 && read(debugFile).find("Entering main loop.") == std::string::npos; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    const std::string text = read(out);
    // Requires a normal exit with status 0. A process killed by the signal itself would not count
    // as exited, so this shows that the runner handles SIGTERM and shuts down in order.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text << read(out + ".err");
    const size_t started = text.find("native extension started\n");
    ASSERT_NE(started, std::string::npos) << text << read(out + ".err");
    // Searching from one character further on finds a second start line if there is one.
    EXPECT_EQ(text.find("native extension started\n", started + 1), std::string::npos) << "once";
    // Searched from the start line onwards, so the end function must have run after the start
    // function.
    EXPECT_NE(text.find("native extension stopped\n", started), std::string::npos) << text << read(out + ".err");
    fs::remove_all(dir);
}

} // namespace

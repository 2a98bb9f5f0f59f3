// The achievement cache's processing with the service switched on (nothing on this
// build switches it on), the cloud results' event map, the queue of script calls and
// the pause signal of the platform step. Cache files are made with Python's struct.
#include "lib/FileAreaTestSupport.h"
#include "lib/ReadFaults.h"

#include "AchievementCache.h"
#include "CDS_Map.h"
#include "CloudRequests.h"
#include "DataStructures.h"
#include "DsEventMaps.h"
#include "DsSlots.h"
#include "PlatformCallbacks.h"
#include "PlatformModule.h"
#include "PlatformStep.h"

#include <cstring>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Drives the achievement cache, cloud results, queued script calls and the pause signal one step
// at a time and checks what each step leaves behind. A cache test writes records with WriteCache,
// calls AchievementCache_Process by hand, plays the service with AchievementCache_Answer, and
// compares both the list in memory and the bytes on disk. The other tests hand a request record, a
// queue or a pause registration to the platform code and read the resulting map, queue size or
// flag. All of this state is global to the process, so TearDown has to put it back before the next
// test.
class AchievementCacheTest : public libtest::FileAreaTest {
protected:
    void SetUp() override
    {
        FileAreaTest::SetUp();
        RegisterDsBuiltins();
        Platform_RegisterFunctions();
        m_cache = m_save + AchievementCache_FileName();
        m_output = m_root + "/output.log";
        // Sends console 0 to a file of its own, which the cloud result test searches afterwards
        // for its log line and for leaked text.
        Console_SetFile(0, m_output);
    }
    void TearDown() override
    {
        Console_SetFile(0, "");
        AchievementCache_Clear();
        AchievementCache_SetEnabled(false);
        PlatformCallbacks_SetQueue(-1);
        PlatformStep_Reset();
        FreeAllDataStructures();
        FileAreaTest::TearDown();
    }

    // The bytes of records written by Python: "(kind, name, value), ...".
    std::string Records(const std::string& records)
    {
        // A record is a little-endian 32-bit kind, the name with its closing zero and an unsigned
        // 32-bit value, without padding. (1, b'a', 5) becomes 01000000 6100 05000000, ten bytes.
        // The hex form can be compared directly with CacheHex.
        return Python("import struct, sys\n"
                      "out = b''.join(struct.pack('<i', k) + n + b'\\0' + struct.pack('<I', v) for k, n, v in [" +
                      records + "])\nprint(out.hex())\n");
    }
    static std::string Hex(const std::string& bytes)
    {
        static const char digits[] = "0123456789abcdef";
        std::string out;
        // The bytes are taken as unsigned because a negative char would index before the digit
        // table; 0xc0 gives "c0".
        for (unsigned char c : bytes)
            out += {digits[c >> 4], digits[c & 15]};
        return out;
    }
    void WriteCache(const std::string& records)
    {
        const std::string hex = Records(records);
        std::string bytes;
        // Two digits make one byte, and the bound leaves out an odd character at the end.
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        libtest::WriteFile(m_cache, bytes);
        // The list is emptied before loading, so that what the test sees in memory came from the
        // file just written.
        AchievementCache_Clear();
        AchievementCache_Load();
    }
    std::string CacheHex() { return Hex(libtest::ReadFile(m_cache)); }
    std::string FirstName() { return AchievementCache_First() ? AchievementCache_First()->name : "<none>"; }

    std::string m_cache, m_output;
};

TEST_F(AchievementCacheTest, TheServiceIsOffAfterRegistrationAndNothingMoves)
{
    // Nothing in this test touches the switch, so the result rests on its initial state, or on
    // TearDown having turned it off after an earlier test.
    WriteCache("(1, b'a', 5)");
    EXPECT_FALSE(AchievementCache_Enabled());
    for (int i = 0; i < 3; ++i)
        AchievementCache_Process();
    EXPECT_EQ(AchievementCache_State(), AchievementCacheState::Idle);
    EXPECT_EQ(AchievementCache_Count(), 1);
}

TEST_F(AchievementCacheTest, AnUnknownKindIsDroppedAndTheNextPostComesOnThe602ndStepAfter)
{
    WriteCache("(7, b'x', 1), (1, b'a', 5)");
    // Kind 7 is still counted here: loading accepts it, and only processing drops it.
    ASSERT_EQ(AchievementCache_Count(), 2);
    AchievementCache_SetEnabled(true);
    AchievementCache_Process();
    EXPECT_EQ(AchievementCache_Count(), 1);
    EXPECT_EQ(AchievementCache_State(), AchievementCacheState::Waiting);
    EXPECT_EQ(CacheHex(), Records("(1, b'a', 5)")) << "the dropped record leaves the file";
    int steps = 0;
    // Counting starts after the call that dropped the record, and the limit of 1000 ends the loop
    // if no post ever comes.
    while (AchievementCache_State() != AchievementCacheState::Posted && steps < 1000) {
        AchievementCache_Process();
        ++steps;
    }
    EXPECT_EQ(steps, 602);
    EXPECT_EQ(FirstName(), "a");
    AchievementCache_Process();
    EXPECT_EQ(AchievementCache_State(), AchievementCacheState::Posted) << "waits for the service's answer";
}

TEST_F(AchievementCacheTest, ARefusedPostGoesLastAndConfirmedOnesLeaveUntilTheFileIsEmpty)
{
    WriteCache("(1, b'a', 5), (2, b'b', 0x3fc00000)");
    AchievementCache_SetEnabled(true);
    // With a known kind at the front, the first call from Idle posts at once, without the wait
    // that follows a drop or a refusal.
    AchievementCache_Process();
    ASSERT_EQ(AchievementCache_State(), AchievementCacheState::Posted);
    AchievementCache_Answer(false);
    // The answer is taken up by the next Process call, so the state, the order and the file are
    // checked only after it.
    AchievementCache_Process();
    EXPECT_EQ(AchievementCache_State(), AchievementCacheState::Waiting);
    EXPECT_EQ(FirstName(), "b");
    // The refused record moves behind "b" in the file as well as in memory, so a restart would
    // keep the new order.
    EXPECT_EQ(CacheHex(), Records("(2, b'b', 0x3fc00000), (1, b'a', 5)"));
    while (AchievementCache_State() != AchievementCacheState::Posted)
        AchievementCache_Process();

    AchievementCache_Answer(true);
    AchievementCache_Process();
    // A confirmed post leads back to Idle and not to Waiting, which is why the single Process call
    // further down is enough to post "a".
    EXPECT_EQ(AchievementCache_State(), AchievementCacheState::Idle);
    EXPECT_EQ(CacheHex(), Records("(1, b'a', 5)"));
    AchievementCache_Process();
    AchievementCache_Answer(true);
    AchievementCache_Answer(false); // a second answer to the same post changes nothing
    AchievementCache_Process();
    EXPECT_EQ(AchievementCache_Count(), 0);
    // The emptied file stays in place with no bytes in it; it is not deleted.
    EXPECT_TRUE(libtest::Exists(m_cache));
    EXPECT_EQ(libtest::ReadFile(m_cache), "") << "a delivered last post must not come back at the next start";

    Platform_Shutdown();
    EXPECT_EQ(libtest::ReadFile(m_cache), "");
}

TEST_F(AchievementCacheTest, ShutdownWritesTheListAndLeavesAFileAloneWhenTheListIsEmpty)
{
    WriteCache("(1, b'a', 5)");
    // The marker text shows whether shutdown wrote the file: here it must be replaced by the
    // record, and in the second round it must survive.
    libtest::WriteFile(m_cache, "changed since");
    Platform_Shutdown();
    EXPECT_EQ(CacheHex(), Records("(1, b'a', 5)"));
    // Shutdown also empties the list, which sets up the empty case for the second call.
    EXPECT_EQ(AchievementCache_Count(), 0);
    libtest::WriteFile(m_cache, "changed since");
    Platform_Shutdown();
    EXPECT_EQ(libtest::ReadFile(m_cache), "changed since");
}

// A cache file the disk cannot read is not a missing one: records added in the run
// are never written over it, and the debug console says which file and why.
TEST_F(AchievementCacheTest, ACacheFileTheDiskCannotReadIsNeverWrittenOver)
{
#ifndef READ_FAULTS
    GTEST_SKIP() << "the system-call filter is written for x86-64 and AArch64";
#else
    WriteCache("(1, b'a', 5), (2, b'b', 6)");
    const std::string before = CacheHex();
    // Discards earlier console text, so the search at the end can only match what the child wrote.
    TakeLog();
    // The filter goes into a child process because it cannot be taken off again once installed,
    // and the parent still has to read the cache file and the log.
    const pid_t child = fork();
    if (child == 0) {
        // Exit code 2 is kept for a filter that could not be installed, so that the parent can
        // tell this from a cache failure.
        if (!libtest::FailReadsAfter(libtest::NextDescriptor(), 0))
            _exit(2);
        AchievementCache_Clear();
        AchievementCache_Load();
        // After the failed load the list holds only "c". If shutdown wrote it out, this one record
        // would replace the two still in the file.
        AchievementCache_Add(1, "c", 7);
        Platform_Shutdown();
        // Leaves without running exit handlers or the fixture's TearDown, which belong to the
        // parent.
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    ASSERT_NE(WEXITSTATUS(status), 2) << "the system-call filter could not be installed";
    EXPECT_EQ(CacheHex(), before);
    EXPECT_NE(TakeLog().find("Cannot read " + m_cache + ": Input/output error\n"), std::string::npos);
#endif
}

// (key -> text or number) of a map, as texts.
std::map<std::string, std::string> MapTexts(int32_t handle)
{
    std::map<std::string, std::string> out;
    // Held until the function returns, because the map pointer is used for every key after the
    // lookup.
    DsMutexLock lock;
    CDS_Map* map = DsMap_Lookup(handle);
    if (!map)
        return out;
    // Only these five keys are looked up, so an additional key in the map would go unnoticed.
    for (const char* key : {"id", "errorString", "resultString", "status", "description"}) {
        ScriptValue name;
        MakeStringValue(&name, key);
        // Strings get quotes and numbers do not, so the text '0' and the number 0 cannot be
        // confused. A key without a pair is left out of the result.
        if (const DsMapPair* pair = map->Find(&name))
            out[key] = ValueKindOf(&pair->value) == VALUE_STRING ? std::string("'") + ValueStringOrEmpty(&pair->value) + "'"
                                                                : std::to_string(static_cast<int>(pair->value.real));
        FreeValuePayload(&name);
    }
    return out;
}

TEST_F(AchievementCacheTest, ACloudResultBecomesTheCloudEventsMapAndOnlyItsLengthsAreLogged)
{
    struct Case {
        int32_t status;
        std::map<std::string, std::string> expected;
    };
    // The buffer is split at the description length. Status 0 delivers the rest as the result, a
    // negative status delivers it as the error with no description, and a positive status delivers
    // the description alone. Fields that do not apply hold the number 0.
    const Case cases[] = {
        {0, {{"errorString", "0"}, {"resultString", "'secret payload'"}, {"status", "0"}, {"description", "'desc'"}}},
        {-2, {{"errorString", "'secret payload'"}, {"resultString", "0"}, {"status", "-2"}, {"description", "0"}}},
        {3, {{"errorString", "0"}, {"resultString", "0"}, {"status", "3"}, {"description", "'desc'"}}},
    };
    for (const Case& c : cases) {
        auto* record = new CloudRequest(nullptr, 64, nullptr, nullptr, nullptr, false);
        std::memcpy(record->buffer, "descsecret payload", 18);
        // 18 bytes are 4 for "desc" and 14 for "secret payload".
        record->bytesReceived = 18;
        record->descriptionLength = 4;
        record->httpStatus = c.status;
        int32_t map = -1;
        EXPECT_EQ(CloudFuncAsync(record, nullptr, &map), 67);
        std::map<std::string, std::string> expected = c.expected;
        expected["id"] = std::to_string(record->id);
        EXPECT_EQ(MapTexts(map), expected) << c.status;
        DsMap_Destroy(map);
        // The new record stands at the head of the request list and must be unlinked before it is
        // deleted, or the list would keep a dangling pointer.
        AsyncRequestHead = record->next;
        delete record;
    }
    const std::string output = libtest::ReadFile(m_output);
    EXPECT_NE(output.find("CloudFuncAsync. nDownloadBufferSize: 18. nDownloadOffset: 4.\n"), std::string::npos)
        << output;
    EXPECT_EQ(output.find("secret"), std::string::npos) << "the player's data stays out of the log";
}

TEST_F(AchievementCacheTest, AnotherRecordOrABadLengthGivesNoDescriptionAndNoOverread)
{
    // A plain HTTP_REQ_CONTEXT has no description length to read, so the description must come out
    // as an empty string.
    auto* record = new HTTP_REQ_CONTEXT(nullptr, 8, nullptr, nullptr, nullptr, false);
    std::memcpy(record->buffer, "abcdefgh", 8);
    // Claims 4000 bytes for a buffer of 8; the result must stop at the eight that exist.
    record->bytesReceived = 4000;
    record->httpStatus = 0;
    int32_t map = -1;
    EXPECT_EQ(CloudFuncAsync(record, nullptr, &map), 67);
    EXPECT_EQ(MapTexts(map)["resultString"], "'abcdefgh'");
    EXPECT_EQ(MapTexts(map)["description"], "''");
    DsMap_Destroy(map);
    AsyncRequestHead = record->next;
    delete record;
}

TEST_F(AchievementCacheTest, QueuedCallsAreTakenOffTheQueueAndMalformedEntriesDropped)
{
    // Call returns "real " and the number, so the handle starts at position 5.
    const int32_t queue = std::stoi(Call("ds_queue_create").substr(5));
    // A text and a negative index are dropped; scripts 5 and 9 do not exist, and
    // their arguments (two, then one of the three announced) still leave the queue.
    Call("ds_queue_enqueue", {queue, "junk", -0.5, 5, 2, "a", "b", 9, 3, "c"});
    EXPECT_EQ(Call("ds_queue_size", {queue}), "real 9");
    Platform_RunCallbacks();
    EXPECT_EQ(Call("ds_queue_size", {queue}), "real 9") << "no queue is set on this build";
    PlatformCallbacks_SetQueue(queue);
    Platform_RunCallbacks();
    // All nine values are gone: two dropped entries, four for script 5 with its two arguments, and
    // three for script 9, whose list ends early.
    EXPECT_EQ(Call("ds_queue_size", {queue}), "real 0");
    EXPECT_EQ(libtest::Raised(), "");
}

TEST_F(AchievementCacheTest, OneDeactivationPausesExactlyOneStep)
{
    struct Case {
        int registrations;
        std::vector<int> pausedPerStep;
    };
    // All registrations come before the first step, so two of them still give one paused step and
    // one pair of log lines.
    for (const Case& c : {Case{0, {0, 0}}, Case{1, {1, 0, 0}}, Case{2, {1, 0, 0}}}) {
        TakeLog();
        for (int i = 0; i < c.registrations; ++i)
            RegisterPauseEvent();
        std::vector<int> paused;
        for (size_t i = 0; i < c.pausedPerStep.size(); ++i) {
            Platform_Step();
            paused.push_back(Platform_IsPaused() ? 1 : 0);
        }
        EXPECT_EQ(paused, c.pausedPerStep) << c.registrations;
        const std::string lines = c.registrations ? "Pause event has been registered for this frame\n"
                                                    "Pause event has been unregistered\n"
                                                  : "";
        EXPECT_EQ(TakeLog(), lines) << c.registrations;
    }
    // A deactivation while paused keeps the pause one more step.
    RegisterPauseEvent();
    Platform_Step();
    RegisterPauseEvent();
    Platform_Step();
    // The second registration arrived during the pause, so this step is paused too, and the next
    // one without a registration ends it.
    EXPECT_TRUE(Platform_IsPaused());
    Platform_Step();
    EXPECT_FALSE(Platform_IsPaused());
}

} // namespace

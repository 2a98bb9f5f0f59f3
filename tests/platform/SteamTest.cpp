// Steam against a stand-in library built from the runner's own Steam contract:
// the start with each app id, a missing library, missing exports, a refused start
// and missing interfaces; the per-frame pump and the shutdown; callbacks and call
// results turned into the statistics state and the leaderboard events. The
// stand-in lives in a folder of its own and is copied beside a scratch "program"
// folder when a test wants it found.
#include "SteamTestSupport.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace steamtest;

// Each row runs a start that ends without Steam. The rows differ in whether the id file is
// written, what is logged, and whether loading is tried at all.
TEST_F(SteamTest, TheAppIdDecidesTheFileTheLineAndWhetherTheLibraryIsOpened)
{
    struct Case {
        int32_t id;
        bool fileWritten;
        const char* line;
    };
    // The last row shows a negative id: it is logged by its size, 7, and no id file is written for
    // it.
    const Case cases[] = {
        {0, false, nullptr},
        {12345, true, nullptr},
        {-7, false, "Steam being initialised with appId 7\n"},
    };
    for (const Case& c : cases) {
        const std::string file = ProgramFolder + "steam_appid.txt";
        // The old text is longer than the id, so a write that did not cut the file short would
        // leave a tail after "12345".
        libtest::WriteFile(file, "stale contents, longer than an id");
        // Rows that expect no file start without one, so if it exists afterwards, Steam_Init made
        // it.
        if (!c.fileWritten)
            std::remove(file.c_str());
        // Puts the module back to its unstarted state. Even a failed start counts as done, so
        // without this the later rows would only log "Steam already initialised".
        Steam_Install();
        if (c.id == 0)
            PlaceLibrary(); // present, and still not opened
        // The variable is unsigned, so -7 is stored as 4294967289 and the start has to recover the
        // sign from it.
        SteamAppId = static_cast<uint32_t>(c.id);
        const int loads = Loads();
        Steam_Init();
        const std::string log = TakeLog();
        EXPECT_FALSE(Steam_IsInitialised()) << c.id << " (no library beside the program)";
        EXPECT_EQ(Loads(), loads) << c.id;
        if (c.fileWritten)
            EXPECT_EQ(libtest::ReadFile(file), "12345") << "exactly the five digits, rewritten at every start";
        else
            EXPECT_FALSE(libtest::Exists(file)) << c.id;
        if (c.id == 0) {
            EXPECT_EQ(log, "") << "app id 0: nothing is tried";
            // The next rows need the library to be absent, so that their loading fails.
            std::remove((ProgramFolder + "libsteam_api.so").c_str());
            continue;
        }
        const std::string steamfile = "steamfile:" + ProgramFolder + "steam_appid.txt\n";
        // Position 0 means that the path of the id file is the first thing logged.
        EXPECT_EQ(log.find(steamfile), 0u) << log;
        if (c.line) {
            EXPECT_NE(log.find(c.line), std::string::npos) << log;
        }
        const std::vector<std::string> inOrder = {
            "Steam_Init\n", "ERROR: Failed to load libsteam_api.so error ",
            "Failed LoadSteamLib() call: Error loading libsteam_api.so\n",
            "SteamInit failed: Error loading libsteam_api.so\n"};
        // Each search begins where the last match ended, which enforces the order of the lines.
        // The load error itself varies by system, so that entry stops before its text.
        size_t at = 0;
        for (const std::string& line : inOrder) {
            const size_t found = log.find(line, at);
            ASSERT_NE(found, std::string::npos) << line << " in\n" << log;
            at = found + line.size();
        }
        // The last line ends exactly where the log ends, so nothing may be logged after it.
        EXPECT_EQ(at, log.size()) << log;
        Steam_Init();
        EXPECT_EQ(TakeLog(), "Steam already initialised\n") << "a failed start is not tried again";
    }
}

// The lookup goes on after the first missing export, so that one run names all of them, and the
// start fails only after that.
TEST_F(SteamTest, ALibraryLackingTwoExportsNamesBothAndIsClosedAgain)
{
    PlaceLibrary(STANDIN_PARTIAL_DIR);
    SteamAppId = 480;
    Steam_Init();
    const std::string log = TakeLog();
    EXPECT_NE(log.find("ERROR: Failed to find function SteamAPI_Init error "), std::string::npos) << log;
    EXPECT_NE(log.find("ERROR: Failed to find function SteamAPI_GetHSteamPipe error "), std::string::npos) << log;
    const size_t failed = log.find("Failed LoadSteamLib() call: Failed to find steam api functions\n"
                                   "SteamInit failed: Failed to find steam api functions\n");
    EXPECT_NE(failed, std::string::npos) << log;
    // The summary must come after the second name, not between the two.
    EXPECT_GT(failed, log.find("SteamAPI_GetHSteamPipe")) << log;
    size_t count = 0;
    // Two matches mean that the other exports were found. The summary lines do not add to the
    // count, as they read "Failed to find steam", not "Failed to find function".
    for (size_t at = log.find("Failed to find function"); at != std::string::npos;
         at = log.find("Failed to find function", at + 1))
        ++count;
    EXPECT_EQ(count, 2u);
    EXPECT_FALSE(Steam_IsInitialised());
    EXPECT_EQ(SteamEntry.library, nullptr);
    EXPECT_EQ(Control(), nullptr) << "the library was closed";
}

TEST_F(SteamTest, ARefusedStartClosesTheLibraryAndTheGameGoesOn)
{
    // The control block can be reached only while the library is loaded, so a refusal during the
    // start has to be set beforehand, through the environment.
    setenv("STANDIN_INIT_FAILS", "1", 1);
    PlaceLibrary();
    SteamAppId = 480;
    Steam_Init();
    EXPECT_EQ(TakeLog(), "steamfile:" + ProgramFolder + "steam_appid.txt\nSteam_Init\nSteam_Init\n"
                         "SteamInit failed: SteamAPI_InitSafe() returned false\n");
    EXPECT_FALSE(Steam_IsInitialised());
    EXPECT_EQ(SteamEntry.library, nullptr);
    // After a refused start both calls must do nothing with Steam, since the library is closed.
    // The shutdown only says so.
    Steam_Process();
    Steam_Shutdown();
    EXPECT_EQ(Output(), "Not shutting down steam as it is not initialised\n");
    // FakeNow is the test clock, which the pause in a real shutdown moves forward.
    EXPECT_EQ(FakeNow, 0) << "no pause without Steam";
}

TEST_F(SteamTest, AStartLooksUpTheTwentyInterfacesPumpsEveryFrameAndShutsDownInOrder)
{
    // The load counter runs over the whole test program, so the test compares against its value
    // before the start.
    const int loads = Loads();
    StandInControl* c = Start(false);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(Loads(), loads + 1) << "opened once, from beside the program";
    // A version string selects the layout of the interface that Steam returns. If a string changes
    // without the matching declarations, calls go to the wrong functions. The order of the lookups
    // is checked as well.
    const char* versions[] = {"SteamUser018",
                              "SteamFriends015",
                              "SteamUtils007",
                              "SteamMatchMaking009",
                              "SteamMatchMakingServers002",
                              "STEAMUSERSTATS_INTERFACE_VERSION011",
                              "STEAMAPPS_INTERFACE_VERSION007",
                              "SteamNetworking005",
                              "STEAMREMOTESTORAGE_INTERFACE_VERSION013",
                              "STEAMSCREENSHOTS_INTERFACE_VERSION002",
                              "STEAMHTTP_INTERFACE_VERSION002",
                              "STEAMUNIFIEDMESSAGES_INTERFACE_VERSION001",
                              "SteamController003",
                              "STEAMUGC_INTERFACE_VERSION007",
                              "STEAMAPPLIST_INTERFACE_VERSION001",
                              "STEAMMUSIC_INTERFACE_VERSION001",
                              "STEAMMUSICREMOTE_INTERFACE_VERSION001",
                              "STEAMHTMLSURFACE_INTERFACE_VERSION_003",
                              "STEAMINVENTORY_INTERFACE_V001",
                              "STEAMVIDEO_INTERFACE_V001"};
    EXPECT_EQ(c->lookups, 20);
    for (int i = 0; i < 20; ++i)
        EXPECT_STREQ(c->versions[i], versions[i]) << i;
    EXPECT_EQ(c->initSafeCalls, 1);
    EXPECT_EQ(c->requestStatsCalls, 1) << "the statistics are asked for at start";
    EXPECT_EQ(c->registeredCallbacks, 8) << "three for the statistics, the screenshot request, the overlay "
                                            "and three for the workshop";

    ASSERT_NE(c->warningHook, nullptr);
    // The text holds %s and %d but no arguments come with it. Used as a format, it would read
    // values that were never passed.
    c->warningHook(2, "a %s warning %d\n");
    EXPECT_EQ(TakeLog(), "a %s warning %d\n") << "written as it is, not as a format";

    ASSERT_EQ(StepStages.steamService, &Steam_Process) << "the step's network stage runs the pump";
    // Taken here because the start may already have run the pump.
    const int before = c->runCallbacksCalls;
    Steam_Process();
    Steam_Process();
    EXPECT_EQ(c->runCallbacksCalls, before + 2);

    Steam_Init();
    EXPECT_EQ(TakeLog(), "Steam already initialised\n");

    Steam_Shutdown();
    // The shutdown logs a numbered line for each stage, so this one comparison shows that all nine
    // ran, once each and in order.
    EXPECT_EQ(Output(), "Steam_Shutdown1\nSteam_Shutdown2\nSteam_Shutdown3\nSteam_Shutdown4\nSteam_Shutdown5\n"
                        "Steam_Shutdown6\nSteam_Shutdown7\nSteam_Shutdown8\nSteam_Shutdown9\n");
    // The control block can still be read although the game closed its library, because the
    // fixture keeps its own handle, m_held.
    EXPECT_EQ(c->shutdownCalls, 1);
    EXPECT_EQ(c->registeredCallbacks, 0) << "every module's callbacks are unregistered";
    EXPECT_FALSE(Steam_IsInitialised());
    EXPECT_EQ(SteamEntry.library, nullptr);
    // The clock counts microseconds, so one second is 1000000.
    EXPECT_GE(FakeNow, 1000000) << "the shutdown pauses a second for the library's threads";
    // The step may still call the pump after a shutdown, and it must not call into a closed
    // library.
    Steam_Process();
    EXPECT_EQ(c->runCallbacksCalls, before + 2) << "no pump after the shutdown";
}

// Steam starts, but its interfaces are null. Each operation must check for that and return its
// failure value without calling Steam.
TEST_F(SteamTest, MissingInterfacesStartAndEveryOperationAnswersItsFailureValue)
{
    for (const char* knob : {"STANDIN_NULL_FROM", "STANDIN_NULL_CLIENT"}) {
        // Each round needs a fresh module, and the knob has to be in the environment before the
        // library is loaded.
        Steam_Install();
        setenv(knob, "1", 1);
        StandInControl* c = Start(false);
        ASSERT_NE(c, nullptr);
        ASSERT_TRUE(Steam_IsInitialised()) << knob;
        // The game id and the result are both right, so in a normal start this would make the
        // statistics ready. Here the running app's id cannot be asked for, so the callback cannot
        // be matched and is ignored.
        UserStatsReceived_t received{480, kSteamResultOK, 0};
        Broadcast(received);
        Steam_Process();
        EXPECT_EQ(SteamStats_Ready(), 0) << knob << ": no utils interface to tell this game's structures";
        EXPECT_EQ(SteamStats_SetAchievement("a"), 0);
        EXPECT_EQ(SteamStats_GetStatInt("s"), 0);
        EXPECT_EQ(SteamStats_ResetAll(true), 0);
        EXPECT_EQ(SteamLB_Create("board", 1, 1), 0);
        // Downloads and uploads return a request number, so their failure value is -1. The calls
        // before them answer with a value or a yes or no, and fail with 0.
        EXPECT_EQ(SteamLB_DownloadScores("board", 0, 1, 10), -1);
        EXPECT_EQ(SteamLB_UploadScore("board", 5, -1, false), -1);
        // Counters cannot go below zero, so a sum of 0 means that none of the three has moved.
        EXPECT_EQ(c->setCalls + c->findCalls + c->findOrCreateCalls, 0);
        Steam_Shutdown();
        EXPECT_FALSE(Steam_IsInitialised());
        unsetenv(knob);
        // Gives up the fixture's handle so that the library really unloads. The next round then
        // loads a new copy, with fresh counters and the next knob.
        dlclose(m_held);
        m_held = nullptr;
        TakeLog();
    }
}

TEST_F(SteamTest, TheStatisticsCallbacksLogAndOnlyThisGamesArrivalMakesThemReady)
{
    // Passing false leaves the statistics unreceived, so the test can send their arrival itself.
    StandInControl* c = Start(false);
    ASSERT_NE(c, nullptr);
    Broadcast(UserStatsReceived_t{481, kSteamResultOK, 0});
    // The game id has 64 bits. This one is 4294967776, whose low 32 bits are 480, so a comparison
    // cut to 32 bits would take it for this game.
    Broadcast(UserStatsReceived_t{480 | (uint64_t{1} << 32), kSteamResultOK, 0});
    // This game's id with a failed result: the only one of the three that logs, and it does not
    // make the statistics ready.
    Broadcast(UserStatsReceived_t{480, 2, 0});
    Steam_Process();
    EXPECT_EQ(TakeLog(), "RequestStats - failed: 2\n") << "another game's structures are ignored";
    EXPECT_EQ(SteamStats_Ready(), 0);
    EXPECT_EQ(SteamStats_SetAchievement("first"), 0) << "before the statistics arrive";
    // The change is turned away before it reaches Steam, not passed on and refused there.
    EXPECT_EQ(c->setCalls, 0) << "nothing reaches Steam";

    Broadcast(UserStatsReceived_t{480, kSteamResultOK, 0});
    Broadcast(UserStatsStored_t{480, kSteamResultOK});
    // A store that failed validation gets a line of its own; other failures, such as the 5 below,
    // share the general one.
    Broadcast(UserStatsStored_t{480, kSteamResultInvalidParam});
    Broadcast(UserStatsStored_t{480, 5});
    Broadcast(UserAchievementStored_t{480, 0, "a", 0, 0});
    Steam_Process();
    EXPECT_EQ(TakeLog(), "Received stats and achievements from Steam\nStoreStats - success\n"
                         "StoreStats - some failed to validate\nError storing stats\nachievement store SUCCESS\n");
    EXPECT_EQ(SteamStats_Ready(), 1);
}

// A change only marks the statistics as needing a store, and the next frame sends it. The mark is
// cleared when Steam accepts the store, not when it is tried.
TEST_F(SteamTest, ChangesAreStoredOnceAFrameARefusedStoreIsRetriedAndARefusedResetIsNot)
{
    StandInControl* c = Start();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(SteamStats_SetStatInt("jumps", 7), 1);
    EXPECT_EQ(SteamStats_SetStatFloat("speed", 1.5), 1);
    EXPECT_EQ(SteamStats_GetStatInt("jumps"), 7);
    // 1.5 has an exact value in both float and double, so exact comparison is right here. A value
    // such as 0.1 would change on its way through a float.
    EXPECT_EQ(SteamStats_GetStatFloat("speed"), 1.5);
    EXPECT_EQ(SteamStats_GetStatInt("never set"), 0);
    EXPECT_EQ(c->storeCalls, 0) << "stores wait for the frame";
    Steam_Process();
    EXPECT_EQ(c->storeCalls, 1) << "two changes, one store";
    EXPECT_EQ(TakeLog(), "StoreStats called\n");
    // The accepted store cleared the mark, so a frame without changes sends nothing.
    Steam_Process();
    EXPECT_EQ(c->storeCalls, 1);

    c->storeAccepted = false;
    EXPECT_EQ(SteamStats_SetAchievement("won"), 1);
    EXPECT_EQ(SteamStats_GetAchievement("won"), 1);
    // Steam refuses both stores, so each frame tries again: 1 + 2 = 3. The first accepted one
    // makes 4, and the frame after that adds none.
    Steam_Process();
    Steam_Process();
    EXPECT_EQ(c->storeCalls, 3) << "a refused store is tried again the next frame";
    c->storeAccepted = true;
    Steam_Process();
    Steam_Process();
    EXPECT_EQ(c->storeCalls, 4);

    c->setsAccepted = false;
    EXPECT_EQ(SteamStats_ClearAchievement("won"), 0);
    c->resetAccepted = false;
    // The answer 1 means that the reset was passed to Steam, not that Steam agreed. Only an
    // accepted reset marks the statistics for a store.
    EXPECT_EQ(SteamStats_ResetAll(true), 1);
    Steam_Process();
    EXPECT_EQ(c->storeCalls, 4) << "neither a refused change nor a refused reset is stored";
    c->resetAccepted = true;
    EXPECT_EQ(SteamStats_ResetAll(false), 1);
    Steam_Process();
    EXPECT_EQ(c->storeCalls, 5);
}

// A board must be found before it can be asked for scores. Requests made in the meantime wait on
// the board's record and are sent when the find is answered.
TEST_F(SteamTest, TheFirstDownloadFindsTheBoardThenSendsAndASecondSharesTheFind)
{
    StandInControl* c = Start();
    ASSERT_NE(c, nullptr);
    const int32_t first = SteamLB_DownloadScores("hiscores", 0, 1, 10);
    // The find is still unanswered, so this request joins the one already waiting and does not
    // start its own.
    const int32_t second = SteamLB_DownloadScores("hiscores", 2, 0, 0);
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(c->findCalls, 1) << "two downloads, one find";
    EXPECT_EQ(c->downloadCalls, 0);
    FindAnswered("hiscores");
    const std::string log = TakeLog();
    const size_t found = log.find("found leaderboard: hiscores\n");
    const size_t sendFirst = log.find("Sending queued LB get: hiscores, " + std::to_string(first) + ", 0, 1, 10 \n");
    const size_t sendSecond = log.find("Sending queued LB get: hiscores, " + std::to_string(second) + ", 2, 0, 0 \n");
    EXPECT_NE(found, std::string::npos) << log;
    EXPECT_NE(sendFirst, std::string::npos) << log;
    EXPECT_NE(sendSecond, std::string::npos) << log;
    // Both sends must follow the find. Which of the two goes first is left open.
    EXPECT_LT(found, std::min(sendFirst, sendSecond)) << log;
    EXPECT_EQ(c->downloadCalls, 2);
    EXPECT_EQ(SteamLB_DownloadScores("hiscores", 1, -2, 2), second + 1);
    // The board's handle is kept after the first find, so this request goes out within the call,
    // with no pump and no second find.
    EXPECT_EQ(c->downloadCalls, 3) << "a found board is asked at once";
    EXPECT_EQ(c->findCalls, 1);
    EXPECT_TRUE(TakeEvents().empty()) << "nothing is delivered before Steam answers";
}

TEST_F(SteamTest, ADownloadKeepsAHundredEntriesOfAtMostSixtyFourDetailsAsJsonPythonReads)
{
    StandInControl* c = Start();
    ASSERT_NE(c, nullptr);
    // The quote, the backslash, the newline and the control character all need escaping in JSON.
    // The space after \x01 ends the escape; without it the "e" of "end" would be read as another
    // hex digit.
    const char persona[] = "q\"uote b\\ack\nline \x01 end";
    std::strcpy(c->personaName, persona);
    c->entryCount = 150;
    // Entry i has rank i + 1 and score 1000 - i. The last entry kept, number 99, must therefore
    // have score 901.
    for (int i = 0; i < 150; ++i)
        c->entries[i] = StandInEntry{static_cast<CSteamID>(i), i + 1, 1000 - i, 0};
    // One entry is over the limit of 64 details and one is below it. The others have none and must
    // appear without a "data" field.
    c->entries[3].detailCount = 70;
    c->entries[4].detailCount = 2;
    const int32_t id = SteamLB_DownloadScores("board", 0, 1, 150);
    FindAnswered("board");
    Answer(c->lastCall, LeaderboardScoresDownloaded_t{1000, 77, 150});
    Steam_Process();
    EXPECT_NE(TakeLog().find("got scores for lb:board 100 entries\n"), std::string::npos);

    const std::vector<Event> events = TakeEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].subtype, 69);
    std::map<std::string, std::string> map = events[0].map;
    const std::string entries = map["entries"];
    // The entries are JSON text, so they are removed from the map and checked with a real parser.
    map.erase("entries");
    EXPECT_EQ(map, (std::map<std::string, std::string>{{"event_type", "'leaderboard_download'"},
                                                        {"id", std::to_string(id)},
                                                        {"status", "0"},
                                                        {"lb_name", "'board'"},
                                                        {"num_entries", "100"}}));
    ASSERT_GT(entries.size(), 2u);
    // Drops the quote marks that the test's event map puts around text values, leaving the bare
    // JSON.
    libtest::WriteFile(m_root + "/entries.json", entries.substr(1, entries.size() - 2));
    // The details are base64 over little-endian 32-bit integers. Unpacking 64 of them needs
    // exactly 256 bytes, so it also proves that 70 details were cut to 64. Entry 3 then holds 3000
    // to 3063, and entry 4 holds 4000 and 4001.
    const std::string parsed = Python("import json, base64, struct\n"
                                      "e = json.load(open('" + m_root + "/entries.json'))['entries']\n"
                                      "print(len(e))\n"
                                      "print(e[0]['name'] == " + "'q\"uote b\\\\ack\\nline \\x01 end'" + ")\n"
                                      "print(e[0]['score'], e[0]['rank'], 'data' in e[0])\n"
                                      "d = struct.unpack('<64i', base64.b64decode(e[3]['data']))\n"
                                      "print(d[0], d[63])\n"
                                      "print(struct.unpack('<2i', base64.b64decode(e[4]['data'])))\n"
                                      "print(e[99]['score'])\n");
    EXPECT_EQ(parsed, "100\nTrue\n1000 1 False\n3000 3063\n(4000, 4001)\n901");
}

TEST_F(SteamTest, UploadDetailsComeFromTheBufferUpToItsPositionAndPostIdsCountOnTheirOwn)
{
    StandInControl* c = Start();
    ASSERT_NE(c, nullptr);
    const int32_t buffer = Buffer_Create(16, 1, 1);
    ASSERT_GE(buffer, 0);
    const uint8_t bytes[] = {1, 0, 0, 0, 2, 0, 0, 0, 0x34, 0x12, 0xEE, 0xEE};
    Buffer_GetByIndex(buffer)->WriteBytes(bytes, 1, sizeof bytes);
    // Twelve bytes are written but the position is set back to 10, so the two 0xEE bytes must not
    // be sent. Ten bytes fill two whole integers and half of a third, which is padded with zeros:
    // three details in all.
    Buffer_GetByIndex(buffer)->position = 10;

    EXPECT_EQ(SteamLB_UploadScore("board", 50, buffer, false), 1);
    // Taking an id between the two requests shows that the upload did not use one from the shared
    // sequence.
    const int32_t requestId = AsyncRequests_TakeId();
    const int32_t download = SteamLB_DownloadScores("board", 0, 1, 5);
    EXPECT_EQ(download, requestId + 1) << "downloads take the shared request ids";
    // A missing buffer does not cancel the upload: the score is still queued, without details.
    EXPECT_EQ(SteamLB_UploadScore("board", 60, 99, true), 2) << "post ids count on their own";
    EXPECT_NE(TakeLog().find("buffer index 99 does not exist - no data will be uploaded\n"), std::string::npos);
    FindAnswered("board");
    EXPECT_EQ(c->uploadCalls, 2);
    EXPECT_EQ(c->lastUploadScore, 50) << "the queue is sent newest first";
    EXPECT_EQ(c->lastDetailCount, 3);
    EXPECT_EQ(c->lastDetails[0], 1);
    EXPECT_EQ(c->lastDetails[1], 2);
    EXPECT_EQ(c->lastDetails[2], 0x1234) << "bytes 8 and 9, then two zero bytes";
    EXPECT_EQ(c->lastUploadMethod, kLeaderboardKeepBest);
    // Kept now because the next upload replaces lastCall. The answer below belongs to post 1, not
    // to post 3.
    const SteamAPICall_t firstUpload = c->lastCall;

    EXPECT_EQ(SteamLB_UploadScore("board", 70, -1, true), 3);
    EXPECT_EQ(c->lastUploadMethod, kLeaderboardForceUpdate);
    EXPECT_EQ(c->lastDetailCount, 0);
    Answer(firstUpload, LeaderboardScoreUploaded_t{1, 1000, 50, 1, 0, 0});
    Steam_Process();
    EXPECT_NE(TakeLog().find("uploaded score 50 to lb board - score was updated\n"), std::string::npos);
    const std::vector<Event> events = TakeEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].map, (std::map<std::string, std::string>{{"event_type", "'leaderboard_upload'"},
                                                                  {"lb_name", "'board'"},
                                                                  {"success", "1"},
                                                                  {"updated", "1"},
                                                                  {"post_id", "1"},
                                                                  {"score", "50"}}));
    Buffer_Destroy(buffer);
}

TEST_F(SteamTest, AQueuedForcedUploadStaysForcedAndAMissingBoardAnswersEveryQueuedRequest)
{
    StandInControl* c = Start();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(SteamLB_UploadScore("forced", 9, -1, true), 1);
    // The upload is sent only when the find is answered, so its force flag has to be stored with
    // the queued request.
    FindAnswered("forced");
    EXPECT_EQ(c->lastUploadMethod, kLeaderboardForceUpdate);

    const int32_t upload = SteamLB_UploadScore("missing", 5, -1, false);
    const int32_t download = SteamLB_DownloadScores("missing", 0, 1, 10);
    // A find that worked as a call but found no board. It is not retried, and each request waiting
    // on it gets its failure event.
    Answer(c->lastCall, LeaderboardFindResult_t{0, 0});
    Steam_Process();
    EXPECT_NE(TakeLog().find("Failed to find leaderboard \"missing\"\n"), std::string::npos);
    const std::vector<Event> events = TakeEvents();
    ASSERT_EQ(events.size(), 2u);
    std::map<std::string, std::string> uploadMap, downloadMap;
    // The two events are told apart by type, so the test does not depend on their order.
    for (const Event& e : events)
        (e.map.at("event_type") == "'leaderboard_upload'" ? uploadMap : downloadMap) = e.map;
    // A failed upload still returns its post id and score, so the game can match the event to its
    // request.
    EXPECT_EQ(uploadMap, (std::map<std::string, std::string>{{"event_type", "'leaderboard_upload'"},
                                                              {"lb_name", "'missing'"},
                                                              {"success", "0"},
                                                              {"updated", "0"},
                                                              {"post_id", std::to_string(upload)},
                                                              {"score", "5"}}));
    // On this failure the download's name and entries are the number 0, not text, so code that
    // reads the event has to look at the status first.
    EXPECT_EQ(downloadMap, (std::map<std::string, std::string>{{"event_type", "'leaderboard_download'"},
                                                                {"id", std::to_string(download)},
                                                                {"status", "-1"},
                                                                {"lb_name", "0"},
                                                                {"num_entries", "0"},
                                                                {"entries", "0"}}));
    // One find for "forced" and one shared by both requests for "missing".
    EXPECT_EQ(c->findCalls, 2);
    SteamLB_DownloadScores("missing", 0, 1, 10);
    EXPECT_EQ(c->findCalls, 3) << "the record went: the next request asks again";
}

TEST_F(SteamTest, StaleAnswersAreIgnoredAndFailedFindsRetryOncePerFrameUpToTheCap)
{
    StandInControl* c = Start();
    ASSERT_NE(c, nullptr);
    SteamLB_DownloadScores("board", 0, 1, 10);
    const SteamAPICall_t find = c->lastCall;
    // Delivered to the handler of this find but marked with another call's handle. The handler
    // must compare the two and ignore the answer.
    Answer(find, LeaderboardFindResult_t{Board("board"), 1}, false, find + 5);
    Steam_Process();
    EXPECT_EQ(TakeLog(), "") << "an answer to another call";
    EXPECT_EQ(c->downloadCalls, 0);
    // The handler stays alive, since its own answer may still come.
    EXPECT_EQ(SteamRequestHandler::LiveCount(), 1);

    SteamLB_DownloadScores("io", 0, 1, 10);
    // The true marks an I/O failure, which says nothing about whether the board exists. That is
    // why this find is retried, while a board not found is given up.
    Answer(c->lastCall, LeaderboardFindResult_t{0, 0}, true);
    const int finds = c->findCalls;
    Steam_Process();
    EXPECT_EQ(TakeLog(), "IO Error finding leaderboard \"io\" - retrying\n");
    EXPECT_EQ(c->findCalls, finds + 1) << "asked again after the frame's answers";
    Steam_Process();
    EXPECT_EQ(c->findCalls, finds + 1) << "once";
    FindAnswered("io");
    // Only "io" was found. The download for "board" is still waiting and stays silent to the end
    // of the test.
    EXPECT_EQ(c->downloadCalls, 1);

    // A find that gets handle 0 counts as a failed one and goes through the same retries.
    c->zeroHandles = true;
    const int32_t lost = SteamLB_DownloadScores("never", 0, 1, 10);
    // Read after the first attempt, so the count below covers the retries alone.
    const int before = c->findCalls;
    // The three extra frames show that the retries stop at the cap.
    for (int frame = 0; frame < kLeaderboardFindRetries + 3; ++frame)
        Steam_Process();
    EXPECT_EQ(c->findCalls, before + kLeaderboardFindRetries) << "a capped number of retries";
    EXPECT_NE(TakeLog().find("Failed to find leaderboard \"never\"\n"), std::string::npos);
    const std::vector<Event> events = TakeEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].id, lost);
    EXPECT_EQ(events[0].map.at("status"), "-1");
}

// Once the board is known, a request whose call fails is answered within the same call and not
// retried, unlike a find.
TEST_F(SteamTest, ACallThatFailsAtOnceAnswersWithOneFailureEventAndLeavesNoHandler)
{
    StandInControl* c = Start();
    ASSERT_NE(c, nullptr);
    SteamLB_Create("board", 1, 0);
    EXPECT_EQ(c->findOrCreateCalls, 1);
    // The board has to be found before handles turn to 0, or the requests below would wait on a
    // find and not fail at once.
    FindAnswered("board");
    EXPECT_EQ(SteamRequestHandler::LiveCount(), 0);
    c->zeroHandles = true;
    const int32_t download = SteamLB_DownloadScores("board", 0, 1, 10);
    const int32_t upload = SteamLB_UploadScore("board", 3, -1, false);
    EXPECT_EQ(SteamRequestHandler::LiveCount(), 0) << "no handler waits for an answer that cannot come";
    // No pump has run since the two requests, so their events were sent from inside the calls.
    std::vector<Event> events = TakeEvents();
    ASSERT_EQ(events.size(), 2u);
    std::map<std::string, std::string> uploadMap, downloadMap;
    for (const Event& e : events)
        (e.map.at("event_type") == "'leaderboard_upload'" ? uploadMap : downloadMap) = e.map;
    EXPECT_EQ(downloadMap["id"], std::to_string(download));
    EXPECT_EQ(downloadMap["status"], "-1");
    EXPECT_EQ(uploadMap["post_id"], std::to_string(upload));
    EXPECT_EQ(uploadMap["success"], "0");
    // The board is known here, so the failed upload carries its name as text.
    EXPECT_EQ(uploadMap["lb_name"], "'board'");
}

TEST_F(SteamTest, LongNamesAreBoundedAndMatchOnTheirFirst128Characters)
{
    StandInControl* c = Start();
    ASSERT_NE(c, nullptr);
    // Both names share these 128 characters and differ only after them, so they must end up on one
    // record.
    const std::string base(128, 'n');
    SteamLB_DownloadScores((base + "first").c_str(), 0, 1, 10);
    SteamLB_DownloadScores((base + "second").c_str(), 0, 1, 10);
    EXPECT_EQ(c->findCalls, 1) << "the same board by its first 128 characters";
    FindAnswered(base.c_str());
    EXPECT_EQ(c->downloadCalls, 2);
    // The line break comes directly after the 128 characters, which shows that the rest of the
    // name was cut off and not just ignored in the comparison.
    EXPECT_NE(TakeLog().find("found leaderboard: " + base + "\n"), std::string::npos);
}

TEST_F(SteamTest, RequestsStillWaitingAtShutdownAreUnregisteredAndFreed)
{
    StandInControl* c = Start();
    ASSERT_NE(c, nullptr);
    // Two different boards, so two separate finds are waiting when the shutdown comes.
    SteamLB_UploadScore("board", 1, -1, false);
    SteamLB_DownloadScores("other", 0, 1, 10);
    EXPECT_EQ(c->armedCallResults, 2);
    Steam_Shutdown();
    // The library holds a pointer to each armed handler, so every one must be unregistered before
    // it is freed.
    EXPECT_EQ(c->armedCallResults, 0);
    EXPECT_EQ(SteamRequestHandler::LiveCount(), 0);
}

} // namespace

// Steam cloud files and the workshop publish against the stand-in library: the
// order of a write's calls, a refused write, reads, local files from either file
// area, shares, and a publish after one or two shares.
#include "SteamTestSupport.h"

#include "SteamRemoteStorage.h"

namespace {

using namespace steamtest;

TEST_F(SteamTest, AWriteForgetsWritesThenSyncsAndARefusedWriteNamesTheFile)
{
    StandInControl* c = Start();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(SteamCloud_Write("save.txt", "abc", 3), 1);
    EXPECT_STREQ(c->storageLog, "forget:save.txt write:save.txt:3 sync:save.txt:1 ")
        << "forget, write, then sync to every platform";
    std::string text;
    EXPECT_TRUE(SteamCloud_Read("save.txt", &text));
    EXPECT_EQ(text, "abc");
    EXPECT_EQ(SteamCloud_Size("save.txt"), 3);
    EXPECT_EQ(SteamCloud_Exists("save.txt"), 1);
    EXPECT_EQ(SteamCloud_Persisted("save.txt"), 1);
    // TakeLog hands over the text logged since it was last called and empties it. A successful
    // write, read and query must log nothing.
    EXPECT_EQ(TakeLog(), "");

    c->storageLog[0] = '\0';
    c->writeFails = true;
    EXPECT_EQ(SteamCloud_Write("save.txt", "abcd", 4), 0);
    EXPECT_STREQ(c->storageLog, "forget:save.txt write:save.txt:4 ") << "no sync after a refused write";
    EXPECT_EQ(TakeLog(), "Steam cloud write of \"save.txt\" failed\n");
    EXPECT_EQ(SteamCloud_Write("save.txt", nullptr, -1), 0) << "a negative count reaches nothing";
    EXPECT_EQ(SteamCloud_Write("save.txt", nullptr, 5), 0);
}

// A read returns false both for a missing file and for an empty one; the log line is what tells
// them apart.
TEST_F(SteamTest, EmptyAndMissingFilesReadAsNothingAndDeleteAnswersWhatSteamDid)
{
    StandInControl* c = Start();
    ASSERT_NE(c, nullptr);
    // The string starts out filled, so the empty result below shows that a failed read clears it
    // and does not leave old text behind.
    std::string text = "left over";
    EXPECT_FALSE(SteamCloud_Read("missing", &text));
    EXPECT_EQ(text, "");
    EXPECT_EQ(TakeLog(), "File read failed: file does not exist\n");
    EXPECT_EQ(SteamCloud_Write("empty", "", 0), 1);
    EXPECT_FALSE(SteamCloud_Read("empty", &text));
    EXPECT_EQ(TakeLog(), "") << "an empty file is nothing, silently";
    EXPECT_EQ(SteamCloud_Delete("empty"), 1);
    // The first delete removed the file, so the same call now answers 0. The empty file did exist
    // until then, although it read as nothing.
    EXPECT_EQ(SteamCloud_Delete("empty"), 0);
    EXPECT_EQ(SteamCloud_Exists("empty"), 0);

    c->quotaTotal = 1000;
    c->quotaFree = 250;
    // One switch is on and the other is left off, so the two queries below would fail if they were
    // swapped.
    c->cloudForApp = true;
    EXPECT_EQ(SteamCloud_QuotaTotal(), 1000.0);
    EXPECT_EQ(SteamCloud_QuotaFree(), 250.0);
    EXPECT_EQ(SteamCloud_EnabledForApp(), 1);
    EXPECT_EQ(SteamCloud_EnabledForAccount(), 0);
    c->quotaTotal = 0;
    // Free space stays non-zero here, so the expected 0 cannot simply be the free count passed
    // through.
    c->quotaFree = 99;
    EXPECT_EQ(SteamCloud_QuotaFree(), 0.0) << "a quota Steam could not read is 0";
}

// Each copy has its own contents, and reading the cloud file back shows which area it was taken
// from.
TEST_F(SteamTest, ALocalFileComesFromTheSaveAreaFirstThenTheProgramsFolder)
{
    StandInControl* c = Start();
    ASSERT_NE(c, nullptr);
    libtest::WriteFile(m_game + "level.dat", "from the bundle");
    libtest::WriteFile(m_game + "both.dat", "bundle copy");
    // The length is given because the text holds a zero byte: 4 + 1 + 4 = 9. Built from the
    // literal alone, the string would end after "save", and a copy cut at the zero byte would go
    // unnoticed.
    libtest::WriteFile(m_save + "both.dat", std::string("save\0copy", 9));
    EXPECT_EQ(SteamCloud_WriteFile("level", "level.dat"), 1);
    EXPECT_EQ(SteamCloud_WriteFile("both", "both.dat"), 1);
    std::string text;
    ASSERT_TRUE(SteamCloud_Read("level", &text));
    EXPECT_EQ(text, "from the bundle");
    ASSERT_TRUE(SteamCloud_Read("both", &text));
    EXPECT_EQ(text, std::string("save\0copy", 9)) << "the save area's copy, every byte";

    EXPECT_EQ(SteamCloud_WriteFile("x", "nowhere.dat"), 0);
    // A path that climbs out of the areas gets the same answer and the same log line as a file
    // that does not exist.
    EXPECT_EQ(SteamCloud_WriteFile("x", "../outside.dat"), 0);
    const std::string log = TakeLog();
    EXPECT_NE(log.find("Failed to find local file nowhere.dat\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Failed to find local file ../outside.dat\n"), std::string::npos) << log;
    // Both refused calls named the cloud file "x", so a failed upload must not leave even an empty
    // file behind.
    EXPECT_EQ(SteamCloud_Exists("x"), 0);
    // The name does exist in the save area, so a check for existence alone would not be enough to
    // refuse it.
    mkdir((m_save + "folder.dat").c_str(), 0777);
    EXPECT_EQ(SteamCloud_WriteFile("x", "folder.dat"), 0) << "a folder is no file";
}

TEST_F(SteamTest, ASharedFileReportsItsOutcomeAndMissingFilesOrUsersAreRefused)
{
    StandInControl* c = Start();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(SteamCloud_Share("missing"), 0);
    EXPECT_EQ(TakeLog(), "File share failed: \"missing\" does not exist, must write first\n");
    // A share needs the file in the cloud already, as the refusal above shows.
    SteamCloud_Write("a", "1", 1);
    struct Case {
        int32_t result;
        bool ioFailure;
        const char* line;
    };
    // The second row joins an OK result with an I/O failure: the failure flag must win over the
    // result field. Any other result is logged as its number, as with 15.
    const Case cases[] = {
        {kSteamResultOK, false, "File share success\n"},
        {kSteamResultOK, true, "File share failed : IO Failure\n"},
        {15, false, "File share failed with error: 15\n"},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(SteamCloud_Share("a"), 1);
        EXPECT_EQ(TakeLog(), "Uploading a to cloud...\n");
        Answer(c->lastCall, RemoteStorageFileShareResult_t{k.result, 0, {}}, k.ioFailure);
        Steam_Process();
        EXPECT_EQ(TakeLog(), k.line);
    }
    // Each of the three shares must release its handler, whether it succeeded or failed.
    EXPECT_EQ(SteamRequestHandler::LiveCount(), 0);

    c->zeroHandles = true;
    EXPECT_EQ(SteamCloud_Share("a"), 0) << "a share Steam refused at once was not asked for";
    EXPECT_EQ(SteamRequestHandler::LiveCount(), 0);
    c->zeroHandles = false;
    c->loggedOn = false;
    // Drops what the refused share logged, so that the next comparison sees the logon message
    // alone.
    TakeLog();
    EXPECT_EQ(SteamCloud_Share("a"), 0);
    EXPECT_EQ(TakeLog(), "File share failed: must be logged on\n");
}

// A publish first shares its files, then makes the publish call once every share has succeeded.
// Only one may run at a time, so each way it can end must clear the in-progress state.
TEST_F(SteamTest, APublishWaitsForItsSharesAndAFailedShareEndsIt)
{
    StandInControl* c = Start();
    ASSERT_NE(c, nullptr);
    SteamCloud_Write("mod.dat", "m", 1);
    SteamCloud_Write("shot.png", "p", 1);
    // Both files are checked before anything is shared: the share count is still only 1 after the
    // first accepted publish below.
    EXPECT_EQ(SteamWorkshop_Publish("nothing.dat", "", "t", "d"), 0);
    EXPECT_EQ(SteamWorkshop_Publish("mod.dat", "nothing.png", "t", "d"), 0);
    EXPECT_EQ(TakeLog(), "Write file \"nothing.dat\" to remote storage first\n"
                         "Write file \"nothing.png\" to remote storage first\n");

    // One share: published after it.
    EXPECT_EQ(SteamWorkshop_Publish("mod.dat", "", "Title", "About"), 1);
    EXPECT_EQ(c->shareCalls, 1);
    EXPECT_EQ(SteamWorkshop_Publish("mod.dat", "", "again", ""), 0);
    EXPECT_EQ(TakeLog(), "workshop publish - uploading to cloud...\nWorkshop publish already in progress...\n");
    Answer(c->lastCall, RemoteStorageFileShareResult_t{kSteamResultOK, 0, {}});
    // Delivering the share's answer makes the publish call within the same pump. From here on
    // lastCall is the publish call, which is why the next Answer goes to it.
    Steam_Process();
    EXPECT_EQ(c->publishCalls, 1);
    EXPECT_STREQ(c->lastPublish[0], "mod.dat");
    EXPECT_STREQ(c->lastPublish[1], "");
    EXPECT_STREQ(c->lastPublish[2], "Title");
    EXPECT_STREQ(c->lastPublish[3], "About");
    EXPECT_EQ(c->lastPublishApp, 480u);
    Answer(c->lastCall, RemoteStoragePublishFileResult_t{kSteamResultOK, 5, 0});
    Steam_Process();
    EXPECT_EQ(TakeLog(), "File share success\nworkshop publish success\n");
    EXPECT_FALSE(SteamWorkshop_PublishInProgress());

    // Two shares: both are waited for.
    EXPECT_EQ(SteamWorkshop_Publish("mod.dat", "shot.png", "Two", ""), 1);
    // The counter runs on through the test: one share from the first publish and two from this
    // one.
    EXPECT_EQ(c->shareCalls, 3);
    // Handles are handed out in sequence, so second - 1 is the first share. Answering the later
    // share first shows that the publish counts answers and does not rely on their order.
    const SteamAPICall_t second = c->lastCall;
    Answer(second, RemoteStorageFileShareResult_t{kSteamResultOK, 0, {}});
    Steam_Process();
    EXPECT_EQ(c->publishCalls, 1) << "one share of two";
    Answer(second - 1, RemoteStorageFileShareResult_t{kSteamResultOK, 0, {}});
    Steam_Process();
    EXPECT_EQ(c->publishCalls, 2);
    EXPECT_STREQ(c->lastPublish[1], "shot.png");
    Answer(c->lastCall, RemoteStoragePublishFileResult_t{9, 0, 0});
    Steam_Process();
    EXPECT_NE(TakeLog().find("Error publishing to workshop - error code 9\n"), std::string::npos);
    EXPECT_FALSE(SteamWorkshop_PublishInProgress());

    // One of two shares fails: the other's success publishes nothing.
    EXPECT_EQ(SteamWorkshop_Publish("mod.dat", "shot.png", "Failing", ""), 1);
    // The failure arrives first and the success after it, in the same pump. The late success must
    // not restart a publish that has already ended.
    Answer(c->lastCall - 1, RemoteStorageFileShareResult_t{3, 0, {}});
    Answer(c->lastCall, RemoteStorageFileShareResult_t{kSteamResultOK, 0, {}});
    Steam_Process();
    EXPECT_EQ(c->publishCalls, 2);
    EXPECT_FALSE(SteamWorkshop_PublishInProgress()) << "the next publish may run";
    EXPECT_EQ(TakeLog(), "workshop publish - uploading to cloud...\nFile share failed with error: 3\n"
                         "File share success\n");
    EXPECT_EQ(SteamRequestHandler::LiveCount(), 0);
}

TEST_F(SteamTest, APublishCallSteamRefusesAtOnceDoesNotBlockTheNext)
{
    StandInControl* c = Start();
    ASSERT_NE(c, nullptr);
    SteamCloud_Write("mod.dat", "m", 1);
    EXPECT_EQ(SteamWorkshop_Publish("mod.dat", "", "t", "d"), 1);
    // Set after the share has its handle, so the share is answered normally and it is the publish
    // call made from that answer that gets handle 0.
    c->zeroHandles = true;
    Answer(c->lastCall, RemoteStorageFileShareResult_t{kSteamResultOK, 0, {}});
    Steam_Process();
    EXPECT_EQ(c->publishCalls, 1);
    // The call did reach Steam but no answer will come, so the state has to be cleared on the
    // spot.
    EXPECT_FALSE(SteamWorkshop_PublishInProgress());
    EXPECT_NE(TakeLog().find("Error publishing to workshop - the publish call failed\n"), std::string::npos);

    EXPECT_EQ(SteamWorkshop_Publish("mod.dat", "", "t", "d"), 0) << "its share was refused at once";
    EXPECT_EQ(TakeLog(), "workshop publish - uploading to cloud...\nFile share failed: IO Failure\n");
    EXPECT_FALSE(SteamWorkshop_PublishInProgress());
    c->zeroHandles = false;
    // This publish is still waiting for its share when the shutdown comes, so the shutdown must
    // both clear the state and disarm the waiting call.
    EXPECT_EQ(SteamWorkshop_Publish("mod.dat", "", "t", "d"), 1);
    c->loggedOn = false;
    Steam_Shutdown();
    EXPECT_FALSE(SteamWorkshop_PublishInProgress()) << "a shutdown ends the publish";
    EXPECT_EQ(c->armedCallResults, 0);
}

TEST_F(SteamTest, APublishNeedsALoggedOnUser)
{
    StandInControl* c = Start();
    ASSERT_NE(c, nullptr);
    SteamCloud_Write("mod.dat", "m", 1);
    c->loggedOn = false;
    EXPECT_EQ(SteamWorkshop_Publish("mod.dat", "", "t", "d"), 0);
    EXPECT_EQ(TakeLog(), "Workshop publish error - user must be logged on\n");
    // The file is in the cloud, so the logon is the one thing lacking, and it is checked before
    // any share is made.
    EXPECT_EQ(c->shareCalls, 0);
}

} // namespace

// The overlay, persona names, screenshots and the user and app queries against
// the stand-in library.
#include "SteamTestSupport.h"

#include "SteamFriends.h"

namespace {

using namespace steamtest;

TEST_F(SteamTest, TheOverlayOpensItsSixDialogsAndFollowsSteamsNotices)
{
    StandInControl* c = Start();
    ASSERT_NE(c, nullptr);
    // A name's position is the number the game passes, from 0 for "Friends" to 5 for
    // "Achievements", so the order here is part of what is tested.
    const char* dialogs[] = {"Friends", "Community", "Players", "Settings", "OfficialGameGroup", "Achievements"};
    for (int32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(SteamOverlay_Activate(i), 1);
        EXPECT_EQ(std::string(c->lastOverlay), std::string("dialog:") + dialogs[i]);
    }
    c->lastOverlay[0] = '\0';
    EXPECT_EQ(SteamOverlay_Activate(6), 0);
    EXPECT_EQ(SteamOverlay_Activate(-1), 0);
    EXPECT_STREQ(c->lastOverlay, "") << "nothing opened";
    EXPECT_EQ(SteamOverlay_ActivateWebPage("https://example.invalid/"), 1);
    EXPECT_STREQ(c->lastOverlay, "web:https://example.invalid/");
    EXPECT_EQ(SteamOverlay_ActivateStore(480), 1);
    EXPECT_STREQ(c->lastOverlay, "store:480:0");
    EXPECT_EQ(SteamOverlay_ActivateUser("steamid", 76561197960265729ull), 1);
    EXPECT_STREQ(c->lastOverlay, "user:steamid:76561197960265729");

    EXPECT_EQ(SteamOverlay_IsEnabled(), 0);
    // The enabled state is asked of Steam on each query and changes at once. The active state
    // changes only when a notice is delivered by Steam_Process.
    c->overlayEnabled = true;
    EXPECT_EQ(SteamOverlay_IsEnabled(), 1);
    EXPECT_EQ(SteamOverlay_IsActive(), 0);
    Broadcast(GameOverlayActivated_t{1});
    Steam_Process();
    EXPECT_EQ(SteamOverlay_IsActive(), 1);
    Broadcast(GameOverlayActivated_t{0});
    Steam_Process();
    EXPECT_EQ(SteamOverlay_IsActive(), 0);
    EXPECT_EQ(TakeLog(), "Steam overlay now active\nSteam overlay now inactive\n");
}

TEST_F(SteamTest, APersonaNameAtHandIsAnsweredNowAndALateOneOnceItArrives)
{
    StandInControl* c = Start();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(SteamFriends_GetPersonaName(), "player");
    std::strcpy(c->personaName, "Ann \"A\"");
    const int32_t now = SteamFriends_RequestPersonaName(76561197960265729ull);
    c->personaFetching = true;
    const int32_t late = SteamFriends_RequestPersonaName(76561197960265730ull);
    EXPECT_NE(now, late);
    std::vector<Event> events = TakeEvents();
    ASSERT_EQ(events.size(), 1u);
    // The id has to travel as a 64-bit integer. Doubles of this size lie 16 apart, so
    // 76561197960265729 would become 76561197960265728.
    EXPECT_EQ(events[0].map, (std::map<std::string, std::string>{{"id", std::to_string(now)},
                                                                  {"event_type", "'user_persona_name'"},
                                                                  {"persona_name", "'Ann \"A\"'"},
                                                                  {"steamid", "i64:76561197960265729"}}));
    const int asked = c->requestUserInfoCalls;
    Steam_Process();
    Steam_Process();
    EXPECT_EQ(c->requestUserInfoCalls, asked + 2) << "asked again each frame";
    EXPECT_TRUE(TakeEvents().empty());
    c->personaFetching = false;
    std::strcpy(c->personaName, "Bo");
    Steam_Process();
    // The second pump shows that an answered request is dropped and sends no further event.
    Steam_Process();
    events = TakeEvents();
    ASSERT_EQ(events.size(), 1u) << "one event for the late name";
    EXPECT_EQ(events[0].map, (std::map<std::string, std::string>{{"id", std::to_string(late)},
                                                                  {"event_type", "'user_persona_name'"},
                                                                  {"persona_name", "'Bo'"},
                                                                  {"steamid", "i64:76561197960265730"}}));
}

TEST_F(SteamTest, ScreenshotRequestsAreSeenOnceAndSentFilesComeFromTheFileAreas)
{
    StandInControl* c = Start();
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->screenshotsHooked) << "Steam leaves screenshots to the game";
    EXPECT_EQ(SteamScreenshots_IsRequested(), 0);
    Broadcast(ScreenshotRequested_t{});
    // Requests set a flag and are not counted, and reading the flag clears it.
    Broadcast(ScreenshotRequested_t{});
    Steam_Process();
    EXPECT_EQ(SteamScreenshots_IsRequested(), 1);
    EXPECT_EQ(SteamScreenshots_IsRequested(), 0) << "two requests before the game asked are one";

    libtest::WriteFile(m_save + "shot.png", "png");
    // 4294967280 is 2^32 - 16, so the handle's top bit is set. Read as a signed number it would be
    // -16; kept positive, no handle can be mistaken for the -1 that marks a failure.
    EXPECT_EQ(SteamScreenshots_Send("shot.png", 960, 540), 4294967280.0) << "the handle without sign";
    EXPECT_EQ(std::string(c->lastScreenshot), m_save + "shot.png 960x540");
    c->lastScreenshot[0] = '\0';
    EXPECT_EQ(SteamScreenshots_Send("none.png", 1, 1), -1.0);
    EXPECT_STREQ(c->lastScreenshot, "") << "nothing reaches Steam";
    EXPECT_EQ(TakeLog(), "steam_send_screenshot: failed to find file none.png\n");
}

TEST_F(SteamTest, TheLanguagesAndTheUsersAndAppsIds)
{
    StandInControl* c = Start();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(SteamApps_GetAvailableLanguages(), "english,german");
    EXPECT_EQ(SteamApps_GetCurrentLanguage(), "german");
    EXPECT_EQ(SteamUser_GetSteamId(), 76561197960265728ull);
    // The account id is the low 32 bits of the Steam id. 76561197960265728 is 0x0110000100000000,
    // whose low half is 0.
    EXPECT_EQ(SteamUser_GetAccountId(), 0.0);
    EXPECT_EQ(SteamUser_IsLoggedOn(), 1);
    // A value above the signed range: passed through a signed 32-bit integer it would come back as
    // -2.
    c->appId = 0xFFFFFFFEu;
    EXPECT_EQ(SteamUtils_GetAppId(), 4294967294.0) << "without sign";
    Steam_Shutdown();
    // A shutdown must leave nothing registered with the library.
    EXPECT_EQ(c->registeredCallbacks, 0);
}

} // namespace

// Steam workshop items against the stand-in library: the requests and their
// events, a download kept inside the save area, Steam's notices, the whitelist of
// installed items' folders, and the state maps and lists filled by handle.
#include "SteamTestSupport.h"

#include "CDS_List.h"
#include "FileWhitelist.h"
#include "SteamUGC.h"
#include "SteamUGCQueries.h"

#include <set>

namespace {

using namespace steamtest;

class SteamWorkshopTest : public SteamTest {
protected:
    void TearDown() override
    {
        // The whitelist is a global list, so entries left here would be counted by WhitelistSize
        // in the next test.
        FileWhitelist_Free(&FileWriteWhitelist);
        SteamTest::TearDown();
    }
    // The item Steam knows at index i: id, state bits and install folder.
    void Item(int i, PublishedFileId_t id, uint32_t state, const std::string& folder)
    {
        // Writes into the loaded library's control block, so the library must be open before this
        // is called.
        StandInItem& item = Control()->items[i];
        item = StandInItem{id, state, {}};
        std::snprintf(item.folder, sizeof item.folder, "%s", folder.c_str());
        // The count can grow but not shrink: Item(3, ...) after items 0 to 2 makes it 4, while
        // rewriting item 0 leaves it alone. Which items are subscribed is set apart from this,
        // through subscribedCount.
        Control()->itemCount = std::max(Control()->itemCount, i + 1);
    }
    int WhitelistSize()
    {
        int n = 0;
        for (const FileWhitelistEntry* e = FileWriteWhitelist; e; e = e->next)
            ++n;
        return n;
    }
    // The list's entries as MapTexts shows values.
    std::vector<std::string> ListTexts(int32_t handle)
    {
        std::vector<std::string> out;
        DsMutexLock lock;
        CDS_List* list = DsList_Lookup(handle);
        for (int32_t i = 0; list && i < list->Size(); ++i) {
            const ScriptValue* v = list->GetValue(i);
            // Ids have to be stored as int64, so a value of another kind shows as "other" and
            // fails the comparison, even a real of the same size.
            out.push_back(ValueKindOf(v) == VALUE_INT64 ? "i64:" + std::to_string(v->v64) : "other");
        }
        return out;
    }
};

// Four requests are sent, and an answer is queued for each, before one Steam_Process delivers them
// together. c->lastCall holds the latest call, so each answer has to be queued before the next
// request goes out.
TEST_F(SteamWorkshopTest, EachRequestAnswersItsIdWithItsEventAndInt64Ids)
{
    StandInControl* c = Start();
    ASSERT_NE(c, nullptr);
    // This id needs 61 bits while a double keeps 53, so its low byte 0x88 would be lost if the id
    // passed through a real.
    const uint64_t big = 0x1122334455667788ull;
    const int32_t create = SteamUGC_CreateItem(480, 0);
    Answer(c->lastCall, CreateItemResult_t{kSteamResultOK, big, 1});
    const int32_t submit = SteamUGC_SubmitItemUpdate(big + 1, "fixed a door");
    EXPECT_STREQ(c->lastUgcText, "fixed a door");
    // The data says OK but the IO failure flag is set. The flag has to win, so the event shows
    // result 0.
    Answer(c->lastCall, SubmitItemUpdateResult_t{kSteamResultOK, 0}, true);
    const int32_t subscribe = SteamUGC_SubscribeItem(big);
    Answer(c->lastCall, RemoteStorageSubscribePublishedFileResult_t{kSteamResultOK, big});
    const int32_t unsubscribe = SteamUGC_UnsubscribeItem(big);
    // Unlike the IO failure above, an error code that Steam itself reports has to arrive in the
    // event unchanged.
    Answer(c->lastCall, RemoteStorageUnsubscribePublishedFileResult_t{2, big});
    EXPECT_EQ(submit, create + 1);
    Steam_Process();
    const std::vector<Event> events = TakeEvents();
    ASSERT_EQ(events.size(), 4u);
    // ValueText prints the signed v64, so the expected text is made from the same signed type.
    const std::string id = "i64:" + std::to_string(static_cast<int64_t>(big));
    using Map = std::map<std::string, std::string>;
    EXPECT_EQ(events[0].map, (Map{{"id", std::to_string(create)},
                                  {"event_type", "'ugc_create_item'"},
                                  {"result", "1"},
                                  {"legal_agreement_required", "1"},
                                  {"published_file_id", id}}));
    EXPECT_EQ(events[1].map, (Map{{"id", std::to_string(submit)},
                                  {"event_type", "'ugc_update_item'"},
                                  {"result", "0"},
                                  {"legal_agreement_required", "0"}}))
        << "an IO failure's result is 0";
    EXPECT_EQ(events[2].map, (Map{{"id", std::to_string(subscribe)},
                                  {"event_type", "'ugc_subscribe_item'"},
                                  {"result", "1"},
                                  {"published_file_id", id}}));
    EXPECT_EQ(events[3].map, (Map{{"id", std::to_string(unsubscribe)},
                                  {"event_type", "'ugc_unsubscribe_item'"},
                                  {"result", "2"},
                                  {"published_file_id", id}}));
    // The subtype is what the record's completion returned, so it is checked apart from the map.
    EXPECT_EQ(events[3].subtype, 69);
    // Handlers are gone once their answers are delivered, the failed ones included.
    EXPECT_EQ(SteamRequestHandler::LiveCount(), 0);
}

// Steam_Process is not called after the requests. A call handle of zero has no answer to wait for,
// so the failure events must already be finished on the request list when TakeEvents reads it.
TEST_F(SteamWorkshopTest, ARequestSteamRefusesAtOnceGetsAFailureEventForItsId)
{
    StandInControl* c = Start();
    ASSERT_NE(c, nullptr);
    c->zeroHandles = true;
    const int32_t subscribe = SteamUGC_SubscribeItem(42);
    const int32_t create = SteamUGC_CreateItem(480, 0);
    // A handler kept for a zero handle would wait for an answer that cannot come.
    EXPECT_EQ(SteamRequestHandler::LiveCount(), 0);
    const std::vector<Event> events = TakeEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].map.at("id"), std::to_string(subscribe));
    EXPECT_EQ(events[0].map.at("result"), "0");
    EXPECT_EQ(events[0].map.at("published_file_id"), "i64:42") << "the item asked for";
    EXPECT_EQ(events[1].map.at("id"), std::to_string(create));
    EXPECT_EQ(events[1].map.at("result"), "0");
}

// Follows an accepted name through to its event, then tries names that leave the save area, and
// last a name with ".." in it that still ends inside.
TEST_F(SteamWorkshopTest, ADownloadLandsUnderTheSaveAreaAndANameLeavingItIsRefused)
{
    StandInControl* c = Start();
    ASSERT_NE(c, nullptr);
    const int32_t id = SteamUGC_Download(77, "mods/level1.dat");
    EXPECT_STREQ(c->lastUgcText, (m_save + "mods/level1.dat").c_str());
    EXPECT_EQ(c->lastUgcArg, 77u);
    RemoteStorageDownloadUGCResult_t result{};
    result.result = kSteamResultOK;
    result.file = 77;
    // Differs from the name asked for, so a mix-up of original_filename and dest_filename would
    // show.
    std::snprintf(result.fileName, sizeof result.fileName, "%s", "original.dat");
    Answer(c->lastCall, result);
    Steam_Process();
    std::vector<Event> events = TakeEvents();
    ASSERT_EQ(events.size(), 1u);
    // dest_filename is the name as the caller gave it, not the full path that was handed to Steam.
    EXPECT_EQ(events[0].map, (std::map<std::string, std::string>{{"id", std::to_string(id)},
                                                                  {"event_type", "'ugc_download'"},
                                                                  {"result", "1"},
                                                                  {"original_filename", "'original.dat'"},
                                                                  {"dest_filename", "'mods/level1.dat'"},
                                                                  {"ugc_handle", "i64:77"}}));

    TakeLog();
    const int calls = c->downloadToLocationCalls;
    // "mods/../../x" goes one folder down and two up, so it ends outside although it begins with
    // an ordinary folder. The others are a direct step up, an absolute path and an empty name.
    for (const std::string& name : {std::string("../x"), std::string("mods/../../x"), std::string("/etc/x"),
                                    std::string("")}) {
        const int32_t refused = SteamUGC_Download(78, name.c_str());
        // A refusal is finished at once, so its event is there without a Steam_Process.
        events = TakeEvents();
        ASSERT_EQ(events.size(), 1u) << name;
        EXPECT_EQ(events[0].map.at("id"), std::to_string(refused));
        EXPECT_EQ(events[0].map.at("result"), "0") << name;
        EXPECT_EQ(events[0].map.at("dest_filename"), "'" + name + "'");
    }
    EXPECT_EQ(c->downloadToLocationCalls, calls) << "nothing outside the save area reaches Steam";
    EXPECT_NE(TakeLog().find("steam_ugc_download: \"../x\" is not a file of the save area\n"), std::string::npos);
    // The ".." cancels "a", which leaves b.dat directly in the save area. The test creates no
    // folder "a", so the folding works on the name alone.
    SteamUGC_Download(79, "a/../b.dat");
    EXPECT_STREQ(c->lastUgcText, (m_save + "b.dat").c_str()) << "a name that stays inside is folded";
}

// The start is written out here instead of calling Start, because the items must be in the control
// block before Steam_Init goes through them. The second half adds an item while Steam is running
// and announces it by notices.
TEST_F(SteamWorkshopTest, InstalledFoldersAreWhitelistedOnceAtStartAndOnSteamsNotice)
{
    PlaceLibrary();
    SteamAppId = 480;
    const std::string first = m_root + "/workshop/1";
    // The stand-in is loaded by the start; its items are set through the copy the
    // test opens first so they are there when the module starts.
    void* early = dlopen((ProgramFolder + "libsteam_api.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(early, nullptr);
    // Handing the reference to the fixture lets Control() use it and leaves the closing to
    // TearDown.
    m_held = early;
    // Three subscribed items must give two whitelist entries: the first folder is added, the
    // second lies inside it, and the third names a file, so its parent legacy/3 is added.
    Item(0, 1, 1 | 4, first);
    Item(1, 2, 1 | 4, first + "/inner");
    Item(2, 3, 1 | 2 | 4, m_root + "/legacy/3/item.bin");
    Control()->subscribedCount = 3;
    Steam_Init();
    ASSERT_TRUE(Steam_IsInitialised());
    const std::string start = TakeLog();
    EXPECT_NE(start.find("Logged in steam user id 0\nFound 3 subscribed items\nAdding Workshop Item to whitelist: " +
                         first + "\nAdding Workshop Item to whitelist: " + m_root + "/legacy/3\n"),
              std::string::npos)
        << start;
    EXPECT_EQ(WhitelistSize(), 2) << "a folder inside a whitelisted one is not added again";
    EXPECT_TRUE(FileWhitelist_MatchDirectory(FileWriteWhitelist, (m_root + "/legacy/3/other").c_str()))
        << "a legacy item's file gives its folder";
    EXPECT_TRUE(FileWhitelist_MatchDirectory(FileWriteWhitelist, (first + "/x").c_str()));

    // Index 3 lies beyond the three subscribed items, so it takes the notice to bring this folder
    // into the whitelist.
    Item(3, 4, 4, m_root + "/workshop/4");
    // App 481 is not the running game's 480, so the notice must leave neither a whitelist entry
    // nor an event.
    Broadcast(ItemInstalled_t{481, 4});
    Steam_Process();
    EXPECT_EQ(WhitelistSize(), 2) << "another game's notice is ignored";
    EXPECT_TRUE(TakeEvents().empty());
    Broadcast(ItemInstalled_t{480, 4});
    // The repeated notice is logged and sent as an event a second time, but its folder is not
    // added again.
    Broadcast(ItemInstalled_t{480, 4});
    // The id has its low 33 bits set and the log shows -1, because the log prints the low 32 bits
    // as a signed number. The event carries the id separately.
    Broadcast(RemoteStoragePublishedFileSubscribed_t{0x1FFFFFFFFull, 480});
    Broadcast(RemoteStoragePublishedFileUnsubscribed_t{5, 480});
    Steam_Process();
    EXPECT_EQ(WhitelistSize(), 3) << "installed twice, added once";
    const std::string log = TakeLog();
    EXPECT_NE(log.find("SteamUGC - an item was installed (4)\nAdding Workshop Item to whitelist: " + m_root +
                       "/workshop/4\nSteamUGC - an item was installed (4)\nSteam UGC - an item was subscribed (-1)\n"
                       "Steam UGC - an item was unsubscribed (5)\n"),
              std::string::npos)
        << log;
    const std::vector<Event> events = TakeEvents();
    ASSERT_EQ(events.size(), 4u);
    // A multiset keeps the doubled install notice, which a set would merge, and leaves the order
    // of the events open.
    std::multiset<std::string> kinds;
    for (const Event& e : events) {
        kinds.insert(e.map.at("event_type"));
        EXPECT_EQ(e.map.size(), 2u) << "event_type and published_file_id";
    }
    EXPECT_EQ(kinds, (std::multiset<std::string>{"'ugc_item_installed'", "'ugc_item_installed'",
                                                 "'ugc_item_subscribed'", "'ugc_item_unsubscribed'"}));
    // The test's own reference keeps the library mapped after the shutdown, so the counter can
    // still be read to see that no callback stayed registered.
    Steam_Shutdown();
    EXPECT_EQ(Control()->registeredCallbacks, 0);
}

// One map is passed to several getters in turn, so each exact comparison also proves that the
// entries of the call before were cleared first.
TEST_F(SteamWorkshopTest, StateMapsAndTheSubscribedListAreFilledByHandle)
{
    StandInControl* c = Start();
    ASSERT_NE(c, nullptr);
    // The state bits set here must come back from SteamUGC_GetItemUpdateInfo as needs_update,
    // is_download_pending and is_installed; is_downloading and is_legacy have no bit set and stay
    // 0.
    Item(0, 9, 1 | 4 | 8 | 32, m_root + "/workshop/9");
    const int32_t map = DsMap_Create();
    // An entry that belongs to no getter; it must be gone after the first fill.
    DsMap_AddReal(map, "stale", 1);
    c->updateStatus = 3;
    EXPECT_EQ(SteamUGC_GetItemUpdateProgress(5, map), 1);
    // Both byte counts are above the 32-bit range, and they print bare, so they are stored as
    // reals and not as int64.
    EXPECT_EQ(MapTexts(map), (std::map<std::string, std::string>{{"status_code", "3"},
                                                                 {"status_string", "'UploadingContent'"},
                                                                 {"bytes_processed", "5000000000"},
                                                                 {"bytes_total", "6000000000"}}));
    // A status without a name of its own, used below to reach the "unknown" text.
    c->updateStatus = 9;
    // The call still reports success without a map to fill, and the map from the call before must
    // keep its status 3.
    EXPECT_EQ(SteamUGC_GetItemUpdateProgress(5, -1), 1);
    EXPECT_EQ(MapTexts(map).at("status_code"), "3") << "map -1 fills nothing";
    SteamUGC_GetItemUpdateProgress(5, map);
    EXPECT_EQ(MapTexts(map).at("status_string"), "'unknown'");

    EXPECT_EQ(SteamUGC_GetItemInstallInfo(9, map), 1);
    EXPECT_EQ(MapTexts(map), (std::map<std::string, std::string>{
                                 {"size_on_disk", "4096"}, {"legacy_item", "0"}, {"folder", "'" + m_root + "/workshop/9'"}}));
    EXPECT_EQ(WhitelistSize(), 1) << "the install folder is whitelisted";
    // Asking again finds the folder already whitelisted, so the count stays at 1.
    EXPECT_EQ(SteamUGC_GetItemInstallInfo(9, map), 1);
    EXPECT_EQ(WhitelistSize(), 1) << "once";
    // No item has id 10, so the call returns 0, yet the map is emptied and the folder of item 9
    // cannot be mistaken for an answer.
    EXPECT_EQ(SteamUGC_GetItemInstallInfo(10, map), 0);
    EXPECT_TRUE(MapTexts(map).empty()) << "emptied, nothing added";

    EXPECT_EQ(SteamUGC_GetItemUpdateInfo(9, map), 1);
    EXPECT_EQ(MapTexts(map), (std::map<std::string, std::string>{{"needs_update", "1"},
                                                                 {"is_downloading", "0"},
                                                                 {"bytes_downloaded", "10"},
                                                                 {"bytes_total", "40"},
                                                                 {"is_legacy", "0"},
                                                                 {"is_download_pending", "1"},
                                                                 {"is_installed", "1"}}));
    EXPECT_EQ(SteamUGC_GetItemUpdateInfo(10, map), 0);

    const int32_t list = DsList_Create();
    // A leftover entry that the next call has to clear.
    DsList_AddInt64(list, 1);
    // Item 9 is known to Steam but subscribedCount is still 0, so the list comes back empty.
    EXPECT_EQ(SteamUGC_GetSubscribedItems(list), 0);
    EXPECT_TRUE(ListTexts(list).empty()) << "emptied even with nothing subscribed";
    // The id is 2^47 - 1, too large for 32 bits, so a list that cut its ids short would not show
    // 140737488355327.
    Item(1, 0x7FFFFFFFFFFFull, 1, "");
    c->subscribedCount = 2;
    EXPECT_EQ(SteamUGC_NumSubscribedItems(), 2);
    EXPECT_EQ(SteamUGC_GetSubscribedItems(list), 2);
    EXPECT_EQ(ListTexts(list), (std::vector<std::string>{"i64:9", "i64:140737488355327"}));
    // Two items are subscribed, but without a list to fill the count returned is 0.
    EXPECT_EQ(SteamUGC_GetSubscribedItems(-1), 0);
}

// The setters are checked by the text that last reached the library, and content and preview by
// which of the two file areas their path was found in.
TEST_F(SteamWorkshopTest, AnUpdatesSettingsReachSteamAndContentAndPreviewComeFromTheFileAreas)
{
    StandInControl* c = Start();
    ASSERT_NE(c, nullptr);
    const uint64_t update = SteamUGC_StartItemUpdate(480, 41);
    EXPECT_EQ(update, 42u);
    EXPECT_EQ(SteamUGC_SetItemTitle(update, "Title"), 1);
    EXPECT_STREQ(c->lastUgcText, "Title");
    EXPECT_EQ(SteamUGC_SetItemVisibility(0, 2), 0) << "Steam's refusal";
    EXPECT_EQ(SteamUGC_SetItemTags(update, {"maps", "hard"}), 1);
    EXPECT_STREQ(c->lastUgcText, "maps,hard");
    const int calls = c->ugcCalls;
    EXPECT_EQ(SteamUGC_SetItemTags(update, {}), 0);
    EXPECT_EQ(c->ugcCalls, calls) << "no tags, no call";

    // Each folder exists in one area alone: "content" in the save area, "bundled" in the game's.
    // The second lookup therefore has to go on from the save area to the game folder.
    mkdir((m_save + "content").c_str(), 0777);
    mkdir((m_game + "bundled").c_str(), 0777);
    libtest::WriteFile(m_game + "preview.png", "png");
    // Emptied here because the log is compared as a whole at the end of the test.
    TakeLog();
    EXPECT_EQ(SteamUGC_SetItemContent(update, "content"), 1);
    EXPECT_STREQ(c->lastUgcText, (m_save + "content").c_str());
    EXPECT_EQ(SteamUGC_SetItemContent(update, "bundled"), 1);
    EXPECT_STREQ(c->lastUgcText, (m_game + "bundled").c_str());
    EXPECT_EQ(SteamUGC_SetItemContent(update, "none"), 0);
    EXPECT_EQ(SteamUGC_SetItemPreview(update, "preview.png"), 1);
    EXPECT_EQ(SteamUGC_SetItemPreview(update, "none.png"), 0);
    // The two missing names have an error line but no result line after it, so the lookup ended
    // before Steam was asked.
    EXPECT_EQ(TakeLog(), "Found content directory: " + m_save + "content\nSetItemContent result=1\n"
                         "Found content directory: " + m_game + "bundled\nSetItemContent result=1\n"
                         "ERROR:failed to find content directory none\n"
                         "found preview file: " + m_game + "preview.png\nSetItemPreview result=1\n"
                         "ERROR:failed to find preview file none.png\n");
}

// The details map of the stand-in's item id, as ValueText writes a nested map.
std::string DetailsText(uint64_t id)
{
    // The id is worked into the title, description and file handles, so details taken from the
    // wrong item would not match.
    const std::string n = std::to_string(id);
    // The std::map sorts the keys just as MapTextsLocked does, so the order written here does not
    // matter. account_id_owner is the low 32 bits of steam_id_owner as a signed number:
    // 76561202255233008 ends in 0xFFFFFFF0, which is -16. The handles wrap for a large id:
    // 0x7FFFFFFFFFFFFFF0 times 10 is -160 once cast to int64, while id 11 gives 110.
    const std::map<std::string, std::string> entries = {
        {"published_file_id", "i64:" + n},
        {"result", "1"},
        {"file_type", "2"},
        {"creator_app_id", "480"},
        {"consumer_app_id", "481"},
        {"title", "'title " + n + "'"},
        {"description", "'about " + n + "'"},
        {"steam_id_owner", "i64:76561202255233008"},
        {"time_created", "4000000000"},
        {"time_updated", "2"},
        {"time_added_to_user_list", "3"},
        {"visibility", "1"},
        {"banned", "1"},
        {"accepted_for_use", "1"},
        {"tags_truncated", "0"},
        {"tags", "'maps,easy'"},
        {"handle_file", "i64:" + std::to_string(static_cast<int64_t>(id * 10))},
        {"handle_preview_file", "i64:" + std::to_string(static_cast<int64_t>(id * 10 + 1))},
        {"filename", "'level.dat'"},
        {"file_size", "1234"},
        {"preview_file_size", "56"},
        {"url", "'https://example.invalid/item'"},
        {"votes_up", "3000000000"},
        {"votes_down", "4"},
        {"score", "0.75"},
        {"num_children", "5"},
        {"account_id_owner", "-16"},
    };
    std::string out = "{";
    for (const auto& [key, text] : entries)
        out += key + "=" + text + ";";
    return out + "}";
}

// A query is created, given its settings, sent and answered, first with success and then with two
// kinds of failure. Each answer must release the query handle once, whether or not a list of
// results was built.
TEST_F(SteamWorkshopTest, AQueryListsTheDetailsItCouldReadAndIsReleasedWhateverItsResult)
{
    StandInControl* c = Start();
    ASSERT_NE(c, nullptr);
    const uint64_t query = SteamUGC_CreateQueryAll(1, 2, 3);
    EXPECT_STREQ(c->lastUgcCall, "CreateQueryAllUGCRequest");
    // The arguments 1, 2 and 3 come back with 0 and 480 put in between, the creator and consumer
    // apps that the caller does not pass.
    EXPECT_EQ(std::vector<int64_t>(c->lastUgcNumbers, c->lastUgcNumbers + 5),
              (std::vector<int64_t>{1, 2, 0, 480, 3}))
        << "no creator app, this game as the consumer";
    EXPECT_EQ(SteamUGC_QueryAddRequiredTag(query, "maps"), 1);
    EXPECT_STREQ(c->lastUgcText, "maps");
    // The flag 5 reaches Steam as 1, so a nonzero number is turned into a plain true.
    EXPECT_EQ(SteamUGC_QuerySetMatchAnyTag(query, 5), 1);
    EXPECT_STREQ(c->lastUgcText, "1");
    EXPECT_EQ(SteamUGC_QuerySetAllowCachedResponse(0, 60), 0) << "Steam's refusal";
    Item(0, 11, 1, "");
    Item(1, 12, 1, "");
    // Large enough that the file handles derived from it pass the signed range, which tests that
    // they keep all 64 bits.
    Item(2, 0x7FFFFFFFFFFFFFF0ull, 1, "");
    // Index 1 is the item with id 12. Its details are left out of the list, while num_results
    // still gives the 3 that Steam reported.
    c->unreadableResult = 1;
    const int32_t id = SteamUGC_SendQuery(query);
    EXPECT_EQ(c->lastUgcArg, query);
    Answer(c->lastCall, SteamUGCQueryCompleted_t{query, kSteamResultOK, 3, 40, 1});
    Steam_Process();
    std::vector<Event> events = TakeEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].map, (std::map<std::string, std::string>{
                                 {"id", std::to_string(id)},
                                 {"event_type", "'ugc_query'"},
                                 {"result", "1"},
                                 {"num_results", "3"},
                                 {"total_matching", "40"},
                                 {"ugc_query_handle", "i64:" + std::to_string(query)},
                                 {"cached_data", "1"},
                                 {"results_list", "[" + DetailsText(11) + "," + DetailsText(0x7FFFFFFFFFFFFFF0ull) + "]"}}))
        << "the unreadable second result is skipped";
    EXPECT_EQ(c->releasedQueries, 1);

    // The same handle is sent twice more, once to end in an IO failure and once in Steam's error
    // 2, with both answers delivered by one Steam_Process.
    SteamUGC_SendQuery(query);
    Answer(c->lastCall, SteamUGCQueryCompleted_t{query, kSteamResultOK, 3, 40, 0}, true);
    SteamUGC_SendQuery(query);
    Answer(c->lastCall, SteamUGCQueryCompleted_t{query, 2, 3, 40, 0});
    Steam_Process();
    events = TakeEvents();
    ASSERT_EQ(events.size(), 2u);
    for (const Event& e : events) {
        EXPECT_EQ(e.map.count("results_list"), 0u);
        // The eight entries of a successful event less results_list.
        EXPECT_EQ(e.map.size(), 7u);
    }
    EXPECT_EQ(events[0].map.at("result"), "0") << "an IO failure";
    EXPECT_EQ(events[1].map.at("result"), "2");
    // One release from the successful query and one from each of the two failures.
    EXPECT_EQ(c->releasedQueries, 3) << "released whatever the result";

    // The caller gives four numbers and Steam gets seven: the account id 0 goes in front, and the
    // apps 0 and 480 go before the last one, 7.
    SteamUGC_CreateQueryUser(4, 5, 6, 7);
    EXPECT_EQ(std::vector<int64_t>(c->lastUgcNumbers, c->lastUgcNumbers + 7),
              (std::vector<int64_t>{0, 4, 5, 6, 0, 480, 7}))
        << "the user's account id, no creator app, this game as the consumer";
    // This form passes its seven arguments on unchanged and in order, the account and both apps
    // included.
    SteamUGC_CreateQueryUserEx(9, 4, 5, 6, 100, 200, 7);
    EXPECT_EQ(std::vector<int64_t>(c->lastUgcNumbers, c->lastUgcNumbers + 7),
              (std::vector<int64_t>{9, 4, 5, 6, 100, 200, 7}));
}

// Two requests are answered with the same details, once with a good result and once with result 9.
// The second event must therefore leave the details out because of the result, not because they
// are empty.
TEST_F(SteamWorkshopTest, ItemDetailsCarryTheDetailsMapOnlyWhenSteamFoundTheItem)
{
    StandInControl* c = Start();
    ASSERT_NE(c, nullptr);
    static SteamUGCRequestUGCDetailsResult_t found;
    const int32_t ok = SteamUGC_RequestItemDetails(12, 30);
    EXPECT_STREQ(c->lastUgcText, "30");
    std::memset(&found, 0, sizeof found);
    found.cachedData = 1;
    SteamUGCDetails_t details;
    // The stand-in's details of item 12, as a query would read them.
    c->itemCount = 1;
    c->items[0] = StandInItem{12, 1, {}};
    // No index is -1, so each result can be read.
    c->unreadableResult = -1;
    // Creating a query leaves c->lastCall alone, so the answer queued below still belongs to the
    // first details request.
    const uint64_t query = SteamUGC_CreateQueryAll(0, 0, 1);
    ISteamUGC* ugc = SteamInterfaces->ugc;
    // Read from the library directly, so the answer holds the same details a query would list for
    // item 12.
    ASSERT_TRUE(ugc->GetQueryUGCResult(query, 0, &details));
    found.details = details;
    Answer(c->lastCall, found);
    const int32_t failed = SteamUGC_RequestItemDetails(13, 0);
    // The title and the other fields stay filled in; the result is the one thing that changes.
    found.details.result = 9;
    Answer(c->lastCall, found);
    Steam_Process();
    const std::vector<Event> events = TakeEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].map.at("id"), std::to_string(ok));
    EXPECT_EQ(events[0].map.size(), 30u) << "id, event_type, cached_data and the 27 details";
    EXPECT_EQ(events[0].map.at("title"), "'title 12'");
    EXPECT_EQ(events[0].map.at("cached_data"), "1");
    // cached_data is reported even for a failure, while the details are cut down to their result.
    EXPECT_EQ(events[1].map, (std::map<std::string, std::string>{{"id", std::to_string(failed)},
                                                                  {"event_type", "'ugc_item_details'"},
                                                                  {"result", "9"},
                                                                  {"cached_data", "1"}}));
}

} // namespace

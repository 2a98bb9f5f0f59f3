// The steam_* built-ins: each answers its fixed value while Steam is not running,
// before it reads any argument, and otherwise converts its arguments and calls
// one Steam operation. Registering the group starts Steam.
#include "Steam.h"
#include "SteamFriends.h"
#include "SteamLeaderboards.h"
#include "SteamRemoteStorage.h"
#include "SteamUGC.h"
#include "SteamUGCQueries.h"
#include "SteamUserStats.h"

#include "ArgGetters.h"
#include "BuiltinResults.h"
#include "LibBuiltins.h"
#include "RefArray.h"
#include "RuntimeError.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// The shape shared by the built-ins below: the result to fill, two instance pointers left unnamed
// because no body uses them, then the argument count and array. result and args are marked
// maybe_unused since some bodies skip one or both; argc is not marked, so a body that ignores it
// has to say so itself. The macro is undefined again just before the table.
#define STEAM_BUILTIN(name)                                                                                       \
    void name([[maybe_unused]] ScriptValue* result, CInstance*, CInstance*, int32_t argc,                         \
              [[maybe_unused]] ScriptValue* args)

// Steam answers; the argument count covers what the built-in reads.
bool Counted(int32_t argc, int32_t needed)
{
    // Extra arguments are accepted and ignored: with needed at 2, a call with 3 passes and a call
    // with 1 fails.
    if (argc >= needed)
        return true;
    // After the error is reported, false sends the caller back without touching args, so no index
    // at or past argc is read and the preset result stands.
    ShowRuntimeError("Illegal argument count", false);
    return false;
}

// Each sets the not-running value first: it is also the answer to a call short
// of arguments.
bool Ready(ScriptValue* result, int32_t argc, int32_t needed, double notRunning = -1.0)
{
    // The order matters twice. The fallback is written before either test, so a caller can simply
    // return on false. Then && stops at the Steam test, so a call with too few arguments raises no
    // error while Steam is not running. On true the caller overwrites the fallback with the real
    // answer.
    ReturnReal(result, notRunning);
    return Steam_IsInitialised() && Counted(argc, needed);
}

// The text form of Ready, for built-ins that answer a string: the fallback is an empty string, so
// a script gets the same type whether or not Steam is running.
bool ReadyText(ScriptValue* result, int32_t argc, int32_t needed)
{
    ReturnString(result, "");
    return Steam_IsInitialised() && Counted(argc, needed);
}

bool ReadyInt64(ScriptValue* result, int32_t argc, int32_t needed)
{
    // -1 as a 64-bit integer is also one of the two values HandleOf turns away, so a failed query
    // creation, if its result is handed on later, is not mistaken for a usable handle.
    ReturnInt64(result, -1);
    return Steam_IsInitialised() && Counted(argc, needed);
}

// Left undefined when not running.
bool ReadyUndefined(int32_t argc, int32_t needed)
{
    // It takes no result because it sets none: on false the caller's result stays exactly as it
    // was passed in, unlike with the other three checks.
    return Steam_IsInitialised() && Counted(argc, needed);
}

// Steam's update and query handles: 0 and all bits set name none.
bool HandleOf(const ScriptValue* args, int32_t i, uint64_t* handle)
{
    // The value is read as a signed 64-bit integer, so the all-bits-set handle 0xFFFFFFFFFFFFFFFF
    // shows up as -1. *handle is written before the test, which means it holds 0 or all bits set
    // when the function returns false; callers must go by the return value.
    const int64_t value = ArgAsInt64(args, i);
    *handle = static_cast<uint64_t>(value);
    return value != 0 && value != -1;
}

// Reads a 64-bit id with no check for 0 or -1, unlike HandleOf. An id with its top bit set arrives
// as a negative number, and the cast gives back the same 64 bits.
uint64_t IdOf(const ScriptValue* args, int32_t i)
{
    return static_cast<uint64_t>(ArgAsInt64(args, i));
}

// Overlay, friends, screenshots, user and app.

STEAM_BUILTIN(F_SteamActivateOverlay)
{
    if (Ready(result, argc, 1))
        ReturnReal(result, SteamOverlay_Activate(ArgAsInt32(args, 0)));
}

STEAM_BUILTIN(F_SteamIsOverlayEnabled)
{
    if (Ready(result, argc, 0))
        ReturnReal(result, SteamOverlay_IsEnabled());
}

STEAM_BUILTIN(F_SteamIsOverlayActivated)
{
    if (Ready(result, argc, 0))
        ReturnReal(result, SteamOverlay_IsActive());
}

STEAM_BUILTIN(F_SteamGetPersonaName)
{
    if (ReadyText(result, argc, 0))
        ReturnString(result, SteamFriends_GetPersonaName().c_str());
}

// Skips Ready, because whether Steam is running is itself the answer here: 0 when it is not, where
// Ready would have left -1. Scripts can use it to tell the fixed fallbacks of the other built-ins
// from real answers.
STEAM_BUILTIN(F_SteamInitialised)
{
    (void)argc;
    ReturnReal(result, Steam_IsInitialised() ? 1.0 : 0.0);
}

STEAM_BUILTIN(F_SteamIsScreenshotRequested)
{
    if (Ready(result, argc, 0))
        ReturnReal(result, SteamScreenshots_IsRequested());
}

STEAM_BUILTIN(F_SteamSendScreenshot)
{
    if (!Ready(result, argc, 3))
        return;
    // The name first: a later conversion may reuse the text's scratch space.
    const std::string file = ArgAsString(args, 0);
    // Read into a local before the call, since C++ does not fix the order in which call arguments
    // are evaluated; this way width is converted before height.
    const int32_t width = ArgAsInt32(args, 1);
    ReturnReal(result, SteamScreenshots_Send(file.c_str(), width, ArgAsInt32(args, 2)));
}

STEAM_BUILTIN(F_SteamIsUserLoggedOn)
{
    if (Ready(result, argc, 0))
        ReturnReal(result, SteamUser_IsLoggedOn());
}

// A Steam id needs the full 64 bits. A double is exact for whole numbers up to 2^53, about 9.0e15,
// while individual account ids lie around 7.6e16, so returning a real could round the id to a
// neighbouring one.
STEAM_BUILTIN(F_SteamGetUserSteamId)
{
    if (ReadyInt64(result, argc, 0))
        ReturnInt64(result, static_cast<int64_t>(SteamUser_GetSteamId()));
}

STEAM_BUILTIN(F_SteamCurrentGameLanguage)
{
    if (ReadyText(result, argc, 0))
        ReturnString(result, SteamApps_GetCurrentLanguage().c_str());
}

STEAM_BUILTIN(F_SteamAvailableLanguages)
{
    if (ReadyText(result, argc, 0))
        ReturnString(result, SteamApps_GetAvailableLanguages().c_str());
}

STEAM_BUILTIN(F_SteamActivateOverlayBrowser)
{
    // The fallback here is 0 rather than the usual -1, as it is for the user and store overlays
    // and the persona name request.
    if (Ready(result, argc, 1, 0.0))
        ReturnReal(result, SteamOverlay_ActivateWebPage(ArgAsString(args, 0)));
}

STEAM_BUILTIN(F_SteamActivateOverlayUser)
{
    if (Ready(result, argc, 2, 0.0)) {
        // Copied before IdOf converts the second argument, for the reason given in
        // F_SteamSendScreenshot: the pointer from ArgAsString may not outlast another conversion.
        const std::string dialog = ArgAsString(args, 0);
        ReturnReal(result, SteamOverlay_ActivateUser(dialog.c_str(), IdOf(args, 1)));
    }
}

STEAM_BUILTIN(F_SteamActivateOverlayStore)
{
    if (Ready(result, argc, 1, 0.0))
        ReturnReal(result, SteamOverlay_ActivateStore(ArgAsInt32(args, 0)));
}

// The answer is the number the request returns, not the name itself; F_SteamGetPersonaName is the
// one that returns text, and it takes no user.
STEAM_BUILTIN(F_SteamGetUserPersonaName)
{
    if (Ready(result, argc, 1, 0.0))
        ReturnReal(result, SteamFriends_RequestPersonaName(IdOf(args, 0)));
}

STEAM_BUILTIN(F_SteamGetAppId)
{
    if (Ready(result, argc, 0))
        ReturnReal(result, SteamUtils_GetAppId());
}

// Unlike the full Steam id, the account id is a 32-bit number, so a real holds it exactly.
STEAM_BUILTIN(F_SteamGetUserAccountId)
{
    if (Ready(result, argc, 0))
        ReturnReal(result, SteamUser_GetAccountId());
}

// Cloud files and workshop publishing.

STEAM_BUILTIN(F_SteamIsCloudEnabledForApp)
{
    if (Ready(result, argc, 0))
        ReturnReal(result, SteamCloud_EnabledForApp());
}

STEAM_BUILTIN(F_SteamIsCloudEnabledForAccount)
{
    if (Ready(result, argc, 0))
        ReturnReal(result, SteamCloud_EnabledForAccount());
}

STEAM_BUILTIN(F_SteamFilePersisted)
{
    if (Ready(result, argc, 1))
        ReturnReal(result, SteamCloud_Persisted(ArgAsString(args, 0)));
}

STEAM_BUILTIN(F_SteamGetQuotaTotal)
{
    if (Ready(result, argc, 0))
        ReturnReal(result, SteamCloud_QuotaTotal());
}

STEAM_BUILTIN(F_SteamGetQuotaFree)
{
    if (Ready(result, argc, 0))
        ReturnReal(result, SteamCloud_QuotaFree());
}

STEAM_BUILTIN(F_SteamFileWrite)
{
    if (!Ready(result, argc, 3))
        return;
    // Both texts are copied, because three conversions run before the write and a later one may
    // reuse the memory of an earlier one.
    const std::string name = ArgAsString(args, 0);
    const std::string data = ArgAsString(args, 1);
    // A count past the text would send what lies beyond it.
    const int32_t asked = ArgAsInt32(args, 2);
    // The count is held between 0 and the length of the text. For a 5-character text, asking for 3
    // sends 3, asking for 9 sends 5 and asking for -1 sends 0. The negative case is turned into 0
    // before the cast to size_t; cast directly, -1 would become the largest size and the whole
    // text would be sent.
    const auto count = static_cast<int32_t>(
        std::min<size_t>(data.size(), static_cast<size_t>(asked < 0 ? 0 : asked)));
    ReturnReal(result, SteamCloud_Write(name.c_str(), data.data(), count));
}

STEAM_BUILTIN(F_SteamFileWriteFile)
{
    if (!Ready(result, argc, 2))
        return;
    const std::string name = ArgAsString(args, 0);
    // The second text needs no copy: it is the last conversion before the call, so nothing can
    // overwrite it in between. The same pattern serves the built-ins that take a single string.
    ReturnReal(result, SteamCloud_WriteFile(name.c_str(), ArgAsString(args, 1)));
}

STEAM_BUILTIN(F_SteamFileRead)
{
    if (!ReadyText(result, argc, 1))
        return;
    // Starts empty, and the outcome of the read is not looked at. The script therefore gets
    // whatever SteamCloud_Read put into text, or an empty string if it put nothing there.
    std::string text;
    SteamCloud_Read(ArgAsString(args, 0), &text);
    ReturnString(result, text.c_str());
}

STEAM_BUILTIN(F_SteamFileDelete)
{
    if (Ready(result, argc, 1))
        ReturnReal(result, SteamCloud_Delete(ArgAsString(args, 0)));
}

STEAM_BUILTIN(F_SteamFileExists)
{
    if (Ready(result, argc, 1))
        ReturnReal(result, SteamCloud_Exists(ArgAsString(args, 0)));
}

STEAM_BUILTIN(F_SteamFileSize)
{
    if (Ready(result, argc, 1))
        ReturnReal(result, SteamCloud_Size(ArgAsString(args, 0)));
}

STEAM_BUILTIN(F_SteamFileShare)
{
    if (Ready(result, argc, 1))
        ReturnReal(result, SteamCloud_Share(ArgAsString(args, 0)));
}

STEAM_BUILTIN(F_SteamPublishWorkshopFile)
{
    if (!Ready(result, argc, 4))
        return;
    // Four texts have to be valid at the same moment, so each is copied as soon as it is
    // converted. Passing the four ArgAsString results straight to the call could leave several of
    // them pointing at the same reused text.
    const std::string file = ArgAsString(args, 0);
    const std::string preview = ArgAsString(args, 1);
    const std::string title = ArgAsString(args, 2);
    const std::string description = ArgAsString(args, 3);
    ReturnReal(result, SteamWorkshop_Publish(file.c_str(), preview.c_str(), title.c_str(), description.c_str()));
}

// Statistics and achievements.

STEAM_BUILTIN(F_SteamSetAchievement)
{
    if (Ready(result, argc, 1))
        ReturnReal(result, SteamStats_SetAchievement(ArgAsString(args, 0)));
}

STEAM_BUILTIN(F_SteamGetAchievement)
{
    if (Ready(result, argc, 1))
        ReturnReal(result, SteamStats_GetAchievement(ArgAsString(args, 0)));
}

STEAM_BUILTIN(F_SteamClearAchievement)
{
    if (Ready(result, argc, 1))
        ReturnReal(result, SteamStats_ClearAchievement(ArgAsString(args, 0)));
}

STEAM_BUILTIN(F_SteamSetStatInt)
{
    if (!Ready(result, argc, 2))
        return;
    const std::string name = ArgAsString(args, 0);
    ReturnReal(result, SteamStats_SetStatInt(name.c_str(), ArgAsInt32(args, 1)));
}

STEAM_BUILTIN(F_SteamSetStatFloat)
{
    if (!Ready(result, argc, 2))
        return;
    const std::string name = ArgAsString(args, 0);
    ReturnReal(result, SteamStats_SetStatFloat(name.c_str(), ArgAsReal(args, 1)));
}

STEAM_BUILTIN(F_SteamSetStatAvgRate)
{
    if (!Ready(result, argc, 3))
        return;
    // The name is copied because two more conversions follow it inside the call.
    const std::string name = ArgAsString(args, 0);
    ReturnReal(result, SteamStats_UpdateAvgRate(name.c_str(), ArgAsReal(args, 1), ArgAsReal(args, 2)));
}

STEAM_BUILTIN(F_SteamGetStatInt)
{
    if (Ready(result, argc, 1))
        ReturnReal(result, SteamStats_GetStatInt(ArgAsString(args, 0)));
}

STEAM_BUILTIN(F_SteamGetStatFloat)
{
    if (Ready(result, argc, 1))
        ReturnReal(result, SteamStats_GetStatFloat(ArgAsString(args, 0)));
}

// Gives the script no value, even on success: the result is left as it came in. The flag passed to
// SteamStats_ResetAll is what separates this from F_SteamResetAllStatsAchievements, which passes
// true to clear the achievements as well.
STEAM_BUILTIN(F_SteamResetAllStats)
{
    if (ReadyUndefined(argc, 0))
        SteamStats_ResetAll(false);
}

STEAM_BUILTIN(F_SteamResetAllStatsAchievements)
{
    if (ReadyUndefined(argc, 0))
        SteamStats_ResetAll(true);
}

STEAM_BUILTIN(F_SteamStatsReady)
{
    if (Ready(result, argc, 0))
        ReturnReal(result, SteamStats_Ready());
}

// Leaderboards.

STEAM_BUILTIN(F_SteamCreateLeaderboard)
{
    if (!Ready(result, argc, 3))
        return;
    const std::string name = ArgAsString(args, 0);
    ReturnReal(result, SteamLB_Create(name.c_str(), ArgAsInt32(args, 1), ArgAsInt32(args, 2)));
}

// steam_upload_score and its three kin: (name, score[, buffer][, force]).
void UploadScore(ScriptValue* result, int32_t argc, ScriptValue* args, bool withBuffer, bool withForce)
{
    // Works out to 2 for the plain upload, 3 with either a buffer or the force flag, and 4 with
    // both. It serves as the count to check and, below, to find the position of force.
    const int32_t needed = 2 + (withBuffer ? 1 : 0) + (withForce ? 1 : 0);
    if (!Ready(result, argc, needed))
        return;
    const std::string name = ArgAsString(args, 0);
    const int32_t score = ArgAsInt32(args, 1);
    // -1 tells SteamLB_UploadScore that there is no buffer. Index 2 is read as a buffer just for
    // the buffer forms, because in steam_upload_score_ext that same position holds the force flag.
    const int32_t buffer = withBuffer ? ArgAsInt32(args, 2) : -1;
    // force is the last argument when present, hence needed - 1: index 2 without a buffer and
    // index 3 with one. For the forms without it, && stops before any argument is read and force
    // is false.
    const bool force = withForce && ArgAsBool(args, needed - 1);
    ReturnReal(result, SteamLB_UploadScore(name.c_str(), score, buffer, force));
}

STEAM_BUILTIN(F_SteamUploadScore)
{
    UploadScore(result, argc, args, false, false);
}

STEAM_BUILTIN(F_SteamUploadScoreExt)
{
    UploadScore(result, argc, args, false, true);
}

STEAM_BUILTIN(F_SteamUploadScoreBuffer)
{
    UploadScore(result, argc, args, true, false);
}

STEAM_BUILTIN(F_SteamUploadScoreBufferExt)
{
    UploadScore(result, argc, args, true, true);
}

// Shared body of the three score downloads. kind is passed on to SteamLB_DownloadScores: 0 for a
// plain range, 1 for a range around the user, 2 for friends.
void DownloadScores(ScriptValue* result, int32_t argc, ScriptValue* args, int32_t kind)
{
    // The friends form takes the name alone, so indexes 1 and 2 must not be read for it; start and
    // end go out as 0 instead. The other two kinds take (name, start, end).
    const int32_t needed = kind == 2 ? 1 : 3;
    if (!Ready(result, argc, needed))
        return;
    const std::string name = ArgAsString(args, 0);
    const int32_t start = kind == 2 ? 0 : ArgAsInt32(args, 1);
    const int32_t end = kind == 2 ? 0 : ArgAsInt32(args, 2);
    ReturnReal(result, SteamLB_DownloadScores(name.c_str(), kind, start, end));
}

STEAM_BUILTIN(F_SteamDownloadScores)
{
    DownloadScores(result, argc, args, 0);
}

STEAM_BUILTIN(F_SteamDownloadScoresAroundUser)
{
    DownloadScores(result, argc, args, 1);
}

STEAM_BUILTIN(F_SteamDownloadFriendsScores)
{
    DownloadScores(result, argc, args, 2);
}

// Workshop items.

STEAM_BUILTIN(F_SteamUgcDownload)
{
    if (!Ready(result, argc, 2))
        return;
    // The id is converted first and the text last, so the text pointer is still good when the call
    // is made and no copy is needed.
    const uint64_t file = IdOf(args, 0);
    ReturnReal(result, SteamUGC_Download(file, ArgAsString(args, 1)));
}

STEAM_BUILTIN(F_SteamUgcCreateItem)
{
    if (Ready(result, argc, 2))
        ReturnReal(result, SteamUGC_CreateItem(ArgAsInt32(args, 0), ArgAsInt32(args, 1)));
}

// Opens an item update and returns its handle as a 64-bit integer. The script passes that handle
// to the steam_ugc_set_item_* built-ins and finally to steam_ugc_submit_item_update. When Steam is
// not running or arguments are short, the result stays undefined rather than becoming -1.
STEAM_BUILTIN(F_SteamUgcStartItemUpdate)
{
    if (!ReadyUndefined(argc, 2))
        return;
    const int32_t app = ArgAsInt32(args, 0);
    ReturnInt64(result, static_cast<int64_t>(SteamUGC_StartItemUpdate(app, IdOf(args, 1))));
}

// The update setters: (update handle, value); 0 for a handle that names none.
template <class Set>
void SetItem(ScriptValue* result, int32_t argc, ScriptValue* args, Set set)
{
    uint64_t update = 0;
    // set runs after both checks pass, so the lambdas can read args[1] without testing the count,
    // and that argument is not converted at all for a bad handle. There are three outcomes: -1
    // when Steam is not running or arguments are short, 0 for a handle of 0 or -1, and otherwise
    // what the Steam operation returns.
    if (Ready(result, argc, 2))
        ReturnReal(result, HandleOf(args, 0, &update) ? set(update) : 0);
}

STEAM_BUILTIN(F_SteamUgcSetItemTitle)
{
    SetItem(result, argc, args, [&](uint64_t u) { return SteamUGC_SetItemTitle(u, ArgAsString(args, 1)); });
}

STEAM_BUILTIN(F_SteamUgcSetItemDescription)
{
    SetItem(result, argc, args, [&](uint64_t u) { return SteamUGC_SetItemDescription(u, ArgAsString(args, 1)); });
}

STEAM_BUILTIN(F_SteamUgcSetItemVisibility)
{
    SetItem(result, argc, args, [&](uint64_t u) { return SteamUGC_SetItemVisibility(u, ArgAsInt32(args, 1)); });
}

// The string elements of the array's first row; anything else gives no tags.
std::vector<std::string> Tags(const ScriptValue* value)
{
    std::vector<std::string> tags;
    // The kind is tested first, because arr is meaningful just for an array value. The null and
    // row-count tests then guard the read of rows[0]; an array without rows gives an empty list.
    if (ValueKindOf(value) != VALUE_ARRAY || !value->arr || value->arr->rowCount < 1)
        return tags;
    // Elements that are not strings are skipped, not converted: a row of "map", 3, "coop" gives
    // the two tags "map" and "coop". Rows after the first are not looked at.
    const ArrayRow& row = value->arr->rows[0];
    for (int32_t i = 0; i < row.length; ++i)
        if (ValueKindOf(&row.elements[i]) == VALUE_STRING)
            tags.emplace_back(ValueStringOrEmpty(&row.elements[i]));
    return tags;
}

STEAM_BUILTIN(F_SteamUgcSetItemTags)
{
    // Passes the raw value instead of going through an ArgAs getter, since Tags inspects its kind
    // itself. An empty list is still sent on to SteamUGC_SetItemTags.
    SetItem(result, argc, args, [&](uint64_t u) { return SteamUGC_SetItemTags(u, Tags(&args[1])); });
}

STEAM_BUILTIN(F_SteamUgcSetItemContent)
{
    SetItem(result, argc, args, [&](uint64_t u) { return SteamUGC_SetItemContent(u, ArgAsString(args, 1)); });
}

STEAM_BUILTIN(F_SteamUgcSetItemPreview)
{
    SetItem(result, argc, args, [&](uint64_t u) { return SteamUGC_SetItemPreview(u, ArgAsString(args, 1)); });
}

STEAM_BUILTIN(F_SteamUgcSubmitItemUpdate)
{
    uint64_t update = 0;
    // A handle of 0 or -1 leaves the -1 that Ready set, whereas the setters answer 0 for it.
    // HandleOf has to come after Ready in the && because it reads args[0] and relies on the count
    // having been checked.
    if (Ready(result, argc, 2) && HandleOf(args, 0, &update))
        ReturnReal(result, SteamUGC_SubmitItemUpdate(update, ArgAsString(args, 1)));
}

STEAM_BUILTIN(F_SteamUgcGetItemUpdateProgress)
{
    if (!Ready(result, argc, 2))
        return;
    const uint64_t update = IdOf(args, 0);
    ReturnReal(result, SteamUGC_GetItemUpdateProgress(update, ArgAsInt32(args, 1)));
}

STEAM_BUILTIN(F_SteamUgcSubscribeItem)
{
    if (Ready(result, argc, 1))
        ReturnReal(result, SteamUGC_SubscribeItem(IdOf(args, 0)));
}

STEAM_BUILTIN(F_SteamUgcUnsubscribeItem)
{
    if (Ready(result, argc, 1))
        ReturnReal(result, SteamUGC_UnsubscribeItem(IdOf(args, 0)));
}

STEAM_BUILTIN(F_SteamUgcNumSubscribedItems)
{
    if (Ready(result, argc, 0))
        ReturnReal(result, SteamUGC_NumSubscribedItems());
}

STEAM_BUILTIN(F_SteamUgcGetSubscribedItems)
{
    if (Ready(result, argc, 1))
        ReturnReal(result, SteamUGC_GetSubscribedItems(ArgAsInt32(args, 0)));
}

STEAM_BUILTIN(F_SteamUgcGetItemInstallInfo)
{
    if (!Ready(result, argc, 2))
        return;
    const uint64_t item = IdOf(args, 0);
    ReturnReal(result, SteamUGC_GetItemInstallInfo(item, ArgAsInt32(args, 1)));
}

STEAM_BUILTIN(F_SteamUgcGetItemUpdateInfo)
{
    if (!Ready(result, argc, 2))
        return;
    const uint64_t item = IdOf(args, 0);
    ReturnReal(result, SteamUGC_GetItemUpdateInfo(item, ArgAsInt32(args, 1)));
}

STEAM_BUILTIN(F_SteamUgcRequestItemDetails)
{
    if (!Ready(result, argc, 2))
        return;
    const uint64_t item = IdOf(args, 0);
    ReturnReal(result, SteamUGC_RequestItemDetails(item, ArgAsInt32(args, 1)));
}

// Workshop queries.

STEAM_BUILTIN(F_SteamUgcCreateQueryUser)
{
    // The query handle goes back as a 64-bit integer so that none of its bits are lost on the way
    // to the filters and steam_ugc_send_query, which compare and pass on the full value.
    if (ReadyInt64(result, argc, 4))
        ReturnInt64(result, static_cast<int64_t>(SteamUGC_CreateQueryUser(ArgAsInt32(args, 0), ArgAsInt32(args, 1),
                                                                          ArgAsInt32(args, 2), ArgAsInt32(args, 3))));
}

STEAM_BUILTIN(F_SteamUgcCreateQueryUserEx)
{
    if (!ReadyInt64(result, argc, 7))
        return;
    // The seven integers are read in a loop, left to right, and passed on in the same order. The
    // count 7 appears in the check, the array, the loop and the table row, and all four have to
    // change together.
    int32_t v[7];
    for (int32_t i = 0; i < 7; ++i)
        v[i] = ArgAsInt32(args, i);
    ReturnInt64(result, static_cast<int64_t>(SteamUGC_CreateQueryUserEx(v[0], v[1], v[2], v[3], v[4], v[5], v[6])));
}

STEAM_BUILTIN(F_SteamUgcCreateQueryAll)
{
    if (ReadyInt64(result, argc, 3))
        ReturnInt64(result, static_cast<int64_t>(
                                SteamUGC_CreateQueryAll(ArgAsInt32(args, 0), ArgAsInt32(args, 1), ArgAsInt32(args, 2))));
}

STEAM_BUILTIN(F_SteamUgcCreateQueryAllEx)
{
    if (!ReadyInt64(result, argc, 5))
        return;
    // Same scheme as F_SteamUgcCreateQueryUserEx with five integers; the check, the array, the
    // loop and the table row share the count 5.
    int32_t v[5];
    for (int32_t i = 0; i < 5; ++i)
        v[i] = ArgAsInt32(args, i);
    ReturnInt64(result, static_cast<int64_t>(SteamUGC_CreateQueryAllEx(v[0], v[1], v[2], v[3], v[4])));
}

// The query filters: (query handle, value); 0 for a handle that names none.
template <class Set>
void SetQuery(ScriptValue* result, int32_t argc, ScriptValue* args, Set set)
{
    // Query handles and update handles are both 64-bit values with the same two "none" values, so
    // the checks and the three outcomes of SetItem apply unchanged. A change to SetItem therefore
    // also changes the query filters below.
    SetItem(result, argc, args, set);
}

STEAM_BUILTIN(F_SteamUgcQuerySetCloudFilenameFilter)
{
    SetQuery(result, argc, args,
             [&](uint64_t q) { return SteamUGC_QuerySetCloudFileNameFilter(q, ArgAsString(args, 1)); });
}

STEAM_BUILTIN(F_SteamUgcQuerySetMatchAnyTag)
{
    SetQuery(result, argc, args, [&](uint64_t q) { return SteamUGC_QuerySetMatchAnyTag(q, ArgAsInt32(args, 1)); });
}

STEAM_BUILTIN(F_SteamUgcQuerySetSearchText)
{
    SetQuery(result, argc, args, [&](uint64_t q) { return SteamUGC_QuerySetSearchText(q, ArgAsString(args, 1)); });
}

STEAM_BUILTIN(F_SteamUgcQuerySetRankedByTrendDays)
{
    SetQuery(result, argc, args,
             [&](uint64_t q) { return SteamUGC_QuerySetRankedByTrendDays(q, ArgAsInt32(args, 1)); });
}

STEAM_BUILTIN(F_SteamUgcQueryAddRequiredTag)
{
    SetQuery(result, argc, args, [&](uint64_t q) { return SteamUGC_QueryAddRequiredTag(q, ArgAsString(args, 1)); });
}

STEAM_BUILTIN(F_SteamUgcQueryAddExcludedTag)
{
    SetQuery(result, argc, args, [&](uint64_t q) { return SteamUGC_QueryAddExcludedTag(q, ArgAsString(args, 1)); });
}

STEAM_BUILTIN(F_SteamUgcQuerySetReturnLongDescription)
{
    SetQuery(result, argc, args,
             [&](uint64_t q) { return SteamUGC_QuerySetReturnLongDescription(q, ArgAsInt32(args, 1)); });
}

STEAM_BUILTIN(F_SteamUgcQuerySetReturnTotalOnly)
{
    SetQuery(result, argc, args,
             [&](uint64_t q) { return SteamUGC_QuerySetReturnTotalOnly(q, ArgAsInt32(args, 1)); });
}

STEAM_BUILTIN(F_SteamUgcQuerySetAllowCachedResponse)
{
    SetQuery(result, argc, args,
             [&](uint64_t q) { return SteamUGC_QuerySetAllowCachedResponse(q, ArgAsInt32(args, 1)); });
}

// The last step for a query: create it, apply filters to its handle, then send it. As with
// submitting an update, a handle of 0 or -1 leaves the result at -1 and nothing is sent.
STEAM_BUILTIN(F_SteamUgcSendQuery)
{
    uint64_t query = 0;
    if (Ready(result, argc, 1) && HandleOf(args, 0, &query))
        ReturnReal(result, SteamUGC_SendQuery(query));
}

#undef STEAM_BUILTIN

// Each row gives the name scripts use, the function behind it and an argument count. Apart from
// F_SteamInitialised, the functions also check the count themselves through the Ready family.
// steam_get_stat_avg_rate has no function of its own: it shares F_SteamGetStatFloat, so a change
// there affects both names.
const BuiltinTableRow kSteamRows[] = {
    {"steam_activate_overlay", F_SteamActivateOverlay, 1},
    {"steam_is_overlay_enabled", F_SteamIsOverlayEnabled, 0},
    {"steam_is_overlay_activated", F_SteamIsOverlayActivated, 0},
    {"steam_get_persona_name", F_SteamGetPersonaName, 0},
    {"steam_initialised", F_SteamInitialised, 0},
    {"steam_is_cloud_enabled_for_app", F_SteamIsCloudEnabledForApp, 0},
    {"steam_is_cloud_enabled_for_account", F_SteamIsCloudEnabledForAccount, 0},
    {"steam_file_persisted", F_SteamFilePersisted, 1},
    {"steam_get_quota_total", F_SteamGetQuotaTotal, 0},
    {"steam_get_quota_free", F_SteamGetQuotaFree, 0},
    {"steam_file_write", F_SteamFileWrite, 3},
    {"steam_file_write_file", F_SteamFileWriteFile, 2},
    {"steam_file_read", F_SteamFileRead, 1},
    {"steam_file_delete", F_SteamFileDelete, 1},
    {"steam_file_exists", F_SteamFileExists, 1},
    {"steam_file_size", F_SteamFileSize, 1},
    {"steam_file_share", F_SteamFileShare, 1},
    {"steam_publish_workshop_file", F_SteamPublishWorkshopFile, 4},
    {"steam_is_screenshot_requested", F_SteamIsScreenshotRequested, 0},
    {"steam_send_screenshot", F_SteamSendScreenshot, 3},
    {"steam_is_user_logged_on", F_SteamIsUserLoggedOn, 0},
    {"steam_get_user_steam_id", F_SteamGetUserSteamId, 0},
    {"steam_current_game_language", F_SteamCurrentGameLanguage, 1},
    {"steam_available_languages", F_SteamAvailableLanguages, 1},
    {"steam_activate_overlay_browser", F_SteamActivateOverlayBrowser, 1},
    {"steam_activate_overlay_user", F_SteamActivateOverlayUser, 2},
    {"steam_activate_overlay_store", F_SteamActivateOverlayStore, 1},
    {"steam_get_user_persona_name", F_SteamGetUserPersonaName, 1},
    {"steam_set_achievement", F_SteamSetAchievement, 1},
    {"steam_get_achievement", F_SteamGetAchievement, 1},
    {"steam_clear_achievement", F_SteamClearAchievement, 1},
    {"steam_set_stat_int", F_SteamSetStatInt, 2},
    {"steam_set_stat_float", F_SteamSetStatFloat, 2},
    {"steam_set_stat_avg_rate", F_SteamSetStatAvgRate, 3},
    {"steam_get_stat_int", F_SteamGetStatInt, 1},
    {"steam_get_stat_float", F_SteamGetStatFloat, 1},
    {"steam_get_stat_avg_rate", F_SteamGetStatFloat, 1},
    {"steam_reset_all_stats", F_SteamResetAllStats, 0},
    {"steam_reset_all_stats_achievements", F_SteamResetAllStatsAchievements, 0},
    {"steam_stats_ready", F_SteamStatsReady, 0},
    {"steam_create_leaderboard", F_SteamCreateLeaderboard, 3},
    {"steam_upload_score", F_SteamUploadScore, 2},
    {"steam_download_scores_around_user", F_SteamDownloadScoresAroundUser, 3},
    {"steam_download_scores", F_SteamDownloadScores, 3},
    {"steam_download_friends_scores", F_SteamDownloadFriendsScores, 1},
    {"steam_upload_score_buffer", F_SteamUploadScoreBuffer, 3},
    {"steam_upload_score_ext", F_SteamUploadScoreExt, 3},
    {"steam_upload_score_buffer_ext", F_SteamUploadScoreBufferExt, 4},
    {"steam_get_app_id", F_SteamGetAppId, 0},
    {"steam_get_user_account_id", F_SteamGetUserAccountId, 0},
    {"steam_ugc_download", F_SteamUgcDownload, 2},
    {"steam_ugc_create_item", F_SteamUgcCreateItem, 2},
    {"steam_ugc_start_item_update", F_SteamUgcStartItemUpdate, 2},
    {"steam_ugc_set_item_title", F_SteamUgcSetItemTitle, 2},
    {"steam_ugc_set_item_description", F_SteamUgcSetItemDescription, 2},
    {"steam_ugc_set_item_visibility", F_SteamUgcSetItemVisibility, 2},
    {"steam_ugc_set_item_tags", F_SteamUgcSetItemTags, 2},
    {"steam_ugc_set_item_content", F_SteamUgcSetItemContent, 2},
    {"steam_ugc_set_item_preview", F_SteamUgcSetItemPreview, 2},
    {"steam_ugc_submit_item_update", F_SteamUgcSubmitItemUpdate, 2},
    {"steam_ugc_get_item_update_progress", F_SteamUgcGetItemUpdateProgress, 2},
    {"steam_ugc_subscribe_item", F_SteamUgcSubscribeItem, 1},
    {"steam_ugc_unsubscribe_item", F_SteamUgcUnsubscribeItem, 1},
    {"steam_ugc_num_subscribed_items", F_SteamUgcNumSubscribedItems, 0},
    {"steam_ugc_get_subscribed_items", F_SteamUgcGetSubscribedItems, 1},
    {"steam_ugc_get_item_install_info", F_SteamUgcGetItemInstallInfo, 2},
    {"steam_ugc_get_item_update_info", F_SteamUgcGetItemUpdateInfo, 2},
    {"steam_ugc_request_item_details", F_SteamUgcRequestItemDetails, 2},
    {"steam_ugc_create_query_user", F_SteamUgcCreateQueryUser, 4},
    {"steam_ugc_create_query_user_ex", F_SteamUgcCreateQueryUserEx, 7},
    {"steam_ugc_create_query_all", F_SteamUgcCreateQueryAll, 3},
    {"steam_ugc_create_query_all_ex", F_SteamUgcCreateQueryAllEx, 5},
    {"steam_ugc_query_set_cloud_filename_filter", F_SteamUgcQuerySetCloudFilenameFilter, 2},
    {"steam_ugc_query_set_match_any_tag", F_SteamUgcQuerySetMatchAnyTag, 2},
    {"steam_ugc_query_set_search_text", F_SteamUgcQuerySetSearchText, 2},
    {"steam_ugc_query_set_ranked_by_trend_days", F_SteamUgcQuerySetRankedByTrendDays, 2},
    {"steam_ugc_query_add_required_tag", F_SteamUgcQueryAddRequiredTag, 2},
    {"steam_ugc_query_add_excluded_tag", F_SteamUgcQueryAddExcludedTag, 2},
    {"steam_ugc_query_set_return_long_description", F_SteamUgcQuerySetReturnLongDescription, 2},
    {"steam_ugc_query_set_return_total_only", F_SteamUgcQuerySetReturnTotalOnly, 2},
    {"steam_ugc_query_set_allow_cached_response", F_SteamUgcQuerySetAllowCachedResponse, 2},
    {"steam_ugc_send_query", F_SteamUgcSendQuery, 1},
};
// Adding or dropping a row stops the build until this number is updated too, which catches a row
// lost by accident while editing.
static_assert(sizeof kSteamRows / sizeof kSteamRows[0] == 82);

} // namespace

void Steam_RegisterFunctions()
{
    // Steam is started before the names are registered, and the table is registered whatever the
    // outcome. If Steam did not start, scripts can still call these names and get the fixed
    // fallbacks, because the running state is asked for at each call and not stored here.
    Steam_Init();
    RegisterBuiltinTable(kSteamRows);
}

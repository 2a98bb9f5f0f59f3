// The platform group's names for services this desktop build has no back end for:
// advertising, analytics, store ratings, the older achievement dashboard, clickable
// regions and phone tiles. They answer a fixed value or write a fixed line; those
// that take arguments still check them, so a wrong kind is reported as anywhere.
#include "PlatformGroups.h"

#include "ArgGetters.h"
#include "BuiltinResults.h"
#include "Console.h"
#include "LibBuiltins.h"
#include "RuntimeError.h"

#include <initializer_list>

namespace {

// Fixed answers, nothing read.
void F_ReturnZero(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    // Scripts get a real here, so the same handler can answer counts, status queries and yes/no
    // questions alike.
    ReturnReal(result, 0.0);
}

void F_ReturnEmptyString(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    ReturnString(result, "");
}

// The result is left untouched, so the caller keeps whatever value the slot held before the call.
// A name that must answer something definite needs F_ReturnZero or F_ReturnEmptyString instead.
void F_NoEffect(ScriptValue*, CInstance*, CInstance*, int32_t, ScriptValue*) {}

// Arguments converted only for their type checks, in the order given; one that
// was not passed is not read (a registration may name fewer than the stub
// converts).
struct Conversion {
    // Counted from 0, so index 2 is the third script argument and needs an argc of at least 3.
    int32_t index;
    char kind; // 's' string, 'i' integer, 'r' real
};

// The list's order is the order of the checks, so with two wrong arguments the one listed first is
// met first. For example, argc 2 with {{2, 'i'}, {1, 's'}, {0, 'i'}} skips index 2, then checks
// index 1 as a string and index 0 as an integer.
void Convert(int32_t argc, ScriptValue* args, std::initializer_list<Conversion> conversions)
{
    for (const Conversion& c : conversions) {
        // The loop goes on instead of stopping, because the lists often run from the highest index
        // down: a missing third argument must not hide the checks of the first two.
        if (c.index >= argc)
            continue;
        // A letter other than 's' or 'i' falls through to the real conversion, so a new kind needs
        // its own branch here.
        if (c.kind == 's')
            ArgAsString(args, c.index);
        else if (c.kind == 'i')
            ArgAsInt32(args, c.index);
        else
            ArgAsReal(args, c.index);
    }
}

void F_FirstAsString(ScriptValue*, CInstance*, CInstance*, int32_t argc, ScriptValue* args)
{
    // Names registered with more than one argument can share this stub; ads_setup passes two and
    // its second is not checked.
    Convert(argc, args, {{0, 's'}});
}

void F_AchievementGetInfo(ScriptValue* result, CInstance*, CInstance*, int32_t argc, ScriptValue* args)
{
    Convert(argc, args, {{0, 's'}});
    ReturnReal(result, 0.0);
}

void F_AchievementLoadLeaderboard(ScriptValue* result, CInstance*, CInstance*, int32_t argc, ScriptValue* args)
{
    // The checks run from the last argument back to the first, so a call with both a bad index 3
    // and a bad index 0 meets the one at index 3 first.
    Convert(argc, args, {{3, 'i'}, {2, 'i'}, {1, 'i'}, {0, 's'}});
    ReturnReal(result, 0.0);
}

void F_AchievementSendChallenge(ScriptValue* result, CInstance*, CInstance*, int32_t argc, ScriptValue* args)
{
    // Mixed kinds, again from the last to the first: the strings are at 0, 1 and 4, the integers
    // at 2 and 3.
    Convert(argc, args, {{4, 's'}, {3, 'i'}, {2, 'i'}, {1, 's'}, {0, 's'}});
    ReturnReal(result, 0.0);
}

void F_AchievementShowChallengeNotifications(ScriptValue*, CInstance*, CInstance*, int32_t argc, ScriptValue* args)
{
    Convert(argc, args, {{2, 'i'}, {0, 'i'}, {0, 'i'}});
}

// Registered with two arguments: the third is converted only when a caller passed it.
void F_AchievementShow(ScriptValue*, CInstance*, CInstance*, int32_t argc, ScriptValue* args)
{
    // With the registered two arguments the entry for index 2 is passed over by the argc test in
    // Convert, and the checks begin with the string at index 1.
    Convert(argc, args, {{2, 'i'}, {1, 's'}, {0, 'i'}});
}

void F_TwoStrings(ScriptValue*, CInstance*, CInstance*, int32_t argc, ScriptValue* args)
{
    Convert(argc, args, {{1, 's'}, {0, 's'}});
}

void F_AchievementMapLeaderboard(ScriptValue*, CInstance*, CInstance*, int32_t argc, ScriptValue* args)
{
    // The third argument is converted for a count of exactly three, and ahead of the two strings,
    // which keeps the last-to-first order. With two arguments, or with more than three, just the
    // strings are checked.
    if (argc == 3)
        Convert(argc, args, {{2, 'i'}});
    Convert(argc, args, {{1, 's'}, {0, 's'}});
}

void F_ThreeStrings(ScriptValue*, CInstance*, CInstance*, int32_t argc, ScriptValue* args)
{
    // Shared by the challenge and social names, whose three arguments are all strings; a name with
    // another mix of kinds needs its own stub.
    Convert(argc, args, {{2, 's'}, {1, 's'}, {0, 's'}});
}

void F_OpenfeintSendResult(ScriptValue*, CInstance*, CInstance*, int32_t argc, ScriptValue* args)
{
    Convert(argc, args, {{1, 's'}, {0, 'i'}});
}

void F_ShopLeaveRating(ScriptValue*, CInstance*, CInstance*, int32_t argc, ScriptValue* args)
{
    Convert(argc, args, {{3, 's'}, {2, 's'}, {1, 's'}, {0, 's'}});
}

void F_QozoEnableAds(ScriptValue*, CInstance*, CInstance*, int32_t argc, ScriptValue* args)
{
    // Qozo_EnableAds is registered with five arguments, yet just the first two are converted; a
    // wrong kind in the other three goes unreported.
    Convert(argc, args, {{1, 'i'}, {0, 'i'}});
}

void F_AdsEnable(ScriptValue*, CInstance*, CInstance*, int32_t argc, ScriptValue* args)
{
    Convert(argc, args, {{2, 'i'}, {1, 'i'}, {0, 'i'}});
}

// Advertising slots 0 to 4. False (after the report) for another slot, and
// without a report when no slot was passed: such a call does nothing.
bool AdvertisingSlot(int32_t argc, ScriptValue* args, int32_t index)
{
    // This test guards the read of args[index] below, which matters for Qozo_DisableAds: it is
    // registered with no arguments, so index 0 is already out of range.
    if (index >= argc)
        return false;
    // The cast lets one comparison cover both ends of the range: -1 becomes 4294967295 and is
    // rejected just as 5 is, while 0 to 4 pass.
    if (static_cast<uint32_t>(ArgAsInt32(args, index)) > 4u) {
        ShowRuntimeError("Illegal advertising slot number", false);
        return false;
    }
    return true;
}

void F_AdsMove(ScriptValue*, CInstance*, CInstance*, int32_t argc, ScriptValue* args)
{
    // The slot is the last argument but is checked first; after a bad slot the two integers are
    // not converted, so they add no second report.
    if (AdvertisingSlot(argc, args, 2))
        Convert(argc, args, {{1, 'i'}, {0, 'i'}});
}

// ads_disable passes the slot; Qozo_DisableAds is registered without one.
void F_AdsDisable(ScriptValue*, CInstance*, CInstance*, int32_t argc, ScriptValue* args)
{
    // The returned flag is dropped because there is nothing to disable; the call is made for the
    // report on a bad slot.
    AdvertisingSlot(argc, args, 0);
}

void F_AdsGetDisplaySize(ScriptValue* result, CInstance*, CInstance*, int32_t argc, ScriptValue* args)
{
    // The answer is written before the slot check, so the result is 0 whether the slot is good,
    // bad or missing.
    ReturnReal(result, 0.0);
    AdvertisingSlot(argc, args, 0);
}

void F_AchievementEvent(ScriptValue* result, CInstance*, CInstance*, int32_t argc, ScriptValue* args)
{
    // This line goes to OutputConsole, while the phone stubs below write to DebugConsole.
    OutputConsole->Output("Calling F_Qozo_AchievementEvent\n");
    // Set before the argument is converted, so the result already holds 0 when a wrong kind is
    // reported.
    ReturnReal(result, 0.0);
    Convert(argc, args, {{0, 's'}});
}

// The event name, then (name, number) pairs; a last unpaired argument is ignored.
// No analytics service listens here, so a well-formed call ends with its checks.
void F_AnalyticsEventExt(ScriptValue*, CInstance*, CInstance*, int32_t argc, ScriptValue* args)
{
    // The name is registered with -1 instead of a fixed count, so the function tests argc itself
    // before it reads the event name.
    if (argc < 1)
        return;
    ArgAsString(args, 0);
    bool malformed = false;
    // The event name is left out of the count, and the integer division drops an unpaired end:
    // argc 6 gives 5 / 2 = 2 pairs, with keys at 1 and 3 and values at 2 and 4, and args[5] is not
    // looked at. An argc of 1 gives no pairs.
    for (int32_t pair = 0; pair < (argc - 1) / 2; ++pair) {
        const int32_t key = 1 + 2 * pair;
        // Both kinds are tested before either value is converted, so a bad pair sets the flag
        // without going through the getters. The loop then carries on with the later pairs.
        if (ValueKindOf(&args[key]) != VALUE_STRING || ValueKindOf(&args[key + 1]) != VALUE_NUMBER) {
            malformed = true;
            continue;
        }
        ArgAsString(args, key);
        ArgAsReal(args, key + 1);
    }
    // Reported once after the loop, so three bad pairs still give a single message.
    if (malformed)
        ShowErrorMessage("malformed analytics parameter must be string, number pair", false);
}

// Shared by the phone stubs, which print it through "%s" so that the text is never taken as a
// format.
constexpr const char* kPhoneLine = "Windows Phone functionality not supported on this platform\n";

void F_WinphoneLine(ScriptValue*, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    DebugConsole->Output("%s", kPhoneLine);
}

void F_WinphoneWideContent(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    // Unlike F_WinphoneLine, which leaves the result alone, this name answers 0 as well as writing
    // the line.
    ReturnReal(result, 0.0);
    DebugConsole->Output("%s", kPhoneLine);
}

// The one-argument tile setters: the phone line for one string, else the setter's
// own usage line.
template <const char* const* Usage>
void F_WinphoneTileSetter(ScriptValue* result, CInstance*, CInstance*, int32_t argc, ScriptValue* args)
{
    // Set ahead of the argument test, so both the accepted and the refused call answer 0.
    ReturnReal(result, 0.0);
    // The count is tested first, so args[0] is not read when no argument was passed. Two strings
    // are refused just as one number is.
    if (argc == 1 && ValueKindOf(&args[0]) == VALUE_STRING)
        DebugConsole->Output("%s", kPhoneLine);
    else
        DebugConsole->Output("%s", *Usage);
}

// A string literal cannot be a template argument itself, so each text gets a named constant at
// namespace scope. Its address is what F_WinphoneTileSetter takes, and *Usage reads the text back.
#define TILE_USAGE(id, text) constexpr const char* id = "incorrect arguments to " text "\n";
// The adjacent literals join into one, so kTitle reads "incorrect arguments to
// winphone_tile_title( title )" followed by a line end.
TILE_USAGE(kTitle, "winphone_tile_title( title )")
TILE_USAGE(kBackTitle, "winphone_tile_back_title( title )")
TILE_USAGE(kBackContent, "winphone_tile_back_content( content )")
TILE_USAGE(kBackContentWide, "winphone_tile_back_content_wide( content )")
TILE_USAGE(kSmallBackgroundImage, "winphone_tile_small_background_image( filename )")
TILE_USAGE(kBackImage, "winphone_tile_back_image( filename )")
TILE_USAGE(kBackImageWide, "winphone_tile_back_image_wide( filename )")
TILE_USAGE(kFrontImage, "winphone_tile_front_image( filename )")
TILE_USAGE(kFrontImageSmall, "winphone_tile_front_image_small( filename )")
TILE_USAGE(kFrontImageWide, "winphone_tile_front_image_wide( filename )")
TILE_USAGE(kIconImage, "winphone_tile_icon_image( filename )")
TILE_USAGE(kSmallIconImage, "winphone_tile_small_icon_image( filename )")
#undef TILE_USAGE

void F_WinphoneTileCycleImages(ScriptValue* result, CInstance*, CInstance*, int32_t argc, ScriptValue* args)
{
    ReturnReal(result, 0.0);
    // One to nine arguments are accepted and just the first one's kind is looked at. The lower
    // bound comes before the read of args[0], so an empty call goes to the usage line without
    // touching it.
    if (argc >= 1 && argc <= 9 && ValueKindOf(&args[0]) == VALUE_STRING) {
        DebugConsole->Output("%s", kPhoneLine);
        return;
    }
    DebugConsole->Output("incorrect arguments to winphone_tile_cycle_images( filename1, filename2, ... up to "
                         "filename9 )\n");
    // The one-argument setters stop at their usage line; this name, registered with -1, also
    // raises a runtime error.
    ShowRuntimeError("Illegal argument count", false);
}

// Each row gives the script name, its handler and the argument count, with -1 for the two names
// whose handlers look at argc themselves. Several names may share a handler, so a change to one
// stub reaches every row that lists it: F_AdsDisable, for instance, serves one name with a slot
// and one without. When a count changes, check it against the indices the handler converts, since
// Convert silently passes over those beyond argc.
const BuiltinTableRow kStubRows[] = {
    {"ads_engagement_active", F_ReturnZero, 1},
    {"ads_engagement_available", F_ReturnZero, 1},
    {"ads_interstitial_available", F_ReturnZero, 0},
    {"ads_interstitial_display", F_ReturnZero, 0},
    {"achievement_load_progress", F_ReturnZero, 0},
    {"achievement_login_status", F_ReturnZero, 0},
    {"Qozo_OF_IsOnline", F_ReturnZero, 0},
    {"os_check_permission", F_ReturnZero, 1},
    {"os_request_permission", F_ReturnZero, 1},
    {"extension_stubfunc_real", F_ReturnZero, 0},
    {"Qozo_GetSessionKey", F_ReturnZero, 0},
    {"extension_stubfunc_string", F_ReturnEmptyString, 0},
    {"openfeint_accept_challenge", F_ReturnEmptyString, 0},
    {"Qozo_OF_AcceptChallenge", F_ReturnEmptyString, 0},
    {"clickable_add", F_NoEffect, 6},
    {"clickable_add_ext", F_NoEffect, 8},
    {"clickable_change", F_NoEffect, 4},
    {"clickable_change_ext", F_NoEffect, 5},
    {"clickable_delete", F_NoEffect, 1},
    {"clickable_exists", F_NoEffect, 1},
    {"clickable_set_style", F_NoEffect, 2},
    {"ads_engagement_launch", F_NoEffect, 1},
    {"ads_set_reward_callback", F_NoEffect, 1},
    {"achievement_get_challenges", F_NoEffect, 0},
    {"achievement_reset", F_NoEffect, 0},
    {"achievement_load_friends", F_NoEffect, 0},
    {"achievement_show_achievements", F_NoEffect, 0},
    {"achievement_show_leaderboards", F_NoEffect, 0},
    {"achievement_login", F_NoEffect, 0},
    {"Qozo_LoginAchievements", F_NoEffect, 0},
    {"achievement_logout", F_NoEffect, 0},
    {"Qozo_LogoutAchievements", F_NoEffect, 0},
    {"openfeint_start", F_NoEffect, 0},
    {"Qozo_OF_StartDashboard", F_NoEffect, 0},
    {"ads_setup", F_FirstAsString, 2},
    {"ads_event", F_FirstAsString, 1},
    {"ads_event_preload", F_FirstAsString, 1},
    {"analytics_event", F_FirstAsString, 1},
    {"achievement_get_pic", F_FirstAsString, 1},
    {"openfeint_send_invite", F_FirstAsString, 1},
    {"Qozo_OF_SendInvite", F_FirstAsString, 1},
    {"openfeint_set_url", F_FirstAsString, 1},
    {"Qozo_OF_SetURL", F_FirstAsString, 1},
    {"achievement_get_info", F_AchievementGetInfo, 1},
    {"achievement_load_leaderboard", F_AchievementLoadLeaderboard, 4},
    {"achievement_send_challenge", F_AchievementSendChallenge, 5},
    {"achievement_show_challenge_notifications", F_AchievementShowChallengeNotifications, 3},
    {"achievement_show", F_AchievementShow, 2},
    {"achievement_map_achievement", F_TwoStrings, 2},
    {"Qozo_OF_AddAchievement", F_TwoStrings, 2},
    {"achievement_map_leaderboard", F_AchievementMapLeaderboard, 3},
    {"Qozo_OF_AddLeaderboard", F_AchievementMapLeaderboard, 3},
    {"openfeint_send_challenge", F_ThreeStrings, 3},
    {"Qozo_OF_SendChallenge", F_ThreeStrings, 3},
    {"openfeint_send_social", F_ThreeStrings, 3},
    {"Qozo_OF_SendSocial", F_ThreeStrings, 3},
    {"openfeint_send_result", F_OpenfeintSendResult, 2},
    {"Qozo_OF_SendChallengeResult", F_OpenfeintSendResult, 2},
    {"shop_leave_rating", F_ShopLeaveRating, 4},
    {"Qozo_LeaveRating", F_ShopLeaveRating, 4},
    {"Qozo_EnableAds", F_QozoEnableAds, 5},
    {"ads_enable", F_AdsEnable, 3},
    {"ads_move", F_AdsMove, 3},
    {"ads_disable", F_AdsDisable, 1},
    {"Qozo_DisableAds", F_AdsDisable, 0},
    {"ads_get_display_width", F_AdsGetDisplaySize, 1},
    {"ads_get_display_height", F_AdsGetDisplaySize, 1},
    {"achievement_event", F_AchievementEvent, 1},
    {"analytics_event_ext", F_AnalyticsEventExt, -1},
    {"winphone_tile_count", F_WinphoneLine, 1},
    {"winphone_tile_background_color", F_WinphoneLine, 1},
    {"winphone_tile_background_colour", F_WinphoneLine, 1},
    {"winphone_tile_wide_content", F_WinphoneWideContent, 2},
    {"winphone_tile_title", F_WinphoneTileSetter<&kTitle>, 1},
    {"winphone_tile_back_title", F_WinphoneTileSetter<&kBackTitle>, 1},
    {"winphone_tile_back_content", F_WinphoneTileSetter<&kBackContent>, 1},
    {"winphone_tile_back_content_wide", F_WinphoneTileSetter<&kBackContentWide>, 1},
    {"winphone_tile_small_background_image", F_WinphoneTileSetter<&kSmallBackgroundImage>, 1},
    {"winphone_tile_back_image", F_WinphoneTileSetter<&kBackImage>, 1},
    {"winphone_tile_back_image_wide", F_WinphoneTileSetter<&kBackImageWide>, 1},
    {"winphone_tile_front_image", F_WinphoneTileSetter<&kFrontImage>, 1},
    {"winphone_tile_front_image_small", F_WinphoneTileSetter<&kFrontImageSmall>, 1},
    {"winphone_tile_front_image_wide", F_WinphoneTileSetter<&kFrontImageWide>, 1},
    {"winphone_tile_icon_image", F_WinphoneTileSetter<&kIconImage>, 1},
    {"winphone_tile_small_icon_image", F_WinphoneTileSetter<&kSmallIconImage>, 1},
    {"winphone_tile_cycle_images", F_WinphoneTileCycleImages, -1},
};

} // namespace

void Platform_RegisterServiceStubs()
{
    // No count goes with the table, so rows can be added or removed above without a change here.
    RegisterBuiltinTable(kStubRows);
}

// The platform's named constants and read-only variables.
#include "OSQueries.h"
#include "PlatformModule.h"

#include "BuiltinVariables.h"
#include "CodeConstant.h"
#include "GuiSettings.h"
#include "RunnerHooks.h"
#include "ScriptValue.h"

#include <cstring>

namespace {

// Supplies the platform's names to the engine in two ways. Constants are fixed numbers, copied
// into the engine's constant list at registration if the name is not there yet. Variables are rows
// of getter functions that work out their answer when called, from the OS queries or the GUI
// layer's client size. The two registration functions at the end are the only entry points, and
// Platform_Install hands both over as callbacks.
struct PlatformConstant {
    const char* name;
    double value;
};

// Names have to be unique, but values need not be: os_win32 and os_windows are both 0. Each
// os_llvm_ value is 65536 plus the plain system's number, so os_llvm_linux is 65536 + 6. os_linux
// has to stay equal to kOSTypeLinux, or scripts comparing os_type with it would fail.
const PlatformConstant kConstants[] = {
    {"os_unknown", -1}, {"os_win32", 0}, {"os_windows", 0}, {"os_macosx", 1}, {"os_psp", 2}, {"os_ios", 3},
    {"os_android", 4}, {"os_symbian", 5}, {"os_linux", 6}, {"os_winphone", 7}, {"os_tizen", 8},
    {"os_win8native", 9}, {"os_wiiu", 10}, {"os_3ds", 11}, {"os_psvita", 12}, {"os_bb10", 13}, {"os_ps4", 14},
    {"os_xboxone", 15}, {"os_ps3", 16}, {"os_xbox360", 17}, {"os_uwp", 18}, {"os_amazon", 19},
    {"os_llvm_win32", 65536}, {"os_llvm_macosx", 65537}, {"os_llvm_psp", 65538}, {"os_llvm_ios", 65539},
    {"os_llvm_android", 65540}, {"os_llvm_symbian", 65541}, {"os_llvm_linux", 65542},
    {"os_llvm_winphone", 65543},
    {"device_ios_unknown", -1}, {"device_ios_iphone", 0}, {"device_ios_iphone_retina", 1},
    {"device_ios_ipad", 2}, {"device_ios_ipad_retina", 3}, {"device_ios_iphone5", 4}, {"device_emulator", 256},
    {"device_tablet", 2},
    {"browser_not_a_browser", -1}, {"browser_unknown", 0}, {"browser_ie", 1}, {"browser_firefox", 2},
    {"browser_chrome", 3}, {"browser_safari", 4}, {"browser_safari_mobile", 5}, {"browser_opera", 6},
    {"browser_android_default", 7}, {"browser_windows_store", 8}, {"browser_tizen", 9},
    {"browser_ie_mobile", 10},
    {"of_challenge_win", 0}, {"of_challenge_lose", 1}, {"of_challenge_tie", 2},
    {"leaderboard_type_number", 0}, {"leaderboard_type_time_mins_secs", 1},
    {"achievement_our_info", 1002}, {"achievement_friends_info", 1003}, {"achievement_leaderboard_info", 1004},
    {"achievement_achievement_info", 1005}, {"achievement_pic_loaded", 1006},
    {"achievement_challenge_completed", 1007}, {"achievement_challenge_completed_by_remote", 1008},
    {"achievement_challenge_received", 1009}, {"achievement_challenge_list_received", 1010},
    {"achievement_challenge_launched", 1011}, {"achievement_stat_event", 1015},
    {"achievement_filter_all_players", 0}, {"achievement_filter_friends_only", 1},
    {"achievement_filter_favorites_only", 2}, {"achievement_filter_friends_alt", 3},
    {"achievement_type_achievement_challenge", 0}, {"achievement_type_achievement_score", 1},
    {"asset_unknown", -1}, {"asset_object", 0}, {"asset_sprite", 1}, {"asset_sound", 2}, {"asset_room", 3},
    {"asset_background", 4}, {"asset_path", 5}, {"asset_script", 6}, {"asset_font", 7}, {"asset_timeline", 8},
    {"ds_type_map", 1}, {"ds_type_list", 2}, {"ds_type_stack", 3}, {"ds_type_queue", 4}, {"ds_type_grid", 5},
    {"ds_type_priority", 6},
};

// Only for games of the second format.
const PlatformConstant kKeyboardConstants[] = {
    {"kbv_type_default", 0}, {"kbv_type_ascii", 1}, {"kbv_type_url", 2}, {"kbv_type_email", 3},
    {"kbv_type_numbers", 4}, {"kbv_type_phone", 5}, {"kbv_type_phone_name", 6},
    {"kbv_returnkey_default", 0}, {"kbv_returnkey_go", 1}, {"kbv_returnkey_google", 2},
    {"kbv_returnkey_join", 3}, {"kbv_returnkey_next", 4}, {"kbv_returnkey_route", 5},
    {"kbv_returnkey_search", 6}, {"kbv_returnkey_send", 7}, {"kbv_returnkey_yahoo", 8},
    {"kbv_returnkey_done", 9}, {"kbv_returnkey_continue", 10}, {"kbv_returnkey_emergency", 11},
    {"kbv_autocapitalize_none", 0}, {"kbv_autocapitalize_words", 1}, {"kbv_autocapitalize_sentences", 2},
    {"kbv_autocapitalize_characters", 3},
};

// The engine's own list already holds the operating systems; a name is defined once.
bool Defined(const char* name)
{
    // This is a linear search with an exact, case-sensitive comparison, repeated for each row that
    // AddMissing handles.
    for (int32_t i = 0; i < Code_Constant_Count(); ++i)
        if (std::strcmp(Code_Constant_Name(i), name) == 0)
            return true;
    return false;
}

// Taking the array by reference lets the compiler deduce N, so a table can grow without a separate
// count. A pointer would lose the length.
template <size_t N>
void AddMissing(const PlatformConstant (&constants)[N])
{
    // A name already on the list keeps its existing value, even if the row here holds a different
    // number.
    for (const PlatformConstant& constant : constants)
        if (!Defined(constant.name))
            Code_Constant_AddReal(constant.name, constant.value);
}

// Like the other getters here, it ignores the instance and the integer, because the answer belongs
// to the whole process, and it returns true once the value is written.
bool GetOSType(CInstance*, int32_t, ScriptValue* value)
{
    SetReal(value, OS_GetType());
    return true;
}

// The fixed -1 equals device_ios_unknown, so a script comparing os_device with that constant gets
// a match.
bool GetOSDevice(CInstance*, int32_t, ScriptValue* value)
{
    SetReal(value, -1.0);
    return true;
}

// The kernel is asked again on each call, and a failed query or unreadable release shows up as -1.
bool GetOSVersion(CInstance*, int32_t, ScriptValue* value)
{
    SetReal(value, OS_Version());
    return true;
}

// The fixed -1 is the value of browser_not_a_browser.
bool GetOSBrowser(CInstance*, int32_t, ScriptValue* value)
{
    SetReal(value, -1.0);
    return true;
}

// The width is that of the GUI layer's client area, read afresh on each call. Gui_ClientSize fills
// in both dimensions, so the height is fetched and dropped.
bool GetBrowserWidth(CInstance*, int32_t, ScriptValue* value)
{
    int32_t width = 0;
    int32_t height = 0;
    Gui_ClientSize(&width, &height);
    SetReal(value, width);
    return true;
}

// Makes the same query as GetBrowserWidth but keeps the other dimension.
bool GetBrowserHeight(CInstance*, int32_t, ScriptValue* value)
{
    int32_t width = 0;
    int32_t height = 0;
    Gui_ClientSize(&width, &height);
    SetReal(value, height);
    return true;
}

// The null in each row stands where a setter would go, which is what makes these variables
// read-only.
const BuiltinVariableRow kVariables[] = {
    {"os_type", GetOSType, nullptr},
    {"os_device", GetOSDevice, nullptr},
    {"os_version", GetOSVersion, nullptr},
    {"os_browser", GetOSBrowser, nullptr},
    {"browser_width", GetBrowserWidth, nullptr},
    {"browser_height", GetBrowserHeight, nullptr},
};

} // namespace

// Format2Game is read when this runs, so it has to be set before the constants are registered;
// otherwise the kbv_ names are left out.
void Platform_RegisterConstants()
{
    AddMissing(kConstants);
    if (Format2Game)
        AddMissing(kKeyboardConstants);
}

// Unlike the constants, these rows are handed over without a check for names already defined.
void Platform_RegisterVariables()
{
    AddBuiltinVariableRows(kVariables);
}

// The Windows 8 and UWP group: live tiles, the app bar, sharing, the settings
// charm and search have no counterpart on this desktop, so each name writes one
// line and answers 0.
#include "PlatformModule.h"

#include "BuiltinResults.h"
#include "Console.h"
#include "LibBuiltins.h"

namespace {

// Answers a group of script built-ins with one console line and a real 0, so a script that calls
// them carries on with a defined result. Two handlers do the work, one for the win8_ names and one
// for the uwp_ names, and they differ only in the text they write. A constant table ties each name
// to its handler, and a single call hands that table over for registration. The handlers keep no
// state of their own, so they may be called in any order.
void F_Win8NotSupported(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    DebugConsole->Output("Windows8 functionality not supported\n");
    ReturnReal(result, 0.0);
}

// This has to be a function of its own: a handler is not told which name it was called by, so the
// choice of handler in the table is what decides the wording.
void F_UwpNotSupported(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    DebugConsole->Output("Windows UWP functionality not supported\n");
    // The result slot is written on every call, whatever arguments came in; none of them is read,
    // which is why the parameters have no names.
    ReturnReal(result, 0.0);
}

// A row's handler must match its prefix, or the console names the wrong platform. The two groups
// are not copies of each other: the app bar's add_element row has 6 under win8_ and 7 under uwp_,
// and the share, search and settings charm names exist only under win8_.
const BuiltinTableRow kWin8Rows[] = {
    {"win8_livetile_tile_notification", F_Win8NotSupported, 4},
    {"win8_livetile_tile_clear", F_Win8NotSupported, 0},
    {"win8_livetile_badge_notification", F_Win8NotSupported, 1},
    {"win8_livetile_badge_clear", F_Win8NotSupported, 0},
    {"win8_livetile_queue_enable", F_Win8NotSupported, 1},
    {"win8_appbar_enable", F_Win8NotSupported, 1},
    {"win8_appbar_add_element", F_Win8NotSupported, 6},
    {"win8_appbar_remove_element", F_Win8NotSupported, 1},
    {"win8_share_image", F_Win8NotSupported, 3},
    {"win8_share_screenshot", F_Win8NotSupported, 2},
    {"win8_share_file", F_Win8NotSupported, 3},
    {"win8_share_url", F_Win8NotSupported, 3},
    {"win8_share_text", F_Win8NotSupported, 3},
    {"win8_settingscharm_add_entry", F_Win8NotSupported, 2},
    {"win8_settingscharm_add_html_entry", F_Win8NotSupported, 3},
    {"win8_settingscharm_add_xaml_entry", F_Win8NotSupported, 4},
    {"win8_settingscharm_set_xaml_property", F_Win8NotSupported, 4},
    {"win8_settingscharm_get_xaml_property", F_Win8NotSupported, 3},
    {"win8_settingscharm_remove_entry", F_Win8NotSupported, 1},
    {"win8_search_enable", F_Win8NotSupported, 1},
    {"win8_search_disable", F_Win8NotSupported, 0},
    {"win8_search_add_suggestions", F_Win8NotSupported, 1},
    {"win8_device_touchscreen_available", F_Win8NotSupported, 0},
    {"win8_secondarytile_pin", F_Win8NotSupported, 8},
    {"win8_secondarytile_delete", F_Win8NotSupported, 1},
    {"win8_secondarytile_badge_notification", F_Win8NotSupported, 2},
    {"win8_livetile_notification_begin", F_Win8NotSupported, 1},
    {"win8_livetile_notification_secondary_begin", F_Win8NotSupported, 2},
    {"win8_livetile_notification_expiry", F_Win8NotSupported, 1},
    {"win8_livetile_notification_tag", F_Win8NotSupported, 1},
    {"win8_livetile_notification_text_add", F_Win8NotSupported, 1},
    {"win8_livetile_notification_image_add", F_Win8NotSupported, 1},
    {"win8_livetile_notification_end", F_Win8NotSupported, 0},
    {"uwp_livetile_tile_clear", F_UwpNotSupported, 0},
    {"uwp_livetile_badge_notification", F_UwpNotSupported, 1},
    {"uwp_livetile_badge_clear", F_UwpNotSupported, 0},
    {"uwp_livetile_queue_enable", F_UwpNotSupported, 1},
    {"uwp_secondarytile_pin", F_UwpNotSupported, 8},
    {"uwp_secondarytile_delete", F_UwpNotSupported, 1},
    {"uwp_secondarytile_badge_notification", F_UwpNotSupported, 2},
    {"uwp_secondarytile_tile_clear", F_UwpNotSupported, 1},
    {"uwp_secondarytile_badge_clear", F_UwpNotSupported, 1},
    {"uwp_livetile_notification_begin", F_UwpNotSupported, 1},
    {"uwp_livetile_notification_secondary_begin", F_UwpNotSupported, 2},
    {"uwp_livetile_notification_expiry", F_UwpNotSupported, 1},
    {"uwp_livetile_notification_tag", F_UwpNotSupported, 1},
    {"uwp_livetile_notification_text_add", F_UwpNotSupported, 1},
    {"uwp_livetile_notification_image_add", F_UwpNotSupported, 1},
    {"uwp_livetile_notification_end", F_UwpNotSupported, 0},
    {"uwp_livetile_notification_template_add", F_UwpNotSupported, 1},
    {"uwp_appbar_enable", F_UwpNotSupported, 1},
    {"uwp_appbar_add_element", F_UwpNotSupported, 7},
    {"uwp_appbar_remove_element", F_UwpNotSupported, 1},
    {"uwp_device_touchscreen_available", F_UwpNotSupported, 0},
};

} // namespace

void Win8_RegisterFunctions()
{
    // The table has static storage, so its rows and name strings stay valid for the whole run.
    RegisterBuiltinTable(kWin8Rows);
}

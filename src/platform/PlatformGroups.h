// The platform group's families in this folder, registered by
// Platform_RegisterFunctions in the group's order.
#pragma once

// os_get_language .. code_is_compiled.
void Platform_RegisterOSQueries();
// qzg_player_* .. device_is_keypad_open.
void Platform_RegisterPlayerAndDevice();
// url_open .. base64_decode.
void Platform_RegisterUrlsAndDigests();
// achievement_post .. cloud_synchronise.
void Platform_RegisterAchievementsAndCloud();
// os_is_paused and its old name.
void Platform_RegisterPauseQuery();
// The console and store names, answering -1.
void Platform_RegisterConsoleStoreStubs();
// ads_engagement_active .. winphone_tile_cycle_images.
void Platform_RegisterServiceStubs();

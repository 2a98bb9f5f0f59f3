// The platform group's families in this folder, registered by
// Platform_RegisterFunctions in the group's order.
#pragma once

// os_get_language .. code_is_compiled.
void Platform_RegisterOSQueries();
// qzg_player_* .. device_is_keypad_open.
void Platform_RegisterPlayerAndDevice();
// url_open .. base64_decode.
void Platform_RegisterUrlsAndDigests();

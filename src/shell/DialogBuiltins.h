// The dialog members of the interaction group: splash settings, messages and
// questions, input queries, the login, the file choosers, show_error and the
// legacy members that only print. Registered in two runs around the high scores.
#pragma once

#include <cstdint>
#include <string>

struct ScriptValue;

// The legacy splash settings: stored for a splash screen that shows nothing here.
struct SplashSettings {
    std::string caption;
    int32_t width = 0, height = 0;
    double scale = 0;
    int32_t colour = 0;
    bool fullScreen = false, border = false, adapt = false, top = false, main = false, cursor = false;
    bool interrupt = false, stopKey = false, stopMouse = false;
};
extern SplashSettings Splash;

// The splash members and show_image .. load_info.
void RegisterDialogBuiltinsFirst();
// show_message_ext, the message settings and show_menu .. get_directory_alt.
void RegisterDialogBuiltinsSecond();

// Any value as text, with the old '#' line breaks (before the layer runtime); also
// the text of the message and caption actions.
std::string DialogText(const ScriptValue* value);

// The dialog, splash and legacy message members of the interaction group.
#include "DialogBuiltins.h"

#include "DebugLink.h"
#include "Dialogs.h"
#include "FileDialogs.h"
#include "InputState.h"
#include "LegacyShowFiles.h"
#include "Window.h"

#include "ArgGetters.h"
#include "BuiltinResults.h"
#include "CodeFunction.h"
#include "Console.h"
#include "DebugMessages.h"
#include "FileWhitelist.h"
#include "GameHeader.h"
#include "MemoryManager.h"
#include "PlatformSupport.h"
#include "RunnerHooks.h"
#include "RuntimeError.h"
#include "ValueText.h"

#include <cstdlib>
#include <cstring>
#include <vector>

// Script functions that open message, question, input and file dialogs, show splash files, and
// answer for members that have no implementation by printing a line. A modal handler prepares its
// text, tells the debugger where one may listen, holds a DebugDialogScope while the dialog runs,
// then clears the input. An async handler only files a request and returns its id. Splash is the
// state shared by the splash members: the setters change it, and it has to be set before a show
// call. Two tables at the end bind names to handlers and are registered separately.
SplashSettings Splash;

namespace {

// Gives every handler the one signature the tables need. Only result and args are named, so a
// handler can't check how many arguments came and relies on the count in its row.
#define BUILTIN(name) void name(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)

constexpr int32_t kDebuggerDialogMessage = 1;

bool DebuggerSeesDialogs()
{
    // Both must hold: the game is marked by Format2Game and its header doesn't switch the debugger
    // off.
    return Format2Game && !GameHeader.debuggerDisabled;
}

void Print(const char* text)
{
    // The text goes in as an argument, not as the format, so a percent sign in it prints as it is.
    OutputConsole->Output("%s", text);
}

BUILTIN(F_ShowMessage)
{
    (void)result;
    const std::string text = DialogText(&args[0]);
    // Queued before the box opens, because the code below it doesn't run again until the box has
    // closed.
    if (DebuggerSeesDialogs())
        Debug_QueueMessage(kDebuggerDialogMessage, "Show modal dialog");
    // Lives to the end of the function, so it spans the whole time the box is up.
    DebugDialogScope serve;
    MessageBoxUTF8(text.c_str());
    // Clearing comes after the box, so presses made while it was open don't linger as game input.
    IO_Clear();
}

BUILTIN(F_ShowQuestion)
{
    const std::string text = DialogText(&args[0]);
    if (DebuggerSeesDialogs())
        Debug_QueueMessage(kDebuggerDialogMessage, "Show modal dialog");
    DebugDialogScope serve;
    const int32_t answer = Question_Modal(Window_GetCaption(), text.c_str());
    IO_Clear();
    ReturnReal(result, answer);
}

BUILTIN(F_ShowMessageAsync)
{
    // No debugger message and no scope here: the call files the request and goes on. The input is
    // cleared at once, not when the answer arrives.
    const std::string text = DialogText(&args[0]);
    const int32_t id = DialogRequest_Message(Window_GetCaption(), text.c_str());
    IO_Clear();
    ReturnReal(result, id);
}

BUILTIN(F_ShowQuestionAsync)
{
    const std::string text = DialogText(&args[0]);
    const int32_t id = DialogRequest_Question(Window_GetCaption(), text.c_str());
    IO_Clear();
    ReturnReal(result, id);
}

// The answer text on OK, or false.
bool AskModal(const ScriptValue* args, std::string* answer)
{
    const std::string prompt = ArgAsString(args, 0);
    // The fallback goes through DialogText, which renders a value as text, so get_integer can pass
    // a number here; the prompt is read as a string.
    const std::string fallback = DialogText(&args[1]);
    char* text = nullptr;
    DebugDialogScope serve;
    const bool ok = InputQuery_Modal(Window_GetCaption(), prompt.c_str(), fallback.c_str(), &text);
    IO_Clear();
    // On cancel the caller's string stays as it was. OK with no text also leaves it alone but
    // still answers true.
    if (ok && text)
        *answer = text;
    // The buffer handed back by InputQuery_Modal belongs to this function and is released on both
    // paths; freeing null does nothing.
    std::free(text);
    return ok;
}

BUILTIN(F_GetInteger)
{
    std::string answer;
    // A cancel returns before result is written, so it keeps the value it had on entry.
    if (!AskModal(args, &answer))
        return;
    ReturnReal(result, Dialog_DecimalValue(answer.c_str()));
}

BUILTIN(F_GetString)
{
    std::string answer;
    // The answer flag is ignored on purpose of the empty start value: a cancel returns "", the
    // same as OK on an empty field.
    AskModal(args, &answer);
    ReturnString(result, answer.c_str());
}

BUILTIN(F_GetStringAsync)
{
    const std::string prompt = ArgAsString(args, 0);
    const std::string fallback = DialogText(&args[1]);
    ReturnReal(result, DialogRequest_InputQuery(Window_GetCaption(), prompt.c_str(), fallback.c_str()));
}

BUILTIN(F_GetLoginAsync)
{
    const std::string user = ArgAsString(args, 0);
    // Not const, because the wipe below overwrites its bytes in place. The wipe must stay after
    // the request, which still reads them.
    std::string password = ArgAsString(args, 1);
    ReturnReal(result, DialogRequest_Login(user.c_str(), password.c_str()));
    Dialog_Wipe(password.data(), password.size());
}

// A chosen path joins the read (open) or the write (save) whitelist.
void ReturnChosen(ScriptValue* result, const char* path, FileWhitelistEntry** list)
{
    // The dialog ran while this call's arguments were being evaluated, so it has already closed
    // here.
    IO_Clear();
    // A null or empty path means nothing was chosen and adds no entry. A real one is listed before
    // the script receives it, so it is in place by the time the script opens the file.
    if (path && *path)
        FileWhitelist_Add(list, path, false);
    ReturnString(result, path ? path : "");
}

// Four members from one body. The short forms have rows of two arguments, so args 2 and 3 may be
// read only when Extended is set; otherwise the dialog gets null for directory and title, not an
// empty string.
template <bool Save, bool Extended>
BUILTIN(F_GetFileName)
{
    const std::string filter = ArgAsString(args, 0);
    const std::string name = ArgAsString(args, 1);
    const std::string directory = Extended ? ArgAsString(args, 2) : "";
    const std::string title = Extended ? ArgAsString(args, 3) : "";
    const char* d = Extended ? directory.c_str() : nullptr;
    const char* t = Extended ? title.c_str() : nullptr;
    if (Save)
        ReturnChosen(result, GetSaveFileNameDialog(filter.c_str(), name.c_str(), d, t), &FileWriteWhitelist);
    else
        ReturnChosen(result, GetOpenFileNameDialog(filter.c_str(), name.c_str(), d, t), &FileReadWhitelist);
}

BUILTIN(F_ShowError)
{
    (void)result;
    const std::string text = ArgAsString(args, 0);
    const bool abort = ArgAsBool(args, 1);
    // Uses the same message number as the dialogs, with a different text. Unlike show_message, no
    // DebugDialogScope is held and the input isn't cleared here.
    if (DebuggerSeesDialogs())
        Debug_QueueMessage(kDebuggerDialogMessage, "Show error");
    ShowRuntimeError(text.c_str(), abort);
}

// The members that only print their message (and clear the input when marked).
template <const char* Text, bool Clears>
BUILTIN(F_Print)
{
    (void)args;
    (void)result;
    Print(Text);
    if (Clears)
        IO_Clear();
}

// The result a whole number: clang before 18 takes no floating-point template arguments.
template <const char* Text, bool Clears, int Result>
BUILTIN(F_PrintResult)
{
    // F_Print uses neither the instances nor the count, so nulls and 0 will do. The int result
    // becomes a real below: show_message_ext answers 1, show_menu 0.
    F_Print<Text, Clears>(result, nullptr, nullptr, 0, args);
    ReturnReal(result, Result);
}

template <const char* Text>
BUILTIN(F_PrintEmptyText)
{
    F_Print<Text, true>(result, nullptr, nullptr, 0, args);
    ReturnString(result, "");
}

// Named arrays, because a string literal can't be a template argument while an array with static
// storage can. Each text carries its own newline, as Print adds none.
constexpr char kGetColor[] = "get_color(def) is not implemented\n";
constexpr char kGetDirectory[] = "get_directory(dname) not implemented.\n";
constexpr char kGetDirectoryAlt[] = "get_directory_alt(capt,root) not implemented.\n";
constexpr char kShowMenu[] = "show_menu(str,default) not implemented.\n";
constexpr char kShowMenuPos[] = "show_menu_pos(X,Y,str,default) not implemented.\n";
constexpr char kShowMessageExt[] = "show_message_ext(str,but1,but2,but3) not impleneted\n";
constexpr char kShowInfo[] = "show_info(str) not supported\n";
constexpr char kLoadInfo[] = "load_info(str) not supported\n";
constexpr char kMessageBackground[] = "message_background(back) not impleneted\n";
constexpr char kMessageButton[] = "message_button(spr) not impleneted\n";
constexpr char kMessageAlpha[] = "message_alpha(alpha) not impleneted\n";
constexpr char kMessageTextFont[] = "message_text_font(name,size,color,style) not impleneted\n";
constexpr char kMessageButtonFont[] = "message_button_font(name,size,color,style) not impleneted\n";
constexpr char kMessageInputFont[] = "message_input_font(name,size,color,style) not impleneted\n";
constexpr char kMessageMouseColor[] = "message_mouse_color(col) not impleneted\n";
constexpr char kMessageInputColor[] = "message_input_color(col) not impleneted\n";
constexpr char kMessagePosition[] = "message_position(x,y) not impleneted\n";
constexpr char kMessageSize[] = "message_size(w,h)not impleneted\n";
constexpr char kMessageCaption[] = "message_caption(show,str) not impleneted\n";

// show_image, show_text and show_video: the full-screen flag picks between the
// splash's full screen and its main-window settings.
void SetSplashScreen(const ScriptValue* args)
{
    // With a true flag fullScreen becomes true and main false; with a false flag they swap. Both
    // stay set in Splash after the call and so affect later splash_show calls.
    Splash.fullScreen = ArgAsBool(args, 1);
    Splash.main = !Splash.fullScreen;
}

BUILTIN(F_ShowImage)
{
    (void)result;
    // Must come before the show call, which takes only the file name.
    SetSplashScreen(args);
    if (!ShowImageFile(ArgAsString(args, 0)))
        MessageBoxUTF8("Image file not found.");
    IO_Clear();
}

BUILTIN(F_ShowText)
{
    (void)result;
    SetSplashScreen(args);
    // The colour also stays in Splash, just as if splash_set_color had set it.
    Splash.colour = ArgAsInt32(args, 2);
    if (!ShowTextFile(ArgAsString(args, 0)))
        MessageBoxUTF8("Text file not found.");
    IO_Clear();
}

BUILTIN(F_ShowVideo)
{
    (void)result;
    SetSplashScreen(args);
    if (!ShowVideoFile(ArgAsString(args, 0)))
        MessageBoxUTF8("Video file not found (or name too long).");
    IO_Clear();
}

// One body for image, text and video, with the loader and its failure text fixed at compile time.
// It leaves Splash alone, so the earlier setters decide how the file is shown. The second argument
// is converted and dropped.
template <bool (*Show)(const char*), const char* Missing>
BUILTIN(F_SplashShow)
{
    (void)result;
    const std::string name = ArgAsString(args, 0);
    (void)ArgAsReal(args, 1);
    if (!Show(name.c_str()))
        MessageBoxUTF8(Missing);
    IO_Clear();
}

constexpr char kImageMissing[] = "Image file not found.";
constexpr char kTextMissing[] = "Text file not found.";
constexpr char kVideoMissing[] = "Video file not found (or name too long).";

BUILTIN(F_SplashSetCaption)
{
    (void)result;
    Splash.caption = ArgAsString(args, 0);
}

BUILTIN(F_SplashSetSize)
{
    (void)result;
    Splash.width = ArgAsInt32(args, 0);
    Splash.height = ArgAsInt32(args, 1);
}

BUILTIN(F_SplashSetScale)
{
    (void)result;
    Splash.scale = ArgAsReal(args, 0);
}

BUILTIN(F_SplashSetColor)
{
    (void)result;
    Splash.colour = ArgAsInt32(args, 0);
}

// The member pointer is a template argument, so each flag gets its own plain function for the
// table. Setting fullScreen this way doesn't touch main, unlike SetSplashScreen.
template <bool SplashSettings::*Flag>
BUILTIN(F_SplashSetFlag)
{
    (void)result;
    Splash.*Flag = ArgAsBool(args, 0);
}

#undef BUILTIN

struct Row {
    const char* name;
    BuiltinFunction function;
    // Must exceed the highest args index the handler reads: get_save_filename_ext reads up to
    // args[3], so its row says 4.
    int32_t arguments;
};

const Row kFirst[] = {
    {"splash_show_image", F_SplashShow<&ShowImageFile, kImageMissing>, 2},
    {"splash_show_text", F_SplashShow<&ShowTextFile, kTextMissing>, 2},
    {"splash_show_video", F_SplashShow<&ShowVideoFile, kVideoMissing>, 2},
    {"splash_set_caption", F_SplashSetCaption, 1},
    {"splash_set_size", F_SplashSetSize, 2},
    {"splash_set_scale", F_SplashSetScale, 1},
    {"splash_set_color", F_SplashSetColor, 1},
    {"splash_set_fullscreen", F_SplashSetFlag<&SplashSettings::fullScreen>, 1},
    {"splash_set_border", F_SplashSetFlag<&SplashSettings::border>, 1},
    {"splash_set_adapt", F_SplashSetFlag<&SplashSettings::adapt>, 1},
    {"splash_set_top", F_SplashSetFlag<&SplashSettings::top>, 1},
    {"splash_set_main", F_SplashSetFlag<&SplashSettings::main>, 1},
    {"splash_set_cursor", F_SplashSetFlag<&SplashSettings::cursor>, 1},
    {"splash_set_interrupt", F_SplashSetFlag<&SplashSettings::interrupt>, 1},
    {"splash_set_stop_key", F_SplashSetFlag<&SplashSettings::stopKey>, 1},
    {"splash_set_stop_mouse", F_SplashSetFlag<&SplashSettings::stopMouse>, 1},
    {"show_image", F_ShowImage, 3},
    {"show_video", F_ShowVideo, 3},
    {"show_text", F_ShowText, 4},
    {"show_message", F_ShowMessage, 1},
    {"show_question", F_ShowQuestion, 1},
    {"show_message_async", F_ShowMessageAsync, 1},
    {"show_question_async", F_ShowQuestionAsync, 1},
    {"show_error", F_ShowError, 2},
    {"show_info", F_Print<kShowInfo, true>, 0},
    {"load_info", F_PrintResult<kLoadInfo, false, 0>, 1},
};

// Both get_integer_async and get_string_async use F_GetStringAsync, so a change there reaches
// both.
const Row kSecond[] = {
    {"show_message_ext", F_PrintResult<kShowMessageExt, true, 1>, 4},
    {"message_background", F_Print<kMessageBackground, false>, 1},
    {"message_button", F_Print<kMessageButton, false>, 1},
    {"message_alpha", F_Print<kMessageAlpha, false>, 1},
    {"message_text_font", F_Print<kMessageTextFont, false>, 4},
    {"message_button_font", F_Print<kMessageButtonFont, false>, 4},
    {"message_input_font", F_Print<kMessageInputFont, false>, 4},
    {"message_mouse_color", F_Print<kMessageMouseColor, false>, 1},
    {"message_input_color", F_Print<kMessageInputColor, false>, 1},
    {"message_position", F_Print<kMessagePosition, false>, 2},
    {"message_size", F_Print<kMessageSize, false>, 2},
    {"message_caption", F_Print<kMessageCaption, false>, 2},
    {"show_menu", F_PrintResult<kShowMenu, true, 0>, 2},
    {"show_menu_pos", F_PrintResult<kShowMenuPos, true, 0>, 4},
    {"get_integer", F_GetInteger, 2},
    {"get_integer_async", F_GetStringAsync, 2},
    {"get_string", F_GetString, 2},
    {"get_string_async", F_GetStringAsync, 2},
    {"get_login_async", F_GetLoginAsync, 2},
    {"get_color", F_PrintResult<kGetColor, true, 0>, 1},
    {"get_open_filename", F_GetFileName<false, false>, 2},
    {"get_save_filename", F_GetFileName<true, false>, 2},
    {"get_open_filename_ext", F_GetFileName<false, true>, 4},
    {"get_save_filename_ext", F_GetFileName<true, true>, 4},
    {"get_directory", F_PrintEmptyText<kGetDirectory>, 1},
    {"get_directory_alt", F_PrintEmptyText<kGetDirectoryAlt>, 2},
};

// N comes from the array itself, so a new row needs no count changed. Rows are added in table
// order.
template <size_t N>
void Register(const Row (&rows)[N])
{
    for (const Row& row : rows)
        Code_Function_Add(row.name, row.function, row.arguments);
}

} // namespace

void RegisterDialogBuiltinsFirst()
{
    Register(kFirst);
}

void RegisterDialogBuiltinsSecond()
{
    Register(kSecond);
}

std::string DialogText(const ScriptValue* value)
{
    char* start = nullptr;
    char* position = nullptr;
    int32_t capacity = 0;
    // Given the addresses of all three, ValueToText can supply the buffer; start is what has to be
    // freed afterwards.
    ValueToText(&position, &start, &capacity, value);
    std::vector<char> text;
    // A null start leaves the vector empty, and the zero added below then makes it an empty
    // string. The length leaves out the terminator, so "ab" copies two bytes and ends up as three.
    if (start)
        text.assign(start, start + std::strlen(start));
    text.push_back(0);
    // Released only once the text has been copied out.
    MEM_FREE(start);
    // Works in place and is given no length, hence the writable, terminated copy. The return then
    // builds a string up to the first zero.
    ConvertDialogText(text.data());
    return text.data();
}

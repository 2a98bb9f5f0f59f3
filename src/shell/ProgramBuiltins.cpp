// Window and device handles, program priority and title, clipboard.
#include "ProgramBuiltins.h"

#include "Window.h"
#include "WindowBackend.h"

#include "ArgGetters.h"
#include "BuiltinResults.h"
#include "CodeFunction.h"
#include "GraphicsDisplay.h"

#include <cerrno>
#include <cstdlib>
#include <sys/resource.h>

namespace {

// The instances and the argument count stay unnamed, so a body built with this can use only its
// result slot and its arguments.
#define BUILTIN(name) void name(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)

// A pointer-kind value holding a checked handle, never an address.
void ReturnHandle(ScriptValue* result, int64_t handle)
{
    // Handle 0 is stored as a pointer-kind value too, so "none" differs from a real handle by its
    // number, not by its kind.
    result->v64 = handle;
    result->flags = 0;
    result->kind = VALUE_PTR;
}

BUILTIN(F_WindowHandle)
{
    (void)args;
    ReturnHandle(result, MainWindowInfo.created ? kMainWindowHandle : 0);
}

BUILTIN(F_WindowDevice)
{
    (void)args;
    ReturnHandle(result, GraphicsDisplay.device ? kDeviceHandle : 0);
}

// A refused change (EPERM for a higher priority without the right) is ignored.
BUILTIN(F_SetProgramPriority)
{
    (void)result;
    errno = 0;
    (void)setpriority(PRIO_PROCESS, 0, ProgramPriority_Nice(ArgAsInt32(args, 0)));
}

// Only the window's title changes; the stored caption stays.
BUILTIN(F_SetApplicationTitle)
{
    (void)result;
    // The UTF-8 string is a temporary that dies when this statement ends, so the pointer is good
    // only during the call.
    if (WindowBackend.setTitle && MainWindowInfo.created)
        WindowBackend.setTitle(Latin1ToUTF8(ArgAsString(args, 0)).c_str());
}

BUILTIN(F_ClipboardHasText)
{
    (void)args;
    // A back end without this hook answers 0, the same as an empty clipboard.
    ReturnReal(result, WindowBackend.clipboardHasText && WindowBackend.clipboardHasText() ? 1 : 0);
}

BUILTIN(F_ClipboardSetText)
{
    (void)result;
    if (WindowBackend.clipboardSetText) {
        const char* text = ArgAsString(args, 0);
        WindowBackend.clipboardSetText(text ? text : "");
    }
}

BUILTIN(F_ClipboardGetText)
{
    (void)args;
    // The hook hands over ownership: its block must come from malloc, since std::free releases it
    // here, and only after ReturnString has read it. A null, from a missing hook or from the hook
    // itself, gives "", and freeing null does nothing.
    char* text = WindowBackend.clipboardGetText ? WindowBackend.clipboardGetText() : nullptr;
    ReturnString(result, text ? text : "");
    std::free(text);
}

#undef BUILTIN

} // namespace

int32_t ProgramPriority_Nice(int32_t priority)
{
    // Indexed by priority + 3: -3 takes entry 0 (nice 19), 0 takes entry 3 (nice 0), 3 takes entry
    // 6 (nice -15). The range test must change together with the table; a number outside it gets
    // nice 0.
    static const int32_t kNice[7] = {19, 10, 5, 0, -5, -10, -15};
    return priority >= -3 && priority <= 3 ? kNice[priority + 3] : 0;
}

std::string Latin1ToUTF8(const char* bytes)
{
    std::string text;
    for (const char* p = bytes ? bytes : ""; *p; ++p) {
        // Plain char may be signed; without the cast, bytes from 0x80 up would compare as negative
        // and pass for ASCII.
        const auto c = static_cast<unsigned char>(*p);
        if (c < 0x80) {
            text += static_cast<char>(c);
        } else {
            // The top two bits go in the lead byte and the low six in the second: 0xE9 becomes
            // 0xC3 0xA9.
            text += static_cast<char>(0xC0 | (c >> 6));
            text += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return text;
}

void RegisterWindowHandleBuiltins()
{
    Code_Function_Add("window_handle", F_WindowHandle, 0);
    Code_Function_Add("window_device", F_WindowDevice, 0);
}

void RegisterProgramBuiltins()
{
    // The last number matches the arguments the body reads: both of these read args[0].
    Code_Function_Add("set_program_priority", F_SetProgramPriority, 1);
    Code_Function_Add("set_application_title", F_SetApplicationTitle, 1);
}

void RegisterClipboardBuiltins()
{
    Code_Function_Add("clipboard_has_text", F_ClipboardHasText, 0);
    Code_Function_Add("clipboard_set_text", F_ClipboardSetText, 1);
    Code_Function_Add("clipboard_get_text", F_ClipboardGetText, 0);
}

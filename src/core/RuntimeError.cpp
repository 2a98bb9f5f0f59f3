// The run-time error path: raise, report, record, dialog text. Reports run on the
// main thread; the texts are cut to their fixed buffers rather than overflow them.
#include "RuntimeError.h"

#include "Console.h"
#include "MemoryManager.h"
#include "ProcessExit.h"
#include "RefString.h"
#include "RunnerHooks.h"
#include "RunnerState.h"
#include "StackTrace.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Turns a run-time error into a report, shows it through the installed hooks or on standard error,
// and records it in ErrorState. RaiseRuntimeError formats the message and lets the catching flag
// and the raise handler take it first; otherwise ShowRuntimeError adds the event context and call
// stack and hands the report to ShowErrorMessage, which keeps it as the last error and, on an
// abort, requests the quit. CurrentEvent must describe the running event beforehand, because the
// wording is chosen from it. While aborting is set, further reports are dropped.
constinit CurrentEventState CurrentEvent;
constinit RuntimeErrorState ErrorState;
constinit ErrorDialogRequest ErrorDialog;
constinit RuntimeErrorHooks ErrorHooks;

namespace {

constexpr size_t kRaiseBufferSize = 1024;
constexpr size_t kContextBufferSize = 32768;
constexpr const char* kDashLine =
    "--------------------------------------------------------------------------------------------\n";
constexpr const char* kHashLine =
    "############################################################################################\n";
constexpr const char* kDialogRule = "___________________________________________";

const char* NameOr(const char* name)
{
    return name ? name : "<undefined>";
}

const char* RoomName(int32_t room)
{
    return NameOr(ErrorHooks.roomName ? ErrorHooks.roomName(room) : nullptr);
}

const char* ObjectName(int32_t object)
{
    return NameOr(ErrorHooks.objectName ? ErrorHooks.objectName(object) : nullptr);
}

const char* TimeLineName(int32_t timeLine)
{
    return NameOr(ErrorHooks.timeLineName ? ErrorHooks.timeLineName(timeLine) : nullptr);
}

const char* EventName(int32_t type, int32_t subtype)
{
    return NameOr(ErrorHooks.eventName ? ErrorHooks.eventName(type, subtype) : nullptr);
}

bool BytecodeContext(VMErrorContext* context)
{
    return ErrorHooks.bytecodeContext && ErrorHooks.bytecodeContext(context);
}

// The number that ends a name, or fallback when it ends in no digit.
int32_t TrailingNumber(const char* name, int32_t fallback)
{
    // Steps back from the end over the digits: a name ending in "_12" gives 12. The digits > name
    // test stops the walk at the start when the whole name is digits.
    const char* end = name + std::strlen(name);
    const char* digits = end;
    while (digits > name && digits[-1] >= '0' && digits[-1] <= '9')
        --digits;
    return digits == end ? fallback : static_cast<int32_t>(std::atol(digits));
}

// Reports count actions from one, so actionIndex 0 shows as 1. When the bytecode has debug info
// and its script name matches, the number at the end of that name wins; a matching name without
// one keeps the index-based number.
int32_t ActionNumber()
{
    int32_t action = CurrentEvent.actionIndex + 1;
    VMErrorContext vm;
    if (BytecodeContext(&vm) && vm.hasDebugInfo && vm.scriptName && std::strncmp(vm.scriptName, "kzl_Object_", 10) == 0)
        action = TrailingNumber(vm.scriptName, action);
    return action;
}

void WriteCallStack(TErrStreamConsole& console)
{
    console.Output("%s", kDashLine);
    // Follows the frames from the head back through their callers; a negative line means that no
    // line number is printed.
    for (const StackTraceFrame* frame = StackTrace_Head(); frame; frame = frame->previous) {
        const char* name = frame->name ? frame->name : "";
        if (frame->line < 0)
            console.Output("called from - %s\n", name);
        else
            console.Output("called from - %s (line %d)\n", name, frame->line);
    }
}

// Text must have room for kContextBufferSize bytes; snprintf cuts a longer result there and still
// terminates it. The event type decides which CurrentEvent fields are read.
void FormatContext(char* text, const char* prefix, const char* message)
{
    const CurrentEventState& event = CurrentEvent;
    switch (event.eventType) {
    case kEventRoomCreationCode:
        std::snprintf(text, kContextBufferSize, "%sFATAL ERROR in Room Creation Code for room %s\n\n\n%s\n", prefix,
                      RoomName(event.roomIndex), message);
        break;
    case kEventShaderCompilation:
        std::snprintf(text, kContextBufferSize, "%s%s\n\n\n%s\n",
                      event.shaderKind ? "FATAL ERROR in Fragment Shader compilation\n\nShaderName: "
                                       : "FATAL ERROR in Vertex Shader compilation\n\nShaderName: ",
                      event.shaderName ? event.shaderName : "", message);
        break;
    // For a time line, objectIndex holds the time line's index and eventSubtype the step, so
    // neither goes through the object or event name hooks.
    case kEventTimeLineMoment:
        std::snprintf(text, kContextBufferSize, "%sERROR in\naction number %d\nat time step%d\nof time line %s:\n\n\n%s",
                      prefix, ActionNumber(), event.eventSubtype, TimeLineName(event.objectIndex), message);
        break;
    default:
        std::snprintf(text, kContextBufferSize, "%sERROR in\naction number %d\nof %s\nfor object %s:\n\n\n%s", prefix,
                      ActionNumber(), EventName(event.eventType, event.eventSubtype), ObjectName(event.objectIndex),
                      message);
        break;
    }
}

void WriteBytecodeLine(TErrStreamConsole& console)
{
    VMErrorContext vm;
    // The context is read only after the hook has answered true; without a hook or bytecode the
    // report simply lacks this line.
    if (!BytecodeContext(&vm))
        return;
    if (vm.hasDebugInfo)
        console.Output(" at %s (line %d) - %s\n", vm.scriptName ? vm.scriptName : "", vm.line,
                       vm.sourceLine ? vm.sourceLine : "");
    else
        console.Output("at %s\n", vm.codeName ? vm.codeName : "");
}

void ReplaceLastError(const char* text)
{
    ReleaseRefString(ErrorState.lastError);
    ErrorState.lastError = new RefString(text);
}

// The dialog's line layout: CR, LF and their pairs end a line; a tab is seven spaces.
std::string DialogLayout(const char* text)
{
    char head[64];
    std::snprintf(head, sizeof head, "\r\n%s\r\n", kDialogRule);
    std::string out = head;
    std::string line;
    for (const char* p = text; *p; ++p) {
        if (*p == '\r' || *p == '\n') {
            out += line;
            out += "\r\n";
            line.clear();
            // A second CR or LF is swallowed with the first, whichever it is: "\r\n" gives one
            // break, and "\n\n\n" gives two.
            if (p[1] == '\r' || p[1] == '\n')
                ++p;
        } else if (*p == '\t') {
            line += "       ";
        } else {
            line += *p;
        }
    }
    // Text after the last line break is still in line and would be lost without this; it gets no
    // break of its own.
    out += line;
    return out;
}

void StoreDialogRequest(const std::string& text, bool choice)
{
    // ErrorDialog owns its text, so the previous request's block is freed first. The new text
    // stays valid until the next request or RuntimeError_ResetState.
    MEM_FREE(ErrorDialog.text);
    ErrorDialog.text = static_cast<char*>(MEM_ALLOC(text.size() + 1));
    std::memcpy(ErrorDialog.text, text.c_str(), text.size() + 1);
    ErrorDialog.choice = choice ? 1 : 0;
}

// An answer of 1 makes ErrorDialogText return true, which ShowErrorMessage takes as abort. Without
// a dialog hook the text goes to standard error and the answer is 0, so a choice then means carry
// on.
int ShowDialog()
{
    if (ErrorHooks.showErrorDialog)
        return ErrorHooks.showErrorDialog();
    std::fprintf(stderr, "%s\n", ErrorDialog.text);
    std::fflush(stderr);
    return 0;
}

[[noreturn]] void ExitProcess(int code)
{
    Process_Exit(code);
}

} // namespace

void RaiseRuntimeError(const char* format, ...)
{
    // While errors are caught, only the flag is set: the message is not even formatted, and
    // control returns to the caller, which must be able to go on after a raise.
    if (ErrorState.errorsCaught) {
        ErrorState.errorRaised = true;
        return;
    }
    char message[kRaiseBufferSize];
    va_list args;
    va_start(args, format);
    message[0] = '\0';
    if (format)
        std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    // A handler that returns true has taken the error over, so nothing is reported and the process
    // does not exit.
    if (ErrorHooks.raiseHandler && ErrorHooks.raiseHandler(message))
        return;
    ShowRuntimeError(message, true);
    // A run started by another game ends through the hook and returns to the caller instead of
    // exiting the process here.
    if (ErrorState.startedByAnotherGame && ErrorHooks.gameEnd) {
        ErrorHooks.gameEnd();
        return;
    }
    ExitProcess(1);
}

void ShowRuntimeError(const char* message, bool fatal)
{
    // Set for non-fatal errors too, and before the aborting test, so even a report that is not
    // shown leaves the exit code at 1.
    ErrorState.exitCode = 1;
    const char* prefix = fatal ? "FATAL " : "";
    TErrStreamConsole stack;
    // The stack is written to its own console first because it is appended last, after the context
    // and the closing hash line.
    WriteCallStack(stack);

    auto* context = static_cast<char*>(MEM_ALLOC(kContextBufferSize));
    FormatContext(context, prefix, message ? message : "");

    TErrStreamConsole report;
    report.Output("%s", kHashLine);
    report.Output("%s\n", context);
    WriteBytecodeLine(report);
    report.Output("%s", kHashLine);
    report.Output("%s", stack.Text());
    MEM_FREE(context);

    if (!ErrorState.aborting)
        ShowErrorMessage(report.Text(), fatal);
}

void ShowErrorMessage(const char* text, bool abort)
{
    // An error raised while the game is already being aborted must not open another dialog or
    // replace the recorded error.
    if (ErrorState.aborting)
        return;
    if (!text)
        text = "";
    if (ErrorState.everyErrorAborts)
        abort = true;
    if (!RunnerHeadless) {
        if (ErrorHooks.beforeDialog)
            ErrorHooks.beforeDialog();
        // When the abort is already decided the dialog offers no choice and its answer is ignored;
        // otherwise the answer decides. With errorsShown off, no dialog opens and abort stays as
        // it was.
        if (ErrorState.errorsShown) {
            if (abort)
                ErrorDialogText(text, false);
            else
                abort = ErrorDialogText(text, true);
        }
    } else {
        // Nothing modal runs headless: the report goes to standard error instead.
        std::fprintf(stderr, "%s\n", text);
        std::fflush(stderr);
    }
    if (ErrorHooks.clearInput)
        ErrorHooks.clearInput();
    ReplaceLastError(text);
    // A caught error is still recorded as the last error; only the console line is left out.
    if (!ErrorState.errorsCaught)
        OutputConsole->Output("ERROR!!! :: %s\n", text);
    ErrorState.errorOccurred = true;
    if (abort) {
        // Set before the quit hook runs, so an error reported from inside that hook returns at the
        // top of this function.
        ErrorState.aborting = true;
        PendingRoomChange = kRoomChangeQuit;
        if (ErrorHooks.postQuit)
            ErrorHooks.postQuit();
    }
}

bool ErrorDialogText(const char* text, bool choice)
{
    if (ErrorHooks.beforeDialog)
        ErrorHooks.beforeDialog();
    // Stored before the debugger is asked, because the debugger break and the dialog both read the
    // text from ErrorDialog.
    StoreDialogRequest(DialogLayout(text ? text : ""), choice);
    if (ErrorHooks.debuggerConnected && ErrorHooks.debuggerConnected()) {
        if (ErrorHooks.debuggerErrorBreak)
            ErrorHooks.debuggerErrorBreak(ErrorDialog.text);
        // The debugger stands in for the dialog, and false means that no abort was chosen, so a
        // non-fatal error lets the run go on.
        return false;
    }
    return ShowDialog() == 1;
}

void RuntimeError_ResetState()
{
    // The owned holder and text are released before the structs are overwritten, which would
    // otherwise lose the pointers to them. ErrorHooks is left alone, so the installed hooks stay
    // in place after a reset.
    ErrorState.lastError = ReleaseRefString(ErrorState.lastError);
    MEM_FREE(ErrorDialog.text);
    ErrorDialog = ErrorDialogRequest{};
    ErrorState = RuntimeErrorState{};
    CurrentEvent = CurrentEventState{};
}

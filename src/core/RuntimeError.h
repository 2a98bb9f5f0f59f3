// Run-time errors: the fatal raise, the error report with the event context and the
// stack-trace chain, the recorded last error and the error dialog's text. Names and
// services of subsystems built above the core come in through ErrorHooks.
#pragma once

#include <cstdint>

struct RefString;

// The event context the event dispatch keeps while code runs.
constexpr int32_t kEventRoomCreationCode = -2;
constexpr int32_t kEventShaderCompilation = -1;
constexpr int32_t kEventTimeLineMoment = 100000;

struct CurrentEventState {
    int32_t eventType = 0;        // an event type, or one of the three codes above
    int32_t eventSubtype = 0;     // the step for a time-line moment
    int32_t objectIndex = -1;     // the time line's index for a time-line moment
    int32_t actionIndex = 0;
    uint8_t shaderKind = 0;       // shader errors: 0 vertex, otherwise fragment
    const char* shaderName = nullptr;
    int32_t roomIndex = -1;
};
extern CurrentEventState CurrentEvent;

struct RuntimeErrorState {
    bool errorsCaught = false;       // raises are only counted while set
    bool errorRaised = false;        // set by a raise while errors are caught
    bool errorOccurred = false;      // `error_occurred`
    RefString* lastError = nullptr;  // `error_last`
    bool aborting = false;           // a report ended the game; later reports do nothing
    bool everyErrorAborts = false;   // game option
    bool errorsShown = true;         // cleared by -noerrors
    bool startedByAnotherGame = false;
    bool returnToCallingGame = false; // the -exit path
    int32_t exitCode = 0;
};
extern RuntimeErrorState ErrorState;

// What the error dialog shows; the dialog reads it.
struct ErrorDialogRequest {
    char* text = nullptr;            // memory-manager block owned here
    uint8_t choice = 0;              // 1: the user may choose to continue
};
extern ErrorDialogRequest ErrorDialog;

// The running bytecode as the report names it.
struct VMErrorContext {
    const char* codeName = nullptr;
    bool hasDebugInfo = false;
    const char* scriptName = nullptr;
    int32_t line = 0;
    const char* sourceLine = nullptr;
};

// Installed by the subsystems that own each service; a null entry takes the
// fallback named beside it.
struct RuntimeErrorHooks {
    const char* (*roomName)(int32_t room) = nullptr;            // "<undefined>"
    const char* (*objectName)(int32_t object) = nullptr;        // "<undefined>"
    const char* (*timeLineName)(int32_t timeLine) = nullptr;    // "<undefined>"
    const char* (*eventName)(int32_t type, int32_t subtype) = nullptr; // "<undefined>"
    bool (*bytecodeContext)(VMErrorContext* out) = nullptr;     // no bytecode running
    bool (*debuggerConnected)() = nullptr;                      // never connected
    void (*debuggerErrorBreak)(const char* text) = nullptr;
    void (*beforeDialog)() = nullptr;                           // nothing
    int (*showErrorDialog)() = nullptr;                         // the text to standard error, 0
    void (*clearInput)() = nullptr;                             // nothing
    void (*postQuit)() = nullptr;                               // nothing
    void (*gameEnd)() = nullptr;                                // the process exits
    // A catch boundary above the runtime (a tool that runs built-ins one by one)
    // takes an uncaught raise's message; true: handled, no report, no exit.
    bool (*raiseHandler)(const char* message) = nullptr;        // report and exit
};
extern RuntimeErrorHooks ErrorHooks;

// A fatal run-time error: only counted while errors are caught; otherwise reported,
// then the game ends (a game started by another game) or the process exits with 1.
void RaiseRuntimeError(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Builds the report for message (null: empty) and shows it; fatal adds "FATAL ".
void ShowRuntimeError(const char* message, bool fatal);
// Records text as the last error, shows it and, when abort, ends the game.
void ShowErrorMessage(const char* text, bool abort);
// Shows text in the error dialog; true when the user chose to abort.
bool ErrorDialogText(const char* text, bool choice);
// The runner restarts for another game: every flag back to its start value, the
// last error and the dialog text dropped.
void RuntimeError_ResetState();

// Tries an operation with errors caught, restoring both flags afterwards.
class ErrorCatchScope {
public:
    ErrorCatchScope() : m_caught(ErrorState.errorsCaught), m_raised(ErrorState.errorRaised)
    {
        ErrorState.errorsCaught = true;
        ErrorState.errorRaised = false;
    }
    ~ErrorCatchScope()
    {
        ErrorState.errorsCaught = m_caught;
        ErrorState.errorRaised = m_raised;
    }
    ErrorCatchScope(const ErrorCatchScope&) = delete;
    ErrorCatchScope& operator=(const ErrorCatchScope&) = delete;
    bool Raised() const { return ErrorState.errorRaised; }

private:
    bool m_caught;
    bool m_raised;
};

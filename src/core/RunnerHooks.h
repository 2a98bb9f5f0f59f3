// Runner-wide flags and hooks that the core reads but higher layers own: the
// shell sets the headless flag and installs the real message pump and message
// box; the data loader sets the header-derived format flag.
#pragma once

#include <atomic>
#include <cstdint>

// -headless: no dialogs or message boxes; their texts go to standard error.
extern bool RunnerHeadless;

// Set by the general header when the game is of the second format.
extern bool Format2Game;

// Command-line state the shell sets and the game load reads.
extern bool InAWindow;      // -inawindow: the header's full-screen bit is cleared
extern bool GameChangeRun;  // this run was started by another game
// Set by -steam or by the general header: the native-library built-ins are left out.
extern bool NativeCallsDisabled;
// -ext: a native-library call returns at once without calling the library.
extern bool DllCallsSuppressed;
// -debug (or the "Debug" key of options.ini): debug mode.
extern bool RunnerDebugMode;
// The debug overlay's flag word, one for the whole runner: the overlay (shell)
// owns and reads it; the command line resets it, -debug and the "Debug" option set
// it to 2, -audiodebug adds 16, show_debug_overlay sets or clears 2, audio_debug
// replaces it with 16 or 0.
extern uint32_t RunnerDebugFlags;
constexpr uint32_t kOverlayAbout = 0x1;      // about box
constexpr uint32_t kOverlayFrameRate = 0x2;  // timing bars and frame-rate line
constexpr uint32_t kOverlayMenu = 0x8;       // the about box's menu
constexpr uint32_t kOverlayAudio = 0x10;     // audio debug view
constexpr uint32_t kOverlaySyncGroup = 0x20; // sync-group view
// -trace (or the "Trace" key of options.ini): every script call is traced.
extern bool ScriptCallTrace;
// The window was closed or the program was asked to end (SIGTERM, SIGINT, SIGHUP):
// code that would loop on stops at its next message pump, and no modal box or
// dialog opened after it waits for an answer.
extern std::atomic<bool> RunnerQuitRequested;
// A message pump stopped a run for the quit (every run on the way down ends as a
// stopped run): no pending room change is carried out before the game's end.
extern std::atomic<bool> RunnerQuitTaken;
// The game's end events are running (Room End, Game End and the Clean Ups of the
// last room): a quit stops no loop there, so they run whole; only a second quit
// signal cuts them (it ends the process at once).
extern bool RunnerGameEnding;

using MessagePumpFn = void (*)();
using MessageBoxFn = void (*)(const char* text, const char* caption);

// Drains the window messages; acts only on the main thread. No-op until the shell
// installs its pump.
void ProcessMessages();
void SetMessagePump(MessagePumpFn pump);

// A modal message box (headless, after a quit, or before the shell installs its
// own: standard error).
void ShowMessageBox(const char* text, const char* caption);
void SetMessageBoxHandler(MessageBoxFn handler);
// The same with the game's caption (its display name).
void MessageBoxUTF8(const char* text);

// The main-thread mark: a thread-local slot that holds 1 on the main thread.
void MarkMainThread();
bool IsMainThread();
int MainThreadSlot(); // -1 until MarkMainThread has run

// Whole-file reads from the save area and from the game's own folder, as the
// built-in library's file areas do them (names confined to their area): a new
// memory-manager block holding the bytes and a terminating zero, with its size,
// or null. Until the library installs its readers no file is found.
using FileAreaReadFn = void* (*)(const char* name, int64_t* size);
void SetFileAreaReaders(FileAreaReadFn saveArea, FileAreaReadFn bundle);
void* FileArea_ReadSave(const char* name, int64_t* size);
void* FileArea_ReadBundle(const char* name, int64_t* size);

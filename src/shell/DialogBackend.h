// The dialogs' platform contract: small windows of our own laid out from a form (a text, at most two edit fields, a row of buttons) that
// the shell drives. One back end (SDL2) implements it; a null field, or an open
// that answers 0, means no window can be shown. All calls on the main thread.
#pragma once

#include <cstdint>

// Positions and sizes in dialog units (one unit: 1.5 pixels across, 1.625 down).
struct DialogRect {
    int32_t x = 0, y = 0, width = 0, height = 0;
};

constexpr int32_t kDialogMaxEdits = 2;
constexpr int32_t kDialogMaxButtons = 4;

struct DialogForm {
    const char* title = "";
    DialogRect size;
    const char* text = "";            // UTF-8
    DialogRect textRect;
    bool centred = false;
    bool report = false;              // multi-line, read-only, scrolled
    // The window grows by the text's height beyond its rectangle, moving the
    // edits and the buttons down by as much.
    bool fitText = false;
    int32_t editCount = 0;
    const char* editTexts[kDialogMaxEdits] = {};
    DialogRect editRects[kDialogMaxEdits];
    bool editSecret[kDialogMaxEdits] = {};
    const char* labels[kDialogMaxEdits] = {}; // beside the edits, or null
    DialogRect labelRects[kDialogMaxEdits];
    int32_t buttonCount = 0;
    const char* buttons[kDialogMaxButtons] = {};
    DialogRect buttonRects[kDialogMaxButtons];
    bool buttonHidden[kDialogMaxButtons] = {};
    int32_t defaultButton = 0;        // Return presses it
    int32_t escapeButton = -1;        // Escape presses it; -1: Escape does nothing
    int32_t closeButton = -1;         // the window's close request; -1: ignored
    int32_t quitButton = 0;           // the run ends while the window is open
};

// A button of window was pressed (the window stays open until closed).
using DialogCommandFn = void (*)(int32_t window, int32_t button);

struct DialogBackendTable {
    // Makes, shows and focuses the form's window; its handle (> 0), or 0.
    int32_t (*open)(const DialogForm& form, DialogCommandFn command) = nullptr;
    // Services only this window until it is closed; other windows' input is
    // dropped meanwhile. A quit (asked before or while the form is open) presses
    // the form's quit button and is carried out (Window_OnQuit): it stays taken.
    void (*runModal)(int32_t window) = nullptr;
    // Edit i's text in UTF-8, at most maxUnits UTF-16 units of it: a new malloc'd
    // copy, which the caller wipes and frees; null for no such edit.
    char* (*editText)(int32_t window, int32_t edit, int32_t maxUnits) = nullptr;
    // Replaces the form's text.
    void (*setText)(int32_t window, const char* text) = nullptr;
    // Takes the window away; its edit texts are wiped.
    void (*close)(int32_t window) = nullptr;
};

extern DialogBackendTable DialogBackend;

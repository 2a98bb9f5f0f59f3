// The dialogs on SDL2: the shell's forms as small windows of our own drawn in
// software (text through FreeType with DejaVu Sans), serviced inside the message
// pump by window id, or run modally.
#pragma once

union SDL_Event;

// Installs the dialog back end when windows can be shown (not on the offscreen
// driver); remove closes what is open.
void SDLDialogs_Install();
void SDLDialogs_Remove();
// True when the event belonged to a dialog window (and was handled).
bool SDLDialogs_Handle(const SDL_Event& event);
// Raises the open forms over the game window and gives the newest the keyboard:
// the game window is shown at its first frame, after forms its first room opened.
void SDLDialogs_KeepAbove();
// A modal message with OK in a window of our own; false when none can be shown.
bool SDLDialogs_MessageBox(const char* text, const char* caption);

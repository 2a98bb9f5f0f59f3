// The dialogs on SDL2: yes/no questions as SDL message boxes, and the shell's
// forms as small windows of our own drawn in software (text through FreeType with
// DejaVu Sans), serviced inside the message pump by window id.
#pragma once

union SDL_Event;

// Installs the dialog back end when windows can be shown (not on the offscreen
// driver); remove closes what is open.
void SDLDialogs_Install();
void SDLDialogs_Remove();
// True when the event belonged to a dialog window (and was handled).
bool SDLDialogs_Handle(const SDL_Event& event);
// The modal yes/no box: 1 Yes, 0 No, -1 when it cannot be shown.
int SDLDialogs_Question(const char* caption, const char* text);

// The X display going away (its server ended, a remote session dropped): the X
// library's default answer calls exit while the program's threads still run, and
// exit then destroys what they use. In its place the program says so on standard
// error, stops its threads and ends with exit code 1.
#pragma once

// Takes the X library's I/O error handler (the previous one is kept), before SDL's
// video makes its first connection; when SDL may run on X, a connection of its own
// watches the server and a fault while the server is gone ends the program as the
// loss.
void DisplayLoss_Install();
// SDL's video did not start: when it was to run on an X display that is gone or
// was never there, the program ends (exit code 1, a line naming the display).
void DisplayLoss_VideoFailed();
// No display could be reached (none named, or SDL fell back to its windowless
// driver by itself): a game would play unseen, so the program says so and ends
// with exit code 1.
[[noreturn]] void DisplayLoss_Unreached();
// The display answered but took no OpenGL window (no GLX, too old an OpenGL): the
// game would play unseen, so the program says so, with SDL's reason, and ends with
// exit code 1.
[[noreturn]] void DisplayLoss_NoWindow(const char* reason);
// Gives the X library its previous handler back.
void DisplayLoss_Remove();

// SIGTERM, SIGINT and SIGHUP: the first asks the program to quit, as closing its window
// does (code that loops stops at its next message pump, the game's end events
// run); a second one while the first is still pending ends the process at once,
// without them, with exit code 128 + the signal's number, so that nothing the game
// runs can hold a player's terminal.
#pragma once

// Installs the handlers (the program's entry, before any window: SDL then keeps
// its own off them, and the event loops take the quit from here), and ignores
// SIGXFSZ: a file-size limit fails the write, which is reported, and the run goes on.
// Programs the game starts get SIGXFSZ's default back.
void QuitSignals_Install();
// Whether a signal asked this run to quit.
bool QuitSignals_Pending();
// True once for each quit a signal asked for: the event loop that takes it carries
// it out as SDL's quit event (the window's pump, a modal form's loop).
bool QuitSignals_TakeQuit();
// The program starts (again, in a test's process): no quit is pending. A game
// change is no new start: a signal's quit outlives the run it ended.
void QuitSignals_Reset();

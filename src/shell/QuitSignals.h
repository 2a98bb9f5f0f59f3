// SIGTERM and SIGINT: the first asks the program to quit, as closing its window
// does (code that loops stops at its next message pump, the game's end events
// run); a second one while the first is still pending ends the process at once,
// without them, with exit code 128 + the signal's number, so that nothing the game
// runs can hold a player's terminal.
#pragma once

// Installs the handlers (the program's entry, before any window: SDL then keeps
// its own off them).
void QuitSignals_Install();
// Whether a signal asked for a quit that has not been carried out.
bool QuitSignals_Pending();
// A new run of the program starts: no quit is pending.
void QuitSignals_Reset();

// -headless: a crash or an uncaught C++ exception prints what the script was
// doing and ends the process with exit code 1 instead of waiting on a dialog.
#pragma once

// Handlers for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT on their own stack,
// and the terminate handler.
void InstallHeadlessHandlers();

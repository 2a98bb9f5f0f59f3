// Starting programs without a shell: an argument text is split by the Windows
// command-line rules into an argument vector that posix_spawnp runs.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// The Windows rules: blanks and tabs separate outside double quotes; 2n
// backslashes before a quote give n and the quote toggles; 2n + 1 give n and a
// literal quote; other backslashes are literal; "" inside quotes is a quote.
std::vector<std::string> SplitCommandLine(const char* text);
// Runs program with the split arguments in directory (empty: the current one).
// wait: polls the child every 50 ms, pumping the window messages, until it ends
// or a quit is asked.
// False when it cannot be started.
bool RunProgram(const char* program, const char* arguments, const char* directory, bool wait);
// An executable file runs with the split parameters; anything else (a document,
// a folder, a URL) is handed to xdg-open as one argument. Never waits.
bool ShellExecuteOpen(const char* file, const char* parameters, const char* directory);
// Collects children started without waiting that have ended.
void Programs_ReapChildren();
// Starts words[0], looked up on PATH, with words as its argument vector, tied to
// this process: it ends when this process ends, however that ends (the kernel sends
// it SIGKILL as its parent goes). For the helpers the program waits on (a file
// chooser). outFd >= 0 becomes its standard output. The tie is to the calling
// thread: call on the main thread. False when it cannot be started.
bool Programs_StartTied(const std::vector<std::string>& words, int outFd, pid_t* pid);

// Starting programs without a shell: an argument text is split by the Windows
// command-line rules into an argument vector that posix_spawnp runs.
#pragma once

#include <string>
#include <vector>

// The Windows rules: blanks and tabs separate outside double quotes; 2n
// backslashes before a quote give n and the quote toggles; 2n + 1 give n and a
// literal quote; other backslashes are literal; "" inside quotes is a quote.
std::vector<std::string> SplitCommandLine(const char* text);
// Runs program with the split arguments in directory (empty: the current one).
// wait: polls the child every 50 ms, pumping the window messages, until it ends.
// False when it cannot be started.
bool RunProgram(const char* program, const char* arguments, const char* directory, bool wait);
// An executable file runs with the split parameters; anything else (a document,
// a folder, a URL) is handed to xdg-open as one argument. Never waits.
bool ShellExecuteOpen(const char* file, const char* parameters, const char* directory);
// Collects children started without waiting that have ended.
void Programs_ReapChildren();

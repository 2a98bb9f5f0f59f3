// The one list of what each folder installs into the running program at start-up
// (hooks, built-in groups, variable groups) and frees again at shutdown. The
// program and the test suites that must see the program's tables call these.
#pragma once

// In folder order, lowest first; each owner's own install function does the work.
void RunnerModules_Install();
// The reverse order of RunnerModules_Install.
void RunnerModules_Remove();

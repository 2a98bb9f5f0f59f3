// What the shell installs into the running program at start-up and takes out
// again at shutdown: the reader of the [Windows] keys of "options.ini".
#pragma once

void ShellWiring_Install();
void ShellWiring_Remove();

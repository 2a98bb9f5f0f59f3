// Entry point of the sprindle executable: the runner with the game's logic linked in.
#include "MemoryManager.h"
#include "RunnerHooks.h"
#include "Timing.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-headless") == 0)
            RunnerHeadless = true;
    }
    MarkMainThread();
    MemoryManager::Init();
    MemoryManager_CreateMutex();
    Timing_Init();

    std::fprintf(stderr,
                 "sprindle: this build cannot run a game yet: the game data loader and the frame loop "
                 "are not built.\n");
    return 1;
}

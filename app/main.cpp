// Entry point of the sprindle executable: the runner with the game's logic linked in.
#include "RunnerApp.h"

int main(int argc, char** argv)
{
    // The game's compiled code is not written yet: the runner loads the content alone.
    return RunnerApp_Main(argc, argv, nullptr);
}

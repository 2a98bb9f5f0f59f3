// Entry point of the bare runner: the same program without compiled game code, for
// running the engine on any data file (the engine's own end-to-end tests, benches).
#include "RunnerApp.h"

int main(int argc, char** argv)
{
    return RunnerApp_Main(argc, argv, nullptr);
}

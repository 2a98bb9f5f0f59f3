// A data file from bytes, loaded and prepared as the runner does it at start-up
// with -headless (chunks, registries, textures, sounds, fonts, rooms, the code
// check; no room starts), on the null device, then shut down again.
#include "FuzzSupport.h"

#include "RunnerApp.h"

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::WriteFile("game.win", data, size);
    std::vector<std::string> line = {"fuzz_datafile", "-game", fuzz::Area() + "game.win", "-headless", "-noaudio"};
    std::vector<char*> argv;
    for (std::string& word : line)
        argv.push_back(word.data());
    RunnerApp_Start(static_cast<int>(argv.size()), argv.data(), nullptr);
    RunnerApp_Stop();
    return 0;
}

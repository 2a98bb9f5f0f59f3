// The shell's main window on SDL2 for the Xvfb test: opens the window, then on each
// "step" line of its input pumps the events for a moment, runs one input update and
// prints what the game copy holds as one line of JSON.
#include "MainWindow.h"
#include "SDLWindowBackend.h"

#include "InputState.h"
#include "RunnerHooks.h"
#include "Window.h"

#include <SDL.h>
#include <cstdio>
#include <string>

namespace {

void PrintTable(const char* name, const uint8_t* table)
{
    std::printf("\"%s\": [", name);
    bool first = true;
    for (int32_t k = 0; k < kKeyCount; ++k) {
        if (!table[k])
            continue;
        std::printf("%s%d", first ? "" : ", ", k);
        first = false;
    }
    std::printf("], ");
}

void PrintState()
{
    std::printf("{");
    PrintTable("down", GameInput.keyDown);
    PrintTable("pressed", GameInput.keyPressed);
    PrintTable("released", GameInput.keyReleased);
    std::string text = IO_GetKeyboardString();
    std::printf("\"text\": \"%s\", \"lastchar\": %d, \"mouse\": [%d, %d], \"released_buttons\": [%d, %d, %d], "
                "\"quit\": %d}\n",
                text.c_str(), IO_GetLastChar(), GameInput.mouseX, GameInput.mouseY, GameInput.buttonReleased[0],
                GameInput.buttonReleased[1], GameInput.buttonReleased[2], MainWindowInfo.quit ? 1 : 0);
    std::fflush(stdout);
}

} // namespace

int main()
{
    MarkMainThread();
    if (!MainWindow_InitVideo()) {
        std::printf("no video\n");
        return 1;
    }
    SDLWindow_Install(false);
    CreateMainWindow(320, 240);
    SDL_ShowWindow(MainWindow_Get());
    IO_Init();
    IO_Update();
    std::printf("ready %u\n", static_cast<unsigned>(SDL_GetWindowID(MainWindow_Get())));
    std::fflush(stdout);
    char line[64];
    while (std::fgets(line, sizeof line, stdin)) {
        for (int i = 0; i < 20; ++i) {
            ProcessMessages();
            SDL_Delay(10);
        }
        IO_Update();
        PrintState();
    }
    IO_End();
    Window_Destroy();
    SDLWindow_Remove();
    MainWindow_Destroy();
    SDL_Quit();
    return 0;
}

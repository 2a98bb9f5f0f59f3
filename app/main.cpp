// Entry point of the sprindle executable: the runner with the game's logic linked in,
// its window showing the icon the build made from the game's art.
#include "ProgramIcon.h"
#include "RunnerApp.h"
#include "Sprindle.h"
#include "Window.h"

int main(int argc, char** argv)
{
    Window_SetIconImage(ProgramIcon.pixels, ProgramIcon.width, ProgramIcon.height);
    return RunnerApp_Main(argc, argv, FillCompiledCodeDescriptor);
}

// Entry point of the sprindle executable: the runner with the game's logic linked in.
#include "RunnerApp.h"
#include "Sprindle.h"

int main(int argc, char** argv)
{
    return RunnerApp_Main(argc, argv, FillCompiledCodeDescriptor);
}

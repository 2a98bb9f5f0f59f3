// A test game for the runner's view events: an instance in a scrolled view of a
// second-format room logs its steps and its Outside View 0 events; at step 3 it
// leaves the view, and the game ends at step 6.
#include "TestGame.h"

#include "CInstance.h"
#include "RunnerApp.h"
#include "RunnerState.h"

#include <cstdio>

namespace {

int32_t Steps = 0;

void WatcherStep(CInstance* self, CInstance*)
{
    ++Steps;
    std::printf("step %d at %g,%g\n", Steps, self->x, self->y);
    if (Steps == 3) {
        self->SetPosition(300.0f, self->y);
        std::printf("moved to %g,%g\n", self->x, self->y);
    }
    if (Steps == 6)
        PendingRoomChange = kRoomChangeEndGame;
    std::fflush(stdout);
}

void WatcherOutsideView(CInstance* self, CInstance*)
{
    std::printf("outside view 0 at %g,%g\n", self->x, self->y);
    std::fflush(stdout);
}

CompiledCodeEntry Code[] = {
    {"kzl_Object_oWatcher_Step_0", {.event = &WatcherStep}},
    {"kzl_Object_oWatcher_Other_40", {.event = &WatcherOutsideView}},
};

void FillDescriptor(CompiledCodeDescriptor* descriptor)
{
    testgame::FillDescriptor(descriptor, Code);
}

} // namespace

int main(int argc, char** argv)
{
    return RunnerApp_Main(argc, argv, &FillDescriptor);
}

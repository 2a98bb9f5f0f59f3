// The start-up and shutdown step tables in the program's link: a slot stays empty
// only while the family that owns its work is not built. Each waiting slot names
// that family and, where it has one, the owner's function, declared weak here: once
// the family links that function into the program, the empty slot fails.
#include "RunnerMain.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

struct Waiting {
    const char* family;
    bool ownerLinked;
};

// Slot name -> the family that fills it. GDI+ has no stand-in here: its shutdown
// slot has nothing to do and stays empty for good.
std::map<std::string, Waiting> WaitingSlots()
{
    return {
        {"ShutdownGdiPlus", {"none (no GDI+)", false}},
    };
}

TEST(RunnerStepsTest, EverySlotWhoseOwnerIsLinkedRunsItsWork)
{
    const std::map<std::string, Waiting> waiting = WaitingSlots();
    std::map<std::string, int> seen;
    for (const std::vector<RunnerStep>* table : {&InitRunnerModules_Steps(), &StartRunner_Steps(),
                                                 &ShutdownRunner_Steps()}) {
        for (const RunnerStep& step : *table) {
            const auto row = waiting.find(step.name);
            if (step.run) {
                EXPECT_EQ(row, waiting.end()) << "\"" << step.name << "\" is filled: take it off the waiting list";
                continue;
            }
            ++seen[step.name];
            if (row == waiting.end()) {
                ADD_FAILURE() << "\"" << step.name << "\" is empty although nothing waits for it";
                continue;
            }
            EXPECT_FALSE(row->second.ownerLinked)
                << "\"" << step.name << "\" is empty but its owner (" << row->second.family << ") is linked in";
        }
    }
    for (const auto& [name, row] : waiting)
        EXPECT_EQ(seen[name], 1) << "waiting slot \"" << name << "\" (" << row.family << ") is not an empty slot";
}

} // namespace

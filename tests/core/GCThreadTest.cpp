// The "GC Thread" at work and at rest: many simulated frames that make and drop
// objects holding shared strings and arrays (run under the tsan preset for races
// and LeakSanitizer for leaks), and the thread's CPU time while the game idles.
#include "ObjectTestSupport.h"
#include "ValueTestSupport.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace {

using namespace objtest;

class CollectorThread : public ObjectWorld {};

// An object of one frame: a shared string, sometimes an array, a link to the
// previous object of the frame.
QZObjectBase* MakeFrameObject(const ScriptValue* sharedText, QZObjectBase* previous, int i)
{
    QZObjectBase* object = NewScriptObject();
    object->AddValue("text", sharedText, 7);
    if (previous)
        Link(object, "next", previous);
    if (i % 10 == 0) {
        ScriptValue* cell = object->GetSlotByName("list");
        WriteNumber(cell, Index2(0, 2), i);
        WriteIndexedValue(cell, sharedText, Index2(1, 0));
    }
    return object;
}

TEST_F(CollectorThread, AThousandFramesOfAThousandObjectsComeBackToTheBaseline)
{
    EnableCollector(true);
    QZObjectBase* instance = NewInstance();
    QZObjectBase* global = AllocObjectBase(16, VALUE_UNSET, false);
    global->getOwnProperty = &GetOwn;
    GC_EnterGlobalObject(global);
    int32_t baseline = ObjectTable.count;
    ScopedValue shared("shared between frames and threads");

    const std::string keepNames[] = {"k0", "k1", "k2", "k3", "k4", "k5", "k6", "k7"};
    for (int frame = 0; frame < 1000; ++frame) {
        QZObjectBase* previous = nullptr;
        for (int i = 0; i < 1000; ++i) {
            previous = MakeFrameObject(&shared.v, i % 50 == 0 ? nullptr : previous, i);
            if (i == 500)
                Link(global, keepNames[frame % 8].c_str(), previous); // lives eight frames
            if (i == 900)
                Link(instance, "last", previous);
        }
        GC_FrameCollect();
    }
    Unlink(instance, "last");
    for (const std::string& name : keepNames)
        Unlink(global, name.c_str());
    CollectGarbage();
    EXPECT_EQ(ObjectTable.count, baseline);
    GC_WaitForThread();
    GC_ReclaimFreed();
    EXPECT_EQ(shared.v.str->refCount.load(), 1) << "every copy released, on either thread";
    EXPECT_EQ(GC_FrameCount(), 1000);
}

// CPU time of a thread of this process in nanoseconds, by its name; -1 when none.
int64_t ThreadCpuNs(const char* name)
{
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return -1;
    int64_t ns = -1;
    while (dirent* entry = readdir(tasks)) {
        std::string base = std::string("/proc/self/task/") + entry->d_name;
        std::string comm;
        std::getline(std::ifstream(base + "/comm"), comm);
        if (comm != name)
            continue;
        std::ifstream schedstat(base + "/schedstat");
        if (schedstat >> ns)
            break;
        // Without scheduler statistics: user and system ticks from stat.
        std::ifstream stat(base + "/stat");
        std::string field;
        int64_t user = 0, system = 0;
        for (int i = 1; i <= 15 && stat >> field; ++i) {
            if (i == 14)
                user = std::stoll(field);
            if (i == 15)
                system = std::stoll(field);
        }
        ns = (user + system) * (1000000000 / sysconf(_SC_CLK_TCK));
        break;
    }
    closedir(tasks);
    return ns;
}

TEST_F(CollectorThread, UsesAlmostNoCpuWhileTheGameIdles)
{
    EnableCollector(true);
    ScopedValue text("garbage");
    for (int frame = 0; frame < 20; ++frame) {
        for (int i = 0; i < 200; ++i)
            MakeFrameObject(&text.v, nullptr, i);
        GC_FrameCollect();
    }
    int64_t before = ThreadCpuNs("GC Thread");
    ASSERT_GE(before, 0) << "the collector thread runs and can be measured";
    std::this_thread::sleep_for(std::chrono::seconds(5));
    int64_t used = ThreadCpuNs("GC Thread") - before;
    std::printf("GC Thread CPU time over 5 idle seconds: %lld ns\n", static_cast<long long>(used));
    EXPECT_LT(used, 5000000) << "a few milliseconds at most";
}

TEST_F(CollectorThread, SwitchingTheThreadOffFreesOnTheMainThread)
{
    EnableCollector(true);
    ScopedValue text("either way");
    QZObjectBase* first = MakeFrameObject(&text.v, nullptr, 0);
    GC_FrameCollect();
    EXPECT_TRUE(GC_IsThreaded());
    EXPECT_FALSE(InTable(first));
    int32_t freeBefore = ObjectFreeList_Count();
    GC_SetConfiguredThreaded(false); // "MultithreadGCOff": from the next collection on
    MakeFrameObject(&text.v, nullptr, 1);
    GC_FrameCollect();
    EXPECT_FALSE(GC_IsThreaded());
    EXPECT_EQ(ObjectFreeList_Count(), freeBefore + 2) << "the thread's object reclaimed, the new one freed at once";
    EXPECT_EQ(text.v.str->refCount.load(), 1);
}

} // namespace

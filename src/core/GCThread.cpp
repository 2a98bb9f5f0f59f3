// The "GC Thread": frees the property values of the objects that a collection
// took out of the table, while the game goes on. It sleeps on a condition
// variable until the main thread hands it a dead list; the requested and done
// counters carry the hand-off (each written by one side), and the main thread
// touches neither the dead list nor the thread's result lists until done has
// caught up with requested.
#include "GCInternal.h"

#include "MemoryManager.h"
#include "ObjectTable.h"
#include "QZObjectBase.h"
#include "Thread.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {

Thread* g_thread = nullptr;
// The process may end while the thread waits (a fatal run-time error exits without
// stopping it): objects it waits on are never destroyed, or the exit would block
// in their destructors for good.
std::mutex& g_signalMutex = *new std::mutex;
std::condition_variable& g_workRequested = *new std::condition_variable;
std::condition_variable& g_workDone = *new std::condition_variable;
std::atomic<uint32_t> g_requested{0};
std::atomic<uint32_t> g_done{0};

QZObjectBase** g_dead = nullptr;
int32_t g_deadCount = 0;
int32_t g_deadCapacity = 0;

// Written by the thread only, read by the main thread once done caught up.
QZObjectBase* g_freedHead = nullptr;
QZObjectBase* g_freedTail = nullptr;
ScriptValue* g_cellsHead = nullptr;
ScriptValue* g_cellsTail = nullptr;

bool WorkPending()
{
    return g_done.load(std::memory_order_acquire) < g_requested.load(std::memory_order_acquire);
}

void FreeDeadList()
{
    for (int32_t i = 0; i < g_deadCount; ++i) {
        QZObjectBase* object = g_dead[i];
        object->FreeSlots(false, &g_cellsHead, &g_cellsTail);
        object->freeNext = g_freedHead;
        if (!g_freedHead)
            g_freedTail = object;
        g_freedHead = object;
        object->scopeNext = nullptr;
    }
}

uint32_t ThreadMain(Thread* self)
{
    for (;;) {
        {
            std::unique_lock<std::mutex> hold(g_signalMutex);
            g_workRequested.wait(hold, [self] { return self->StopRequested() || WorkPending(); });
            if (!WorkPending())
                return 0; // asked to stop, with nothing left to free
        }
        FreeDeadList();
        {
            std::lock_guard<std::mutex> hold(g_signalMutex);
            g_done.fetch_add(1, std::memory_order_release);
        }
        g_workDone.notify_all();
    }
}

} // namespace

bool GCThread_IsRunning()
{
    return g_thread && g_thread->IsRunning();
}

void GCThread_AppendDead(QZObjectBase* object)
{
    if (g_deadCount >= g_deadCapacity) {
        int32_t capacity = g_deadCapacity > 0 ? g_deadCapacity * 2 : 1;
        size_t bytes = sizeof(QZObjectBase*) * static_cast<size_t>(capacity);
        if (!MemoryManager::ReAllocPtr(g_dead, bytes, __FILE__, __LINE__))
            OutOfMemoryHandler(bytes);
        g_deadCapacity = capacity;
    }
    g_dead[g_deadCount++] = object;
}

void GCThread_Request()
{
    {
        std::lock_guard<std::mutex> hold(g_signalMutex);
        g_requested.fetch_add(1, std::memory_order_release);
    }
    g_workRequested.notify_one();
}

void GCThread_Stop()
{
    if (!g_thread)
        return;
    {
        std::lock_guard<std::mutex> hold(g_signalMutex);
        g_thread->RequestStop();
    }
    g_workRequested.notify_all();
    g_thread->Join();
    delete g_thread;
    g_thread = nullptr;
}

void StartGCThread()
{
    if (!GC.enabled || GCThread_IsRunning())
        return;
    if (!g_thread)
        g_thread = new Thread();
    g_thread->Start(&ThreadMain, nullptr, "GC Thread", 1);
}

void GC_WaitForThread()
{
    std::unique_lock<std::mutex> hold(g_signalMutex);
    g_workDone.wait(hold, [] { return !WorkPending(); });
}

void GC_ReclaimFreed()
{
    ObjectFreeList_Splice(g_freedHead, g_freedTail);
    ValueCell_FreeList(g_cellsHead, g_cellsTail);
    g_freedHead = g_freedTail = nullptr;
    g_cellsHead = g_cellsTail = nullptr;
    g_deadCount = 0;
}

// Copies of shared strings and arrays released on a second thread (as the
// collector's thread does) while the main thread keeps copying and writing them.
// Run under the tsan preset for races and under LeakSanitizer for leaks.
#include "MemoryManager.h"
#include "ScriptValue.h"
#include "ValueTestSupport.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Batch = std::vector<ScriptValue>;

class ReleaseQueue {
public:
    void Push(Batch* batch)
    {
        {
            std::lock_guard<std::mutex> hold(m_mutex);
            m_batches.push_back(batch);
        }
        m_ready.notify_one();
    }

    // Null once closed and drained.
    Batch* Pop()
    {
        std::unique_lock<std::mutex> hold(m_mutex);
        m_ready.wait(hold, [this] { return m_closed || !m_batches.empty(); });
        if (m_batches.empty())
            return nullptr;
        Batch* batch = m_batches.front();
        m_batches.pop_front();
        return batch;
    }

    void Close()
    {
        {
            std::lock_guard<std::mutex> hold(m_mutex);
            m_closed = true;
        }
        m_ready.notify_one();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<Batch*> m_batches;
    bool m_closed = false;
};

void ReleaseBatches(ReleaseQueue* queue)
{
    while (Batch* batch = queue->Pop()) {
        for (ScriptValue& value : *batch) {
            FreeValuePayload(&value);
            SetUndefined(&value);
        }
        delete batch;
    }
}

TEST(ValueThreads, SecondThreadReleasesCopiesWhileMainThreadCopies)
{
    const int64_t startBlocks = MemoryManager::HeapBlockCount();
    const int64_t startTotal = MemoryManager::HeapTotal();
    {
        // Large enough for heap blocks, which the block count (and the leak checker) see.
        const std::string longText(700, 'x');
        ScopedValue text(longText.c_str()), array, nested;
        for (int i = 0; i < 40; ++i)
            WriteNumber(&array.v, i, i);
        WriteIndexedValue(&array.v, &text.v, 40);
        for (int i = 0; i < 40; ++i)
            WriteNumber(&nested.v, i, -i);

        ReleaseQueue queue;
        std::thread releaser(ReleaseBatches, &queue);
        for (int round = 0; round < 3000; ++round) {
            auto* batch = new Batch(6);
            CopyValue(&(*batch)[0], &text.v);
            CopyValue(&(*batch)[1], &array.v);
            CopyValue(&(*batch)[2], GetArrayElement(&array.v, 40));
            // A value that owns a shared array: its release on the other thread
            // clears the owner while this thread reads it.
            CopyValue(&(*batch)[3], &nested.v);
            SetUndefined(&(*batch)[4]);
            AssignValue(&(*batch)[4], &(*batch)[3]);
            FreeValuePayload(&nested.v);
            CopyValue(&nested.v, &(*batch)[4]);
            // An array whose only other holder is on its way to the other thread:
            // the main thread's copy-on-write races that release.
            SetUndefined(&(*batch)[5]);
            WriteNumber(&(*batch)[5], 0, round);
            WriteIndexedValue(&(*batch)[5], &text.v, 1);
            ScopedValue local;
            AssignValue(&local.v, &(*batch)[5]);
            queue.Push(batch);
            WriteNumber(&local.v, 2, round); // copies or writes in place, as the count says
            WriteNumber(&nested.v, round % 40, round);
            WriteNumber(&array.v, round % 40, round); // the owner writes in place
            ASSERT_EQ(GetArrayElement(&local.v, 0)->real, round);
        }
        queue.Close();
        releaser.join();

        EXPECT_EQ(text.v.str->refCount.load(), 2) << "the value and the array element";
        EXPECT_EQ(array.v.arr->refCount.load(), 1);
        EXPECT_EQ(nested.v.arr->refCount.load(), 1);
        EXPECT_EQ(array.v.arr->Owner(), &array.v);
    }
    EXPECT_EQ(MemoryManager::HeapBlockCount(), startBlocks);
    EXPECT_EQ(MemoryManager::HeapTotal(), startTotal);
}

} // namespace

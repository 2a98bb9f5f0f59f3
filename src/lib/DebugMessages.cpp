// The remote debugger's message queue.
#include "DebugMessages.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Keeps a bounded in-memory list of typed messages, which are formatted and appended, read back by
// index and cleared together.
struct DebugMessage {
    int32_t type;
    std::string text;
};

std::vector<DebugMessage> Messages;

} // namespace

void Debug_QueueMessage(int32_t type, const char* format, ...)
{
    // When the queue is full the new message is dropped and the older ones stay.
    if (static_cast<int32_t>(Messages.size()) >= kDebugMessageLimit)
        return;
    char text[kDebugMessageSize];
    va_list values;
    va_start(values, format);
    std::vsnprintf(text, sizeof text, format, values);
    va_end(values);
    Messages.push_back({type, text});
}

int32_t Debug_MessageCount()
{
    return static_cast<int32_t>(Messages.size());
}

const char* Debug_MessageText(int32_t i, int32_t* type)
{
    if (i < 0 || i >= Debug_MessageCount())
        return nullptr;
    if (type)
        *type = Messages[static_cast<size_t>(i)].type;
    // Points into the queue, so read it before the next message is queued or the queue is cleared.
    return Messages[static_cast<size_t>(i)].text.c_str();
}

void Debug_ClearMessages()
{
    Messages.clear();
    Messages.shrink_to_fit();
}

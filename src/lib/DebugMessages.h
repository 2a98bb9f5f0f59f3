// The queue of messages for the remote debugger: show_debug_message and
// debug_event put their texts here. No debugger link is made in this build, so
// nothing drains it; it only keeps the first 4096 messages.
#pragma once

#include <cstdint>

constexpr int32_t kDebugMessageLimit = 4096;
constexpr int32_t kDebugMessageSize = 512;

// Formats into 512 bytes (at most 511 characters kept) and queues the text with
// its type; a full queue drops it.
void Debug_QueueMessage(int32_t type, const char* format, ...) __attribute__((format(printf, 2, 3)));
int32_t Debug_MessageCount();
// The text of message i (null outside the queue) and its type.
const char* Debug_MessageText(int32_t i, int32_t* type);
void Debug_ClearMessages();

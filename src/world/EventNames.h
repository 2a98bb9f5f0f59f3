// The names of events that the run-time error report prints. Composed names live in
// buffers of the calling thread: a name stays valid until the same thread composes
// the next one of its kind.
#pragma once

#include <cstdint>

const char* EventName(int32_t type, int32_t subtype);
const char* KeyName(int32_t key);
const char* MouseEventName(int32_t subtype);
const char* OtherEventName(int32_t subtype);
const char* AsyncEventName(int32_t subtype);

// The error report's names of events, objects, rooms and time lines.
void EventNames_Install();
void EventNames_Remove();

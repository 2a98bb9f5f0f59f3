// The debugger's views of the data structures: pages of their elements and the
// replacement of one element, by the debugger's kinds (0 list, 1 map, 2 stack,
// 3 queue, 4 priority queue, 5 grid).
#pragma once

#include <cstdint>

class Buffer_Standard;
class DebugRequest;

constexpr int32_t kDebugDsPage = 50;
constexpr int32_t kDebugDsGridCells = 400;

// u32 total and u32 count of a page from start (a negative start asks for the
// whole structure, which is sent only when it holds at most 50 elements); start
// is moved to 0 when negative. Answers the count, never below 0.
int32_t Debug_WritePageHeader(Buffer_Standard* reply, int32_t total, int32_t* start);
void Debug_WriteDsList(Buffer_Standard* reply, int32_t handle, int32_t start);
void Debug_WriteDsMap(Buffer_Standard* reply, int32_t handle, int32_t start);
void Debug_WriteDsStack(Buffer_Standard* reply, int32_t handle, int32_t start);
void Debug_WriteDsQueue(Buffer_Standard* reply, int32_t handle, int32_t start);
void Debug_WriteDsPriority(Buffer_Standard* reply, int32_t handle, int32_t start);
void Debug_WriteDsGrid(Buffer_Standard* reply, int32_t handle, int32_t start);

// Read command 13: the requested pages.
void Debug_ReadDsPages(Buffer_Standard* reply, DebugRequest& request);
// Read command 17: u32 1 when the element was replaced, else u32 0.
void Debug_ReadDsSet(Buffer_Standard* reply, DebugRequest& request);

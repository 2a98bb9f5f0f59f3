// The time-line registry: time lines by index with their names, loaded from
// "TMLN". Unlike the other registries, deleting a time line moves the later ones
// down one index.
#pragma once

#include "GameDataLog.h"

#include <cstdint>

class CTimeLine;

void TimeLine_Init();
ChunkStatus TimeLine_Load(const ChunkBody& body);
// A new empty time line named "__newtimeline%d"; answers its index.
int32_t TimeLine_Add();
bool TimeLine_Delete(int32_t index);
int32_t TimeLine_Find(const char* name);
CTimeLine* TimeLine_Data(int32_t index);
bool TimeLine_Exists(int32_t index);
const char* TimeLine_Name(int32_t index);
int32_t TimeLine_Number();
int32_t TimeLine_CountUsed();
// Prepares each time line in index order; false at the first failure.
bool TimeLine_Prepare();
void TimeLine_Free();

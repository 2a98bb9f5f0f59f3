// The legacy sound table (Sound_*): CSound objects and their names by index, and
// the readers of the data file's sound ("SOND") and wave ("AUDO") chunks.
#pragma once

#include <cstdint>

class CSound;
class ChunkBody;
enum class ChunkStatus;

ChunkStatus Sound_Init(const ChunkBody& body);
ChunkStatus Wave_Init(const ChunkBody& body);
void Sound_Prepare();
int32_t Sound_Add(const char* fileName, int32_t kind, bool preload);
bool Sound_Replace(int32_t index, const char* fileName, int32_t kind, bool preload);
bool Sound_Delete(int32_t index);
// The hardware sound of the index's sound released, or made again; nothing
// for an empty index.
void Sound_Discard(int32_t index);
void Sound_Restore(int32_t index);
bool Sound_Exists(int32_t index);
CSound* Sound_Data(int32_t index);
int32_t Sound_Find(const char* name);
const char* Sound_Name(int32_t index);
int32_t Sound_Number();
void Sound_Clear();
void Sound_Free();

// The with-list: the instances a with statement over an object collects, in
// order, each at most once. Only used inside WithStatement_Begin.
#pragma once

#include <cstdint>

class CInstance;

// Appends the instance; one already in the list moves to the end.
void WithList_Add(CInstance* instance);
// The object's instances the activation list names are gathered last, at their one
// entry; they go in the order of their latest changes, as when every change was listed.
void WithList_ByLatestChange(int32_t objectIndex);
void WithList_Clear();
int32_t WithList_Count();
// Writes a null sentinel and then every instance but the last into block (count
// words), answers the last and empties the list. Null for an empty list.
CInstance* WithList_Drain(CInstance** block);
// Frees the list's storage (shutdown; the list works again afterwards).
void WithList_Free();

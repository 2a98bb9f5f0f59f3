// The table behind texture-page entry handles. Slots are never reused within a
// load, so a handle that was removed stays dead instead of naming another entry.
#include "TPageEntryHandles.h"

#include "GameData.h"

#include <unordered_map>
#include <vector>

namespace {

// Maps handle numbers to texture-page entries through a growing vector of slots, the handle being
// the base plus the slot index. A slot holds either a file offset, read from the image at each
// lookup, or its own copy of a run-time entry. Lookups go through Slot, which rejects numbers out
// of range and slots that are no longer live. The offset map exists so that one data-file entry
// keeps one handle.
struct EntrySlot {
    uint32_t fileOffset = 0; // a data-file entry; 0 for a run-time one
    TPageEntry copy{};       // a run-time entry
    bool live = false;
};

std::vector<EntrySlot> g_slots;
std::unordered_map<uint32_t, int32_t> g_byOffset;

// The highest slot index is 0x3FFFFFFE, so the highest handle is 0x7FFFFFFE and still fits
// int32_t.
constexpr int32_t kMaxSlots = 0x3FFFFFFF;

int32_t NewSlot(const EntrySlot& slot)
{
    if (static_cast<int64_t>(g_slots.size()) >= kMaxSlots)
        return -1;
    g_slots.push_back(slot);
    return kTPageEntryHandleBase + static_cast<int32_t>(g_slots.size() - 1);
}

const EntrySlot* Slot(int32_t handle)
{
    if (handle < kTPageEntryHandleBase)
        return nullptr;
    const int64_t index = int64_t{handle} - kTPageEntryHandleBase;
    if (index >= static_cast<int64_t>(g_slots.size()))
        return nullptr;
    const EntrySlot& slot = g_slots[static_cast<size_t>(index)];
    return slot.live ? &slot : nullptr;
}

} // namespace

int32_t TPageEntryHandle_ForFile(uint32_t fileOffset)
{
    if (fileOffset == 0)
        return -1;
    const auto found = g_byOffset.find(fileOffset);
    if (found != g_byOffset.end() && Slot(found->second))
        return found->second;
    EntrySlot slot;
    slot.fileOffset = fileOffset;
    slot.live = true;
    const int32_t handle = NewSlot(slot);
    if (handle >= 0)
        g_byOffset[fileOffset] = handle;
    return handle;
}

int32_t TPageEntryHandle_Add(const TPageEntry& entry)
{
    EntrySlot slot;
    slot.copy = entry;
    slot.live = true;
    return NewSlot(slot);
}

bool TPageEntryHandle_Get(int32_t handle, TPageEntry* entry)
{
    *entry = TPageEntry{};
    const EntrySlot* slot = Slot(handle);
    if (!slot)
        return false;
    if (slot->fileOffset == 0) {
        *entry = slot->copy;
        return true;
    }
    return TPageEntry_Read(GameData_Image(), slot->fileOffset, entry);
}

bool TPageEntryHandle_Valid(int32_t handle)
{
    return Slot(handle) != nullptr;
}

void TPageEntryHandle_Remove(int32_t handle)
{
    if (!Slot(handle))
        return;
    EntrySlot& slot = g_slots[static_cast<size_t>(handle - kTPageEntryHandleBase)];
    // Forgetting the offset lets a later TPageEntryHandle_ForFile make a new slot for the same
    // entry.
    if (slot.fileOffset != 0)
        g_byOffset.erase(slot.fileOffset);
    // The slot stays in the vector, not live, so the indices behind other handles do not shift.
    slot = EntrySlot{};
}

void TPageEntryHandles_Clear()
{
    // Swapping with an empty container also gives the memory back, which clear() need not do.
    std::vector<EntrySlot>().swap(g_slots);
    std::unordered_map<uint32_t, int32_t>().swap(g_byOffset);
}

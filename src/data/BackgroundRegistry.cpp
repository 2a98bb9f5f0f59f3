// The background registry.
#include "BackgroundRegistry.h"

#include "AssetLookup.h"
#include "CBackground.h"
#include "ResourceList.h"
#include "ResourceServices.h"

namespace {

// Keeps the list of backgrounds, in which the index is the handle other code holds. Slots come
// from the data file or are appended at run time, and a deletion leaves a hole, so other indexes
// stay stable. g_backgrounds holds all objects and names. Adding or replacing by name reads a file
// at once or starts a download, whose callback finds the background again by index and decodes
// into it. Image work is left to ResourceServices hooks, which are tested for null before use.
constexpr const char* kNewBackgroundName = "__newbackground%d";

ResourceList<CBackground> g_backgrounds;

// Appends at the end and never reuses a hole: with five slots of which slot 2 is empty, the new
// index is 5 and its name __newbackground5. A full list grows by just one slot.
int32_t AppendSlot()
{
    const int32_t i = g_backgrounds.count;
    if (g_backgrounds.capacity <= i)
        g_backgrounds.SetCapacity(i + 1);
    g_backgrounds.count = i + 1;
    g_backgrounds.names[i] = Resource_NumberedName(kNewBackgroundName, i);
    g_backgrounds.items[i] = new CBackground();
    return i;
}

// The release hook is given the object, so it must run while the slot still holds it.
void DestroySlot(int32_t i)
{
    if (g_backgrounds.items[i] && ResourceServices.releaseBackground)
        ResourceServices.releaseBackground(g_backgrounds.items[i]);
    g_backgrounds.EmptySlot(i);
}

// Undoes an append, and fits only the last slot, since cutting the count to i drops whatever
// follows. A failed add at index 4 sets the count back to 4, and the next add gets index 4 again.
int32_t TakeBack(int32_t i)
{
    DestroySlot(i);
    g_backgrounds.count = i;
    return -1;
}

BackgroundImageRequest Request(const char* name, const bool flags[3])
{
    BackgroundImageRequest request;
    request.name = name;
    for (int i = 0; i < 3; ++i)
        request.flags[i] = flags[i];
    return request;
}

// Outlives the call that starts the download, so it keeps its own copy of the address, and an
// index instead of a pointer that a deletion would leave dangling. Flags true, false, true are
// packed as 1 + 4 = 5.
struct BackgroundDownload {
    int32_t index;
    uint32_t flags; // bit n: flag n + 1
    char* address;
};

int32_t DownloadDone(void* context, int32_t httpStatus, const uint8_t* body, int64_t size, ImageDownloadResult* result)
{
    const auto* download = static_cast<const BackgroundDownload*>(context);
    result->id = download->index;
    result->status = size > 0 ? 0 : -1;
    // Looked up only now, because the background may have been deleted while the download ran. The
    // event is returned even then.
    CBackground* background = Background_Data(download->index);
    if (httpStatus != 200 || size <= 0 || !background)
        return kAsyncImageLoadedEvent;
    const bool flags[3] = {(download->flags & 1) != 0, (download->flags & 2) != 0, (download->flags & 4) != 0};
    BackgroundImageRequest request = Request(download->address, flags);
    request.bytes = body;
    request.size = size;
    const ImageCodec codec = ImageCodec_Detect(body, size);
    if (codec == ImageCodec::None || !ResourceServices.decodeBackgroundImage ||
        !ResourceServices.decodeBackgroundImage(background, codec, request))
        GameData_DebugLog()->Output("Failed to decode data in Sprite_Add %s\n", download->address);
    return kAsyncImageLoadedEvent;
}

void DownloadCleanUp(void* context)
{
    auto* download = static_cast<BackgroundDownload*>(context);
    MEM_FREE(download->address);
    MEM_FREE(download);
}

bool StartDownload(int32_t index, const char* address, const bool flags[3])
{
    if (!ResourceServices.startDownload)
        return false;
    auto* download = static_cast<BackgroundDownload*>(MEM_ALLOC_CLEAR(sizeof(BackgroundDownload)));
    *download = BackgroundDownload{index, 0, Resource_CopyName(address)};
    for (uint32_t i = 0; i < 3; ++i)
        download->flags |= flags[i] ? 1u << i : 0;
    // Once started, the download holds the record and frees it through DownloadCleanUp. If the
    // start is refused, it has to be freed here.
    if (ResourceServices.startDownload(address, kRequestKindBackground, {download, &DownloadDone, &DownloadCleanUp}))
        return true;
    DownloadCleanUp(download);
    return false;
}

bool LoadFile(CBackground* background, const char* name, const bool flags[3])
{
    BackgroundImageRequest request = Request(name, flags);
    uint8_t* bytes = Resource_ReadFile(name, &request.size);
    if (!bytes)
        return false;
    request.bytes = bytes;
    // The bytes are freed as soon as the hook returns, so it must copy what it keeps. An absent
    // hook counts as a failed load.
    const bool loaded = ResourceServices.loadBackgroundFile && ResourceServices.loadBackgroundFile(background, request);
    MEM_FREE(bytes);
    return loaded;
}

// The objects go before the arrays that point to them; deleting an empty slot's null does nothing.
void FreeAll()
{
    for (int32_t i = 0; i < g_backgrounds.count; ++i)
        delete g_backgrounds.items[i];
    g_backgrounds.FreeNames();
    g_backgrounds.FreeArrays();
}

} // namespace

void Background_Init()
{
    FreeAll();
    AssetLookup_SetFinder(AssetKind::Background, &Background_Find);
}

ChunkStatus Background_Load(const ChunkBody& body)
{
    uint32_t count = 0;
    if (!Resource_ListCount(body, "background", &count))
        return ChunkStatus::Corrupt;
    // The old list is dropped only after the new count was read, so a bad list header leaves it
    // untouched.
    FreeAll();
    g_backgrounds.SetCapacity(static_cast<int32_t>(count));
    g_backgrounds.count = static_cast<int32_t>(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t record = 0;
        body.ListEntry(i, record);
        // A zero entry keeps its index but stays empty, so later backgrounds do not shift: with
        // entry 1 of three zero, only 0 and 2 exist.
        if (record == 0)
            continue;
        const char* name = nullptr;
        auto* background = new CBackground();
        // Stored before the record is checked, so the list owns the object even if a check below
        // fails.
        g_backgrounds.items[i] = background;
        if (!Resource_RecordName(body, record, &name) || !Resource_Charge(sizeof(CBackground), name) || !background->LoadFromChunk(body.Image(), record))
            return Resource_RecordFailed(body, "background", i);
        g_backgrounds.names[i] = Resource_CopyName(name);
    }
    return ChunkStatus::Loaded;
}

void Background_InitTextures()
{
    for (int32_t i = 0; ResourceServices.initBackgroundTexture && i < g_backgrounds.count; ++i) {
        if (g_backgrounds.items[i])
            ResourceServices.initBackgroundTexture(g_backgrounds.items[i]);
    }
}

int32_t Background_Add(const char* name, bool flag1, bool flag2, bool flag3)
{
    if (!name)
        return -1;
    const bool flags[3] = {flag1, flag2, flag3};
    const int32_t i = Background_AddEmpty();
    if (Resource_IsAddress(name))
        return StartDownload(i, name, flags) ? i : TakeBack(i);
    return LoadFile(g_backgrounds.items[i], name, flags) ? i : TakeBack(i);
}

int32_t Background_Create()
{
    return AppendSlot();
}

int32_t Background_AddEmpty()
{
    return AppendSlot();
}

bool Background_Replace(int32_t index, const char* name, bool flag1, bool flag2, bool flag3)
{
    if (!g_backgrounds.Valid(index) || !name)
        return false;
    // An empty slot within the list gets an object first. An existing object is loaded into in
    // place, so index and name stay the same.
    if (!g_backgrounds.items[index])
        g_backgrounds.items[index] = new CBackground();
    const bool flags[3] = {flag1, flag2, flag3};
    if (Resource_IsAddress(name)) {
        StartDownload(index, name, flags);
        return false;
    }
    return LoadFile(g_backgrounds.items[index], name, flags);
}

bool Background_Assign(int32_t destination, int32_t source)
{
    // Both indexes are checked before the destination slot is filled, so a failed assign changes
    // nothing.
    const CBackground* from = Background_Data(source);
    if (!from || !g_backgrounds.Valid(destination))
        return false;
    if (!g_backgrounds.items[destination])
        g_backgrounds.items[destination] = new CBackground();
    CBackground* to = g_backgrounds.items[destination];
    to->Assign(*from);
    if (ResourceServices.copyBackgroundImage)
        ResourceServices.copyBackgroundImage(to, *from);
    return true;
}

int32_t Background_Duplicate(int32_t index)
{
    if (!Background_Exists(index))
        return -1;
    // The copy keeps the numbered name AppendSlot gave it; Assign copies no name.
    const int32_t i = AppendSlot();
    g_backgrounds.items[i]->Assign(*g_backgrounds.items[index]);
    if (ResourceServices.copyBackgroundImage)
        ResourceServices.copyBackgroundImage(g_backgrounds.items[i], *g_backgrounds.items[index]);
    return i;
}

bool Background_Delete(int32_t index)
{
    if (!Background_Exists(index))
        return false;
    DestroySlot(index);
    return true;
}

int32_t Background_Find(const char* name)
{
    return g_backgrounds.FindFirst(name);
}

CBackground* Background_Data(int32_t index)
{
    return g_backgrounds.Data(index);
}

bool Background_Exists(int32_t index)
{
    return g_backgrounds.Exists(index);
}

const char* Background_Name(int32_t index)
{
    return g_backgrounds.Name(index);
}

// Counts slots, empty ones included, so it bounds a walk over the indexes and is not the number of
// live backgrounds.
int32_t Background_Number()
{
    return g_backgrounds.count;
}

int32_t Background_CountUsed()
{
    return g_backgrounds.CountUsed();
}

void Background_Clear()
{
    FreeAll();
}

void Background_Free()
{
    // Calls the hook for every object, whereas Background_Clear leaves release to the destructor,
    // which does it only when runtime is set.
    for (int32_t i = 0; ResourceServices.releaseBackground && i < g_backgrounds.count; ++i) {
        if (g_backgrounds.items[i])
            ResourceServices.releaseBackground(g_backgrounds.items[i]);
    }
    FreeAll();
}

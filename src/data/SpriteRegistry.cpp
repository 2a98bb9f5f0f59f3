// The sprite registry. The name map compares the texts once the hashes agree, so
// two names that share a hash are still told apart.
#include "SpriteRegistry.h"

#include "AssetLookup.h"
#include "CSprite.h"
#include "InstanceServices.h"
#include "OpenHashMap.h"
#include "ResourceList.h"
#include "ResourceServices.h"

#include <cstring>
#include <optional>

namespace {

// Keeps sprites in numbered slots with a parallel list of names, a map from name to sprite, and a
// byte array of skeleton marks that the instances read directly. A file-based add or replace fills
// the slot's sprite, then Bind writes the slot's index and name into it, MapName makes it findable
// and Remark refreshes its mark. A download gets its slot at once, and DownloadDone finishes the
// work when the reply is in. Deleting empties a slot without moving its neighbours, so indices
// held elsewhere keep their meaning.
constexpr int32_t kNameMapCapacity = 64;
constexpr const char* kNewSpriteName = "__newsprite%d";

ResourceList<CSprite> g_sprites;
// Byte i: slot i holds a skeleton sprite (the instances' skeletonSprites), set again
// wherever a slot's sprite may change its kind. Never null once the registry serves.
uint8_t* g_skeletonMarks = nullptr;
// Bytes allocated in g_skeletonMarks. It follows the slot capacity, not the count, so most adds
// need no reallocation.
int32_t g_markCapacity = 0;
// Name text (the registry's copy) to its sprite, whose index is its slot.
OpenHashMap<StringKey, CSprite> g_names;

void Remark(int32_t i);

// The chunk of the last load (a view of the game's image), and whether the textures
// were made after it: what the fuzz targets' reload needs.
std::optional<ChunkBody> g_loadedFrom;
// Stays set across a new Sprite_Load, which is how Sprite_ReloadGameSprites knows to make the
// textures again; Sprite_Free clears it.
bool g_texturesMade = false;

// Needs the name and the sprite already in the slot, and does nothing when either is missing.
void MapName(int32_t i)
{
    if (g_sprites.names[i] && g_sprites.items[i])
        g_names.Insert(g_sprites.names[i], g_sprites.items[i]);
}

void UnmapName(int32_t i)
{
    const int32_t at = g_sprites.names[i] ? g_names.Find(g_sprites.names[i]) : -1;
    // The entry goes only if it leads to this slot's sprite. Were slots 3 and 7 to carry the same
    // text while the map holds 7's sprite, deleting 3 must leave 7 findable.
    if (at >= 0 && g_names.At(at).value == g_sprites.items[i])
        g_names.RemoveAt(at);
}

// Sprite_Find answers with the sprite's own index field, so this has to run after whatever may
// have overwritten the index or name. The name is borrowed from the slot, not copied.
void Bind(int32_t i)
{
    g_sprites.items[i]->index = i;
    g_sprites.items[i]->name = g_sprites.names[i];
}

// A new slot named by the pattern, holding an empty sprite.
int32_t AppendSlot()
{
    const int32_t i = g_sprites.count;
    if (g_sprites.capacity <= i)
        g_sprites.SetCapacity(i + 1);
    // The count is raised before Remark, which publishes it to the instances.
    g_sprites.count = i + 1;
    g_sprites.names[i] = Resource_NumberedName(kNewSpriteName, i);
    g_sprites.items[i] = new CSprite();
    // Just the index is set here; the name comes with Bind, which for a downloaded sprite waits
    // until the reply has arrived.
    g_sprites.items[i]->index = i;
    Remark(i);
    return i;
}

void DestroySlot(int32_t i)
{
    // Unmapping comes first because it reads the name and sprite still in the slot, and the
    // release hook needs the sprite alive. Remark comes last so that it sees the emptied slot and
    // clears the mark.
    UnmapName(i);
    if (g_sprites.items[i] && ResourceServices.releaseSprite)
        ResourceServices.releaseSprite(g_sprites.items[i]);
    g_sprites.EmptySlot(i);
    Remark(i);
}

// The last slot given back after a failed add; the next add takes its index again.
int32_t TakeBack(int32_t i)
{
    DestroySlot(i);
    g_sprites.count = i;
    // DestroySlot published the old count; this call publishes the lowered one.
    Remark(i);
    return -1;
}

// The fields a box is made from, as both collision lookups answer them.
template <typename Out>
void CopyBoxFields(const CSprite* sprite, Out* out)
{
    out->maskLeft = sprite->bboxLeft;
    out->maskTop = sprite->bboxTop;
    out->maskRight = sprite->bboxRight;
    out->maskBottom = sprite->bboxBottom;
    out->originX = sprite->xOrigin;
    out->originY = sprite->yOrigin;
    out->precise = sprite->precise;
}

// Returns false for an index without a sprite and leaves the output untouched, so a caller must
// test the result before reading it.
bool CollisionData(int32_t index, CollisionSprite* out)
{
    const CSprite* sprite = Sprite_Data(index);
    if (!sprite)
        return false;
    out->sprite = sprite;
    out->kind = sprite->kind;
    out->frameCount = sprite->frameCount;
    out->width = sprite->width;
    out->height = sprite->height;
    CopyBoxFields(sprite, out);
    out->rotatedRect = sprite->rotatedRect;
    return true;
}

bool CollisionBox(int32_t index, CollisionSpriteBox* out)
{
    const CSprite* sprite = Sprite_Data(index);
    if (!sprite)
        return false;
    CopyBoxFields(sprite, out);
    return true;
}

// Handed to the instances while this registry answers their look-ups, and kept
// current while they hold them (a test may answer in its stead for a while).
void PublishMarks()
{
    if (!g_skeletonMarks)
        return;
    // Stops when another finder is installed and the instances do not hold this array. If they do
    // hold it, the pointer and count must stay current whoever answers the look-ups.
    if (InstanceServices.findSprite != &CollisionData && InstanceServices.skeletonSprites != g_skeletonMarks)
        return;
    InstanceServices.skeletonSprites = g_skeletonMarks;
    InstanceServices.skeletonSpriteCount = g_sprites.count;
}

void GrowMarks()
{
    // At least one byte is asked for, so the array exists even when there are no slots.
    const int32_t wanted = g_sprites.capacity > 0 ? g_sprites.capacity : 1;
    if (g_skeletonMarks && g_markCapacity >= wanted)
        return;
    // Compared before the reallocation, since the old address may be invalid afterwards and the
    // instances would be left holding it.
    const bool handedOut = g_skeletonMarks && InstanceServices.skeletonSprites == g_skeletonMarks;
    g_skeletonMarks = static_cast<uint8_t*>(MEM_REALLOC(g_skeletonMarks, static_cast<size_t>(wanted)));
    if (handedOut)
        InstanceServices.skeletonSprites = g_skeletonMarks;
    // Clears just the added tail: growing from 4 to 8 zeroes bytes 4 to 7 and keeps the marks of
    // slots 0 to 3. On the first call the old capacity is 0, so the whole array is cleared.
    std::memset(g_skeletonMarks + g_markCapacity, 0, static_cast<size_t>(wanted - g_markCapacity));
    g_markCapacity = wanted;
}

// Slot i's mark after anything that may have changed its sprite (or emptied it).
void Remark(int32_t i)
{
    GrowMarks();
    if (g_sprites.Valid(i))
        g_skeletonMarks[i] = g_sprites.items[i] && g_sprites.items[i]->kind == kSpriteKindSkeleton;
    PublishMarks();
}

void RemarkAll()
{
    GrowMarks();
    for (int32_t i = 0; i < g_sprites.count; ++i)
        g_skeletonMarks[i] = g_sprites.items[i] && g_sprites.items[i]->kind == kSpriteKindSkeleton;
    PublishMarks();
}

// What a download needs to finish the add or replace that started it.
struct SpriteDownload {
    // An index instead of a sprite pointer, because the sprite may be deleted while the download
    // runs; DownloadDone looks it up again.
    int32_t index;
    int32_t frames;
    int32_t xOrigin;
    int32_t yOrigin;
    uint32_t flags; // bit n: flag n + 1
    // An owned copy, freed by DownloadCleanUp, as the caller's text need not outlive the call that
    // started the download.
    char* address;
};

// Leaves bytes and size to the caller: LoadFile sets them from the file, DownloadDone from the
// reply's body.
SpriteImageRequest Request(const char* name, int32_t frames, const bool flags[4], int32_t xOrigin, int32_t yOrigin)
{
    SpriteImageRequest request;
    request.name = name;
    request.frames = frames;
    for (int i = 0; i < 4; ++i)
        request.flags[i] = flags[i];
    request.xOrigin = xOrigin;
    request.yOrigin = yOrigin;
    return request;
}

int32_t DownloadDone(void* context, int32_t httpStatus, const uint8_t* body, int64_t size, ImageDownloadResult* result)
{
    const auto* download = static_cast<const SpriteDownload*>(context);
    // Filled in before the early return, so the event carries an id and a status for failed
    // downloads too.
    result->id = download->index;
    result->status = size > 0 ? 0 : -1;
    CSprite* sprite = Sprite_Data(download->index);
    if (httpStatus != 200 || size <= 0 || !sprite)
        return kAsyncImageLoadedEvent;
    // Undoes the packing in StartDownload: a value of 5 gives true, false, true, false.
    const bool flags[4] = {(download->flags & 1) != 0, (download->flags & 2) != 0, (download->flags & 4) != 0,
                           (download->flags & 8) != 0};
    SpriteImageRequest request = Request(download->address, download->frames, flags, download->xOrigin,
                                         download->yOrigin);
    request.bytes = body;
    request.size = size;
    const ImageCodec codec = ImageCodec_Detect(body, size);
    const bool decoded = codec != ImageCodec::None && ResourceServices.decodeSpriteImage &&
                         ResourceServices.decodeSpriteImage(sprite, codec, request);
    if (!decoded)
        GameData_DebugLog()->Output("Failed to decode data in Sprite_Add %s\n", download->address);
    // Run after a failed decode as well, so that index, name, mark and instances match whatever
    // the sprite holds by then.
    Bind(download->index);
    Remark(download->index);
    if (ResourceServices.refreshSpriteInstances)
        ResourceServices.refreshSpriteInstances(download->index);
    return kAsyncImageLoadedEvent;
}

void DownloadCleanUp(void* context)
{
    auto* download = static_cast<SpriteDownload*>(context);
    MEM_FREE(download->address);
    MEM_FREE(download);
}

bool StartDownload(int32_t index, const char* address, int32_t frames, const bool flags[4], int32_t xOrigin,
                   int32_t yOrigin)
{
    if (!ResourceServices.startDownload)
        return false;
    auto* download = static_cast<SpriteDownload*>(MEM_ALLOC_CLEAR(sizeof(SpriteDownload)));
    *download = SpriteDownload{index, frames, xOrigin, yOrigin, 0, Resource_CopyName(address)};
    // Packs flag n + 1 into bit n: flags 1 and 3 set give 1 + 4 = 5.
    for (uint32_t i = 0; i < 4; ++i)
        download->flags |= flags[i] ? 1u << i : 0;
    const ImageDownload request{download, &DownloadDone, &DownloadCleanUp};
    if (ResourceServices.startDownload(address, kRequestKindSprite, request))
        return true;
    // A refused request leaves the context with this function, so it is freed here; an accepted
    // one takes the clean-up function along.
    DownloadCleanUp(download);
    return false;
}

// Loads a file of the save area or the game's folder into the sprite; ".qzs"
// (any case) is a vector sprite file.
bool LoadFile(CSprite* sprite, const char* name, int32_t frames, const bool flags[4], int32_t xOrigin, int32_t yOrigin)
{
    SpriteImageRequest request = Request(name, frames, flags, xOrigin, yOrigin);
    uint8_t* bytes = Resource_ReadFile(name, &request.size);
    if (!bytes)
        return false;
    request.bytes = bytes;
    // The last dot decides, so "a.b.QZS" counts as a vector file and a name without a dot does
    // not.
    const char* dot = std::strrchr(name, '.');
    const bool vector = dot && strcasecmp(dot, ".qzs") == 0;
    bool loaded = false;
    // A vector file whose loader hook is absent fails; it is not passed on to the ordinary image
    // loader.
    if (vector && ResourceServices.loadVectorSpriteFile)
        loaded = ResourceServices.loadVectorSpriteFile(sprite, request);
    else if (!vector && ResourceServices.loadSpriteFile)
        loaded = ResourceServices.loadSpriteFile(sprite, request);
    // The buffer goes right after the loader returns, so a loader must copy what it wants to keep.
    MEM_FREE(bytes);
    return loaded;
}

// Deletes the sprites without calling the release hook; Sprite_Free and Sprite_ReloadGameSprites
// run that hook themselves beforehand. The mark array stays allocated for the next sprites.
void FreeAll()
{
    for (int32_t i = 0; i < g_sprites.count; ++i)
        delete g_sprites.items[i];
    g_sprites.FreeNames();
    g_sprites.FreeArrays();
    g_names.Free();
    PublishMarks();
}

int32_t FindSprite(const char* name)
{
    return Sprite_Find(name);
}

} // namespace

void Sprite_Init()
{
    FreeAll();
    g_names.Init(kNameMapCapacity);
    AssetLookup_SetFinder(AssetKind::Sprite, &FindSprite);
    Sprite_ServeInstances();
}

void Sprite_ServeInstances()
{
    InstanceServices.findSprite = &CollisionData;
    InstanceServices.findSpriteBox = &CollisionBox;
    // Comes after the finder is installed, because PublishMarks looks at that pointer to decide
    // whether to hand out the marks.
    RemarkAll();
}

void Sprite_StopServingInstances()
{
    // Tested before the finder is cleared below: the marks are withdrawn only while this registry
    // is the one answering.
    if (InstanceServices.findSprite == &CollisionData) {
        InstanceServices.skeletonSprites = nullptr;
        InstanceServices.skeletonSpriteCount = 0;
    }
    InstanceServices.findSprite = nullptr;
    InstanceServices.findSpriteBox = nullptr;
}

void Sprite_Remark(int32_t index)
{
    Remark(index);
}

ChunkStatus Sprite_Load(const ChunkBody& body)
{
    uint32_t count = 0;
    if (!Resource_ListCount(body, "sprite", &count))
        return ChunkStatus::Corrupt;
    // The list count has been read successfully by now, so a chunk that fails that test leaves the
    // current sprites alone.
    FreeAll();
    g_loadedFrom.emplace(body);
    g_names.Init(kNameMapCapacity);
    g_sprites.SetCapacity(static_cast<int32_t>(count));
    // Set up front so that a slot's index equals its list position; a zero record leaves a hole
    // instead of shifting later sprites.
    g_sprites.count = static_cast<int32_t>(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t record = 0;
        body.ListEntry(i, record);
        if (record == 0)
            continue;
        const char* name = nullptr;
        auto* sprite = new CSprite();
        // Stored before the record is read, so a failed load leaves the sprite owned by the slot,
        // where FreeAll will delete it.
        g_sprites.items[i] = sprite;
        if (!Resource_RecordName(body, record, &name) || !Resource_Charge(sizeof(CSprite), name) || !sprite->LoadFromChunk(body.Image(), record))
        {
            RemarkAll();
            return Resource_RecordFailed(body, "sprite", i);
        }
        // MapName and Bind both read the slot's name, so the copy has to be in place first.
        g_sprites.names[i] = Resource_CopyName(name);
        MapName(static_cast<int32_t>(i));
        Bind(static_cast<int32_t>(i));
    }
    RemarkAll();
    return ChunkStatus::Loaded;
}

void Sprite_InitTextures()
{
    // Recorded even when no texture hook is installed; the loop below then does nothing.
    g_texturesMade = true;
    for (int32_t i = 0; ResourceServices.initSpriteTexture && i < g_sprites.count; ++i) {
        if (g_sprites.items[i])
            ResourceServices.initSpriteTexture(g_sprites.items[i]);
    }
    RemarkAll();
}

int32_t Sprite_Add(const char* name, int32_t frames, bool flag1, bool flag2, bool flag3, bool flag4,
                   int32_t xOrigin, int32_t yOrigin)
{
    if (!name)
        return -1;
    const bool flags[4] = {flag1, flag2, flag3, flag4};
    // The slot is taken before loading, since the loader fills an existing sprite; each failure
    // below hands it back through TakeBack.
    const int32_t i = AppendSlot();
    if (Resource_IsAddress(name)) {
        if (!StartDownload(i, name, frames, flags, xOrigin, yOrigin))
            return TakeBack(i);
        // The sprite can be found by its generated name while its picture is still on the way.
        MapName(i);
        return i;
    }
    if (!LoadFile(g_sprites.items[i], name, frames, flags, xOrigin, yOrigin))
        return TakeBack(i);
    Bind(i);
    MapName(i);
    Remark(i);
    return i;
}

int32_t Sprite_CreateEmpty()
{
    const int32_t i = AppendSlot();
    Bind(i);
    MapName(i);
    return i;
}

bool Sprite_Replace(int32_t index, const char* name, int32_t frames, bool flag1, bool flag2, bool flag3, bool flag4,
                    int32_t xOrigin, int32_t yOrigin)
{
    if (!g_sprites.Valid(index) || !name)
        return false;
    // A valid index may belong to a deleted sprite, so the loader is given a fresh one to fill.
    if (!g_sprites.items[index]) {
        g_sprites.items[index] = new CSprite();
        g_sprites.items[index]->index = index;
        Remark(index);
    }
    const bool flags[4] = {flag1, flag2, flag3, flag4};
    if (Resource_IsAddress(name)) {
        // The present picture stays until the reply is decoded, and the answer is false whether or
        // not the download started.
        StartDownload(index, name, frames, flags, xOrigin, yOrigin);
        return false;
    }
    // A load that fails may still have cleared the sprite.
    const bool loaded = LoadFile(g_sprites.items[index], name, frames, flags, xOrigin, yOrigin);
    Remark(index);
    if (!loaded)
        return false;
    Bind(index);
    MapName(index);
    if (ResourceServices.refreshSpriteInstances)
        ResourceServices.refreshSpriteInstances(index);
    return true;
}

bool Sprite_Assign(int32_t destination, int32_t source)
{
    const CSprite* from = Sprite_Data(source);
    if (!from || !g_sprites.Valid(destination))
        return false;
    // The destination may be an emptied slot, but it must lie within the list; this does not
    // append.
    if (!g_sprites.items[destination])
        g_sprites.items[destination] = new CSprite();
    g_sprites.items[destination]->Assign(*from);
    // Whatever Assign brought over, the sprite must end up with the destination's index and name.
    Bind(destination);
    Remark(destination);
    return true;
}

int32_t Sprite_Duplicate(int32_t index)
{
    if (!Sprite_Exists(index))
        return -1;
    const int32_t i = AppendSlot();
    MapName(i);
    // The source is read from the list again here, because AppendSlot may have moved the array.
    g_sprites.items[i]->Assign(*g_sprites.items[index]);
    Bind(i);
    Remark(i);
    return i;
}

bool Sprite_Delete(int32_t index)
{
    if (!Sprite_Exists(index))
        return false;
    DestroySlot(index);
    return true;
}

int32_t Sprite_Find(const char* name)
{
    const CSprite* sprite = name ? g_names.FindValue(name) : nullptr;
    return sprite ? sprite->index : -1;
}

CSprite* Sprite_Data(int32_t index)
{
    return g_sprites.Data(index);
}

bool Sprite_Exists(int32_t index)
{
    return g_sprites.Exists(index);
}

const char* Sprite_Name(int32_t index)
{
    return g_sprites.Name(index);
}

int32_t Sprite_Number()
{
    return g_sprites.count;
}

int32_t Sprite_CountUsed()
{
    return g_sprites.CountUsed();
}

// The map is set up again so that adds can follow. The remembered chunk is kept, so
// Sprite_ReloadGameSprites still works afterwards.
void Sprite_DeleteAll()
{
    FreeAll();
    g_names.Init(kNameMapCapacity);
}

void Sprite_Free()
{
    for (int32_t i = 0; ResourceServices.releaseSprite && i < g_sprites.count; ++i) {
        if (g_sprites.items[i])
            ResourceServices.releaseSprite(g_sprites.items[i]);
    }
    FreeAll();
    // The instances' pointer is withdrawn before the array is freed. FreeAll has to come earlier
    // because it publishes the marks once more.
    if (InstanceServices.skeletonSprites == g_skeletonMarks) {
        InstanceServices.skeletonSprites = nullptr;
        InstanceServices.skeletonSpriteCount = 0;
    }
    MEM_FREE(g_skeletonMarks);
    g_skeletonMarks = nullptr;
    g_markCapacity = 0;
    g_loadedFrom.reset();
    g_texturesMade = false;
}

bool Sprite_ReloadGameSprites()
{
    if (!g_loadedFrom)
        return false;
    // Sprite_Load deletes the old sprites without releasing their resources, so that is done here.
    for (int32_t i = 0; ResourceServices.releaseSprite && i < g_sprites.count; ++i) {
        if (g_sprites.items[i])
            ResourceServices.releaseSprite(g_sprites.items[i]);
    }
    // A copy is needed: Sprite_Load emplaces its argument into g_loadedFrom, which destroys the
    // old value before the new one is built, so a reference into it would dangle.
    const ChunkBody body = *g_loadedFrom;
    if (Sprite_Load(body) != ChunkStatus::Loaded)
        return false;
    if (g_texturesMade)
        Sprite_InitTextures();
    return true;
}

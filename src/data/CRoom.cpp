// The room record reader and room copies.
#include "CRoom.h"

#include "BackgroundRegistry.h"
#include "CBackground.h"
#include "CCode.h"
#include "CodeTable.h"
#include "DoubleToInteger.h"
#include "GameDataLayout.h"
#include "GameHeader.h"
#include "LoadBudget.h"
#include "MemoryManager.h"
#include "ResourceList.h"
#include "ResourceServices.h"
#include "RunnerHooks.h"

#include <cstring>
#include <unordered_set>

namespace RL = RoomLayout;

namespace {

// Instance records whose code words this load has turned into code-table positions.
std::unordered_set<uint32_t> g_patchedInstances;
const uint8_t* g_patchedImage = nullptr;

// A list {count, offsets}: its count, checked so that the offsets lie in the image.
bool ListCount(const GameImage& image, uint32_t list, uint32_t* count)
{
    *count = 0;
    if (list == 0)
        return true;
    return image.Read(list, *count) && *count <= INT32_MAX && image.Contains(uint64_t{list} + 4, uint64_t{*count} * 4);
}

// A failed read leaves 0, which the readers here refuse as a missing record.
uint32_t ListEntry(const GameImage& image, uint32_t list, uint32_t i)
{
    uint32_t entry = 0;
    image.Read(uint64_t{list} + 4 + uint64_t{i} * 4, entry);
    return entry;
}

// Frees the target first, so both sides must be different arrays; Assign makes sure of it by
// returning early when the source is the room itself. An empty source leaves items null.
template <class T>
void CopyRecords(RecordArray<T>& to, const RecordArray<T>& from)
{
    MEM_FREE(to.items);
    to.items = nullptr;
    to.count = from.count;
    if (from.items && from.count > 0) {
        to.items = static_cast<T*>(MEM_ALLOC(sizeof(T) * static_cast<size_t>(from.count)));
        std::memcpy(to.items, from.items, sizeof(T) * static_cast<size_t>(from.count));
    }
}

// Reads count records of T (each exactly as the file lays it out) from a list.
// Each record is charged to the load budget with what it brings besides its copy.
template <class T>
bool ReadRecordList(const GameImage& image, uint32_t list, RecordArray<T>& out, uint32_t* count, uint64_t extraCost)
{
    // Counts and charges before allocating, so a list too large for the image or the budget costs
    // no memory.
    if (!ListCount(image, list, count) || !LoadBudget_ChargeItems(*count, sizeof(T) + extraCost))
        return false;
    out.items = static_cast<T*>(MEM_ALLOC_CLEAR(sizeof(T) * (*count ? *count : 1)));
    out.count = static_cast<int32_t>(*count);
    for (uint32_t i = 0; i < *count; ++i) {
        const uint32_t record = ListEntry(image, list, i);
        // A failure leaves the partly filled array in out; LoadFromChunk releases it through
        // FreeRecords.
        if (record == 0 || !image.Read(record, out.items[i]))
            return false;
    }
    return true;
}

// The top byte is the opacity: 0x80FFFFFF gives 128 / 255, about 0.5.
float AlphaOf(uint32_t colour)
{
    return static_cast<float>(colour >> 24) / 255.0f;
}

} // namespace

void CRoom_ForgetPatchedInstances()
{
    g_patchedInstances.clear();
    g_patchedImage = nullptr;
}

CRoom::CRoom()
{
#ifdef ENGINE_ASAN
    ++LiveRoomCount;
#endif
    Clear();
}

// Clear runs while the records and the layer set still exist, so its hooks see a whole room. It
// leaves the records, creation code, physics world and name, which are released here one by one;
// the layer set goes last.
CRoom::~CRoom()
{
#ifdef ENGINE_ASAN
    --LiveRoomCount;
#endif
    Clear();
    FreeRecords();
    ReleaseCreationCode();
    if (physicsWorld && ResourceServices.freePhysicsWorld)
        ResourceServices.freePhysicsWorld(physicsWorld);
    physicsWorld = nullptr;
    MEM_FREE(name);
    name = nullptr;
    if (layerSet && ResourceServices.freeRoomLayers)
        ResourceServices.freeRoomLayers(this);
}

// A room filled by CopySettings points at its source's code without owning it, so the flag decides
// whether to delete; the pointer is dropped either way.
void CRoom::ReleaseCreationCode()
{
    if (m_ownsCreationCode)
        delete creationCode;
    creationCode = nullptr;
    m_ownsCreationCode = false;
}

// Hands the duty to delete to the caller, or answers null when the room owns no code. The pointer
// stays in place, so it is good for as long as the new owner keeps the code.
CCode* CRoom::TakeOwnedCreationCode()
{
    CCode* owned = m_ownsCreationCode ? creationCode : nullptr;
    m_ownsCreationCode = false;
    return owned;
}

void CRoom::FreeRecords()
{
    MEM_FREE(tileRecords.items);
    MEM_FREE(instanceRecords.items);
    tileRecords = {};
    instanceRecords = {};
    hasRecord = false;
}

void CRoom::FreeTiles()
{
    MEM_FREE(tiles);
    tiles = nullptr;
    tileCount = tileCapacity = 0;
    tileLookupCache = -1;
}

// Puts back the defaults and drops the live instances, tiles and layers, but keeps the name,
// records and creation code; LoadFromChunk therefore calls FreeRecords and ReleaseCreationCode
// beside it.
void CRoom::Clear()
{
    MEM_FREE(caption);
    caption = nullptr;
    width = 640;
    height = 480;
    speed = 30;
    persistent = false;
    colour = 0xC0C0C0;
    showColour = true;
    MEM_FREE(creationCodeName);
    creationCodeName = nullptr;
    physicsEnabled = false;
    for (RoomBackground& background : backgrounds)
        background = RoomBackground();
    for (RoomView& view : views)
        view = RoomView();
    viewsEnabled = clearWithWindowColour = clearDisplayBuffer = false;
    if (ResourceServices.clearLiveInstances)
        ResourceServices.clearLiveInstances(this);
    FreeTiles();
    RoomLayers_Free(&layers);
    if (layerSet && ResourceServices.clearRoomLayers)
        ResourceServices.clearRoomLayers(this);
}

void CRoom::SetName(const char* text)
{
    MEM_FREE(name);
    name = Resource_CopyName(text);
}

bool CRoom::LoadFromChunk(const GameImage& image, uint32_t record)
{
    Clear();
    FreeRecords();
    ReleaseCreationCode();
    RecordReader r(image, record);
    // Settings come first because ReadBackgrounds scales by the room's width and height, and
    // recordVersion decides whether layers are read.
    bool sound = ReadSettings(r);
    sound = sound && ReadBackgrounds(image, r.Word<uint32_t>(RL::kBackgroundsWord));
    sound = sound && ReadViews(image, r.Word<uint32_t>(RL::kViewsWord));
    sound = sound && ReadInstances(image, r.Word<uint32_t>(RL::kInstancesWord));
    sound = sound && ReadTiles(image, r.Word<uint32_t>(RL::kTilesWord));
    if (sound && recordVersion >= RL::kLayersSince)
        sound = RoomLayers_Read(image, r.Word<uint32_t>(RL::kLayersWord), &layers);
    // Tests the reader once more, since the list offsets were fetched after ReadSettings made its
    // own check. A failure empties the room, though its name may already be set.
    if (!sound || !r.Ok()) {
        Clear();
        FreeRecords();
        ReleaseCreationCode();
        return false;
    }
    // Set after every part has been read, so Assign does not build tiles or instances from a
    // half-read room.
    hasRecord = true;
    MakePhysicsWorld();
    if (recordVersion >= RL::kLayersSince && ResourceServices.buildRoomLayers)
        ResourceServices.buildRoomLayers(this, image);
    return true;
}

bool CRoom::ReadSettings(RecordReader& r)
{
    SetName(r.Text(RL::kNameWord));
    caption = Resource_CopyName(r.Text(RL::kCaptionWord));
    width = r.Word(RL::kWidthWord);
    height = r.Word(RL::kHeightWord);
    speed = r.Word(RL::kSpeedWord);
    persistent = r.Flag(RL::kPersistentWord);
    colour = r.Word<uint32_t>(RL::kColourWord);
    showColour = r.Flag(RL::kShowColourWord);
    creationCodeName = Resource_CopyName("");
    const int32_t code = r.Word(RL::kCodeWord);
    const uint32_t flags = r.Word<uint32_t>(RL::kFlagsWord);
    viewsEnabled = (flags & RL::kFlagViewsEnabled) != 0;
    clearWithWindowColour = (flags & RL::kFlagClearWithWindowColour) != 0;
    // This bit works the other way round: set means keep, so the flag here is true when the bit is
    // 0.
    clearDisplayBuffer = (flags & RL::kFlagKeepDisplayBuffer) == 0;
    recordVersion = static_cast<int16_t>(flags >> RL::kVersionShift);
    if (GameHeader.version >= RL::kPhysicsSince) {
        physicsEnabled = r.Flag(RL::kPhysicsWord);
        gravityX = DoubleToInt32Trunc(r.Float(RL::kGravityXWord));
        gravityY = DoubleToInt32Trunc(r.Float(RL::kGravityYWord));
        pixelsToMetres = r.Float(RL::kPixelsToMetresWord);
    }
    r.Holds(0, RL::kRecordWords, 4);
    if (!r.Ok())
        return false;
    // Word -1 means no creation code. The object is made after the reader's check, so a bad record
    // leaves nothing to delete.
    if (code != -1) {
        creationCode = new CCode(code, 0);
        m_ownsCreationCode = true;
    }
    return true;
}

void CRoom::MakePhysicsWorld()
{
    if (!physicsEnabled || !ResourceServices.createPhysicsWorld)
        return;
    // When Format2Game is set the world runs at the header's frame rate; otherwise it takes the
    // room's own speed.
    const int32_t rate = Format2Game ? DoubleToInt32Trunc(GameHeader.frameRate) : speed;
    physicsWorld = ResourceServices.createPhysicsWorld(pixelsToMetres, rate, static_cast<float>(gravityX),
                                                       static_cast<float>(gravityY));
}

bool CRoom::ReadBackgrounds(const GameImage& image, uint32_t list)
{
    uint32_t count = 0;
    if (!ListCount(image, list, &count))
        return false;
    // Entries past kSlots are ignored, and slots the list does not reach keep the defaults Clear
    // gave them.
    for (uint32_t i = 0; i < count && i < kSlots; ++i) {
        RecordReader b(image, ListEntry(image, list, i));
        RoomBackground& slot = backgrounds[i];
        slot.visible = b.Flag(0);
        slot.foreground = b.Flag(1);
        slot.index = b.Word(2);
        slot.x = static_cast<float>(b.Word(3));
        slot.y = static_cast<float>(b.Word(4));
        slot.tiledH = b.Flag(5);
        slot.tiledV = b.Flag(6);
        slot.hspeed = static_cast<float>(b.Word(7));
        slot.vspeed = static_cast<float>(b.Word(8));
        const bool stretch = b.Flag(9);
        // Checked after the fields are read; a refused slot may hold odd values, which
        // LoadFromChunk clears away.
        if (b.Record() == 0 || !b.Ok())
            return false;
        const CBackground* image = stretch && Background_Exists(slot.index) ? Background_Data(slot.index) : nullptr;
        // Stretching scales the image to the room: a background 320 pixels wide in a room 640 wide
        // gets 2. A width that is not positive skips the division and leaves the default scale.
        if (image && image->GetWidth() > 0)
            slot.xscale = static_cast<float>(width) / static_cast<float>(image->GetWidth());
        if (image && image->GetHeight() > 0)
            slot.yscale = static_cast<float>(height) / static_cast<float>(image->GetHeight());
    }
    return true;
}

bool CRoom::ReadViews(const GameImage& image, uint32_t list)
{
    uint32_t count = 0;
    if (!ListCount(image, list, &count))
        return false;
    for (uint32_t i = 0; i < count && i < kSlots; ++i) {
        RecordReader v(image, ListEntry(image, list, i));
        RoomView& view = views[i];
        view.visible = v.Flag(0);
        view.viewX = static_cast<float>(v.Word(1));
        view.viewY = static_cast<float>(v.Word(2));
        view.viewWidth = static_cast<float>(v.Word(3));
        view.viewHeight = static_cast<float>(v.Word(4));
        view.portX = v.Word(5);
        view.portY = v.Word(6);
        view.portWidth = v.Word(7);
        view.portHeight = v.Word(8);
        view.angle = 0.0f;
        view.borderH = v.Word(9);
        view.borderV = v.Word(10);
        view.speedH = v.Word(11);
        view.speedV = v.Word(12);
        view.object = v.Word(13);
        if (v.Record() == 0 || !v.Ok())
            return false;
        // The camera is made from the finished view, after the record has passed, so a refused
        // record creates none for this slot.
        if (Format2Game && ResourceServices.createViewCamera)
            view.cameraId = ResourceServices.createViewCamera(view);
    }
    return true;
}

// The two code words of each record become code-table positions, in the image too,
// so that every later reader of the record finds positions there.
bool CRoom::ReadInstances(const GameImage& image, uint32_t list)
{
    uint32_t count = 0;
    // Two code units per instance, and the tile copies the room start makes.
    if (!ReadRecordList(image, list, instanceRecords, &count, 2 * kLoadBudgetCodeUnit))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        RoomInstanceRecord& record = instanceRecords.items[i];
        const uint32_t at = ListEntry(image, list, i);
        // Replaces the words in the room's copy first, then writes the same values to the image
        // below, so the two agree.
        record.creationCode = Code_Add(record.creationCode, 0);
        record.preCreateCode = Code_Add(record.preCreateCode, 0);
        image.Write(uint64_t{at} + RL::kInstanceCreationCodeWord * 4, record.creationCode);
        image.Write(uint64_t{at} + RL::kInstancePreCreateCodeWord * 4, record.preCreateCode);
    }
    // ReadRecordList allocates one item even for an empty list; freeing it leaves items null for a
    // room without instances.
    if (count == 0) {
        MEM_FREE(instanceRecords.items);
        instanceRecords = {};
    }
    return true;
}

bool CRoom::ReadTiles(const GameImage& image, uint32_t list)
{
    uint32_t count = 0;
    if (!ReadRecordList(image, list, tileRecords, &count, sizeof(LegacyTile)))
        return false;
    // Holds the number of records while tiles is still null; TilesFromRecords makes the live tiles
    // later.
    tileCount = static_cast<int32_t>(count);
    return true;
}

void CRoom::InitRecord()
{
    FreeRecords();
    hasRecord = true;
    ownsRecord = true;
    speed = 30;
}

void CRoom::CopySettings(const CRoom& source)
{
    MEM_FREE(caption);
    caption = Resource_CopyName(source.caption);
    width = source.width;
    height = source.height;
    speed = source.speed;
    persistent = source.persistent;
    colour = source.colour;
    showColour = source.showColour;
    MEM_FREE(creationCodeName);
    creationCodeName = Resource_CopyName(source.creationCodeName);
    // Releases the room's own code before the pointer is overwritten. The new pointer is borrowed
    // with ownership off, so the code must outlive its use here.
    ReleaseCreationCode();
    creationCode = source.creationCode;
    physicsEnabled = source.physicsEnabled;
    gravityX = source.gravityX;
    gravityY = source.gravityY;
    pixelsToMetres = source.pixelsToMetres;
    for (int32_t i = 0; i < kSlots; ++i) {
        backgrounds[i] = source.backgrounds[i];
        // The surface id stays with this room's view instead of being overwritten by the source's.
        const int32_t surface = views[i].surfaceId;
        views[i] = source.views[i];
        views[i].surfaceId = surface;
        // Cloned so the two rooms do not share one camera; without the hook the view gets -1.
        if (Format2Game)
            views[i].cameraId = ResourceServices.cloneCamera ? ResourceServices.cloneCamera(source.views[i].cameraId) : -1;
    }
    viewsEnabled = source.viewsEnabled;
    clearWithWindowColour = source.clearWithWindowColour;
    clearDisplayBuffer = source.clearDisplayBuffer;
    recordVersion = source.recordVersion;
}

void CRoom::TilesFromRecords(const RecordArray<RoomTileRecord>& records)
{
    FreeTiles();
    tileCount = records.count;
    tileCapacity = records.count;
    tiles = static_cast<LegacyTile*>(MEM_ALLOC_CLEAR(sizeof(LegacyTile) * static_cast<size_t>(records.count ? records.count : 1)));
    for (int32_t i = 0; i < records.count; ++i) {
        const RoomTileRecord& r = records.items[i];
        // Splits the packed colour: 0x80FF0000 becomes colour 0xFF0000 and alpha 128 / 255.
        tiles[i] = LegacyTile{static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.depth), r.background,
                              r.left, r.top, r.width, r.height, r.id, r.xscale, r.yscale, r.colour & 0xFFFFFF,
                              AlphaOf(r.colour), true};
    }
}

// clearFirst empties the room even when there is no source. After that the order is settings,
// physics, layers, records, then tiles and instances; the name is not copied.
void CRoom::Assign(const CRoom* source, bool clearFirst, bool fromRecords)
{
    if (clearFirst)
        Clear();
    if (!source || source == this)
        return;
    CopySettings(*source);
    // The old world is released before its pointer is replaced; with no copy hook the room is left
    // without one.
    if (physicsWorld && ResourceServices.freePhysicsWorld)
        ResourceServices.freePhysicsWorld(physicsWorld);
    physicsWorld = source->physicsWorld && ResourceServices.copyPhysicsWorld
                       ? ResourceServices.copyPhysicsWorld(source->physicsWorld)
                       : nullptr;
    RoomLayers_Copy(&layers, source->layers);
    if (ResourceServices.copyRoomLayers)
        ResourceServices.copyRoomLayers(this, *source);
    // A room made at run time keeps private copies; the others share the source's
    // records, which here are copies as well (the records are never changed in place).
    CopyRecords(instanceRecords, source->instanceRecords);
    CopyRecords(tileRecords, source->tileRecords);
    // A room with records of its own keeps the flag even when the source has none, as InitRecord
    // had already set it.
    hasRecord = source->hasRecord || ownsRecord;
    if (ownsRecord)
        tileCount = tileRecords.count;
    // With records, live instances and tiles are built afresh from the source's. Otherwise a room
    // without its own records copies the source's live tiles, and one that has them keeps just the
    // record count set above.
    if (fromRecords && source->hasRecord) {
        if (source->instanceRecords.count > 0 && ResourceServices.instancesFromRecords)
            ResourceServices.instancesFromRecords(this, *source);
        TilesFromRecords(source->tileRecords);
    } else if (!ownsRecord) {
        FreeTiles();
        // Copied apart from the tiles because a freshly loaded room has a count but no tiles yet.
        tileCount = source->tileCount;
        if (source->tiles && source->tileCapacity > 0) {
            tileCapacity = source->tileCapacity;
            tiles = static_cast<LegacyTile*>(MEM_ALLOC(sizeof(LegacyTile) * static_cast<size_t>(tileCapacity)));
            std::memcpy(tiles, source->tiles, sizeof(LegacyTile) * static_cast<size_t>(tileCapacity));
        }
    }
    // Runs last, when settings, layers and tiles are in place for the hook.
    if (ResourceServices.copyLiveInstances)
        ResourceServices.copyLiveInstances(this, *source);
}

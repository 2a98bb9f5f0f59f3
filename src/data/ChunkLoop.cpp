// Both chunk walks and the main loop's dispatch table. A damaged chunk (one that
// leaves the file, or a record inside it that does) stops a walk: the load fails
// rather than run on half-read data.
#include "ChunkLoop.h"

#include "BackgroundRegistry.h"
#include "BuiltinGroups.h"
#include "ChunkTags.h"
#include "ChunkWalker.h"
#include "CodeBinding.h"
#include "CodeChunks.h"
#include "Extension.h"
#include "GameData.h"
#include "GameDataHooks.h"
#include "GameDataLayout.h"
#include "GameHeader.h"
#include "GameOptions.h"
#include "GeneralHeader.h"
#include "FontRegistry.h"
#include "LanguageTable.h"
#include "LoadBudget.h"
#include "ObjectRegistry.h"
#include "PathRegistry.h"
#include "RoomOrder.h"
#include "RoomRegistry.h"
#include "RunnerHooks.h"
#include "ScriptRegistry.h"
#include "SpriteRegistry.h"
#include "StringTable.h"
#include "TexturePages.h"
#include "TimeLineRegistry.h"

namespace {

bool g_headerRead = false;

void Call(void (*hook)())
{
    if (hook)
        hook();
}

ChunkStatus CallLoader(ChunkLoaderFn loader, const ChunkBody& body)
{
    return loader ? loader(body) : ChunkStatus::Loaded;
}

// The pre-pass's general header: read it, then the derived flags and the built-in
// function groups, which therefore are registered after the header and before any
// other chunk.
ChunkStatus PreReadGeneralHeader(const ChunkBody& body)
{
    tagIConsole* log = GameData_ProgressLog();
    log->Output("Get Header Information\n");
    if (GeneralHeader_PreRead(body) == ChunkStatus::Corrupt)
        return ChunkStatus::Corrupt;
    HeaderFormatMark = 800;
    NewCodeLayout = GameHeader.version >= GeneralHeaderLayout::kNewCodeLayoutSince;
    log->Output("InitKZLFunctions\n");
    Format2Game = GeneralHeader_MajorVersion() >= 2;
    InitKZLFunctions();
    return ChunkStatus::Loaded;
}

ChunkStatus PreReadChunk(const ChunkBody& body)
{
    const std::optional<ChunkTag> tag = ChunkTag_Find(body.Tag());
    if (!tag)
        return ChunkStatus::Loaded;
    tagIConsole* log = GameData_ProgressLog();
    switch (*tag) {
    case ChunkTag::STRG:
        log->Output("ID_STRG\n");
        return StringTable_Load(body);
    case ChunkTag::GEN7:
    case ChunkTag::GEN8:
    case ChunkTag::GENL:
        return PreReadGeneralHeader(body);
    case ChunkTag::CODE:
        log->Output("Code_Load()\n");
        return Code_Load(body);
    case ChunkTag::VARI:
        log->Output("VARI_Load()\n");
        return VARI_Load(body);
    default:
        return ChunkStatus::Loaded;
    }
}

// "GLOB" and "KZEN": the count and the indices that follow it stay in the image.
ChunkStatus KeepCodeList(const ChunkBody& body, CodeIndexList& list)
{
    uint32_t count = 0;
    if (!body.Read(0, count) || !body.Contains(kCodeListHeaderSize, uint64_t{count} * 4))
        return GameData_Corrupt(body, "the code list of %u entries runs past the end of the chunk", count);
    list.count = count;
    list.entries = body.Data() + kCodeListHeaderSize;
    return ChunkStatus::Loaded;
}

ChunkStatus KeepTexturePageEntries(const ChunkBody& body)
{
    uint32_t count = 0;
    if (!body.ListCount(count))
        return GameData_Corrupt(body, "the list of %u entries runs past the end of the chunk", count);
    TexturePageEntryList = body;
    return ChunkStatus::Loaded;
}

ChunkStatus LoadEmbeddedImages(const ChunkBody& body)
{
    const ChunkStatus status = CallLoader(GameLoadHooks.loadEmbeddedImages, body);
    if (status != ChunkStatus::Corrupt)
        Call(GameLoadHooks.createParticleTextures);
    return status;
}

ChunkStatus DispatchChunk(ChunkTag tag, const ChunkBody& body)
{
    const GameDataHooks& hooks = GameLoadHooks;
    switch (tag) {
    case ChunkTag::GEN8:
        return ReadGeneralChunk(body);
    case ChunkTag::GEN7:
    case ChunkTag::GENL:
        HeaderFormatMark = 700;
        return ReadGeneralChunk(body);
    case ChunkTag::GLOB:
        return KeepCodeList(body, GlobalInitCodeList);
    case ChunkTag::KZEN:
        return KeepCodeList(body, GameEndCodeList);
    case ChunkTag::TPAG:
        return KeepTexturePageEntries(body);
    case ChunkTag::SHDR:
        return CallLoader(hooks.loadShaders, body);
    case ChunkTag::TGIN:
        return CallLoader(hooks.loadTextureGroups, body);
    case ChunkTag::EMBI:
        return LoadEmbeddedImages(body);
    case ChunkTag::SOND:
        return CallLoader(hooks.loadSounds, body);
    case ChunkTag::AGRP:
        return CallLoader(hooks.loadAudioGroups, body);
    case ChunkTag::AUDO:
        return CallLoader(hooks.loadAudio, body);
    case ChunkTag::OPTN:
        return OPTN_Load(body);
    case ChunkTag::LANG:
        return LANG_Load(body);
    case ChunkTag::TXTR:
        return TXTR_Load(body);
    // The resource registries.
    case ChunkTag::SPRT:
        return Sprite_Load(body);
    case ChunkTag::BGND:
        return Background_Load(body);
    case ChunkTag::PATH:
        return Path_Load(body);
    case ChunkTag::SCPT:
        return Script_Load(body);
    case ChunkTag::FONT:
        return Font_Load(body);
    case ChunkTag::TMLN:
        return TimeLine_Load(body);
    case ChunkTag::OBJT:
        return Object_Load(body);
    case ChunkTag::ROOM:
        return Room_Load(body);
    case ChunkTag::EXTN:
        return Extension_Load(body);
    case ChunkTag::CODE:
        return ReadCodeChunk(body);
    case ChunkTag::FUNC:
        return ReadFunctionChunk(body);
    // Read by the pre-pass; damage it met there fails the load now.
    case ChunkTag::STRG:
        return StringTable_Check(body);
    case ChunkTag::VARI:
        return VARI_Recheck(body);
    case ChunkTag::DAFL:
    case ChunkTag::HELP:
    case ChunkTag::PSPS:
    case ChunkTag::STAT:
    case ChunkTag::RASP:
        return ChunkStatus::Loaded;
    }
    return ChunkStatus::Loaded;
}

// The registries start empty for every load, in this order: the legacy sound
// tables, then the resource registries and the room order, then the option defaults.
void ResetRegistries()
{
    Call(GameLoadHooks.clearLegacySounds);
    Sprite_Init();
    Background_Init();
    Path_Free();
    Script_Init();
    Font_Init();
    TimeLine_Init();
    Object_Init();
    Room_Init();
    Extension_Free();
    GameData_ResetMainLoopLists();
    Options_SetDefaults();
}

// False for an unknown tag or a damaged chunk; the walk goes on past an unknown
// tag and stops at damage.
bool WalkChunks(const GameImage& image)
{
    tagIConsole* log = GameData_ProgressLog();
    ChunkWalker walker(image);
    ChunkBody body;
    bool result = true;
    bool header = false;
    while (walker.Next(body)) {
        const ChunkTagText text = ChunkTag_Text(body.Tag());
        log->Output("Process Chunk: %s   %d\n", text.text, static_cast<int>(body.Length()));
        if (body.Length() == 0)
            continue;
        const std::optional<ChunkTag> tag = ChunkTag_Find(body.Tag());
        if (!tag) {
            GameData_DebugLog()->Output("unknown Chunk %s:%d\n", text.text, static_cast<int32_t>(body.Tag()));
            result = false;
            continue;
        }
        header = header || *tag == ChunkTag::GEN8 || *tag == ChunkTag::GEN7 || *tag == ChunkTag::GENL;
        if (ChunkStatus_Stops(DispatchChunk(*tag, body)))
            return false;
    }
    if (walker.Fault()) {
        GameData_ReportFault(walker.Fault());
        return false;
    }
    g_headerRead = header;
    return result;
}

} // namespace

bool ReadHeaderChunks(uint8_t* base, uint64_t size)
{
    GameData_ResetState(base, size);
    GameHeader_Reset();
    GameData_ServeInterface();
    GameData_LocateCode(GameData_Image());
    GameData_SetFaultReports(false);
    ChunkWalker walker(GameData_Image());
    ChunkBody body;
    bool sound = true;
    while (sound && walker.Next(body)) {
        if (body.Length() != 0)
            sound = !ChunkStatus_Stops(PreReadChunk(body));
    }
    GameData_SetFaultReports(true);
    return sound && !walker.Fault();
}

bool ProcessChunks_ReadHeader()
{
    return g_headerRead;
}

bool ProcessChunks(uint8_t* base, uint64_t size)
{
    g_headerRead = false;
    GameData_ProgressLog()->Output("initialise everything!\n");
    ResetRegistries();
    const GameDataHooks& hooks = GameLoadHooks;
    if (Format2Game)
        Call(hooks.resetCameras);
    CodeBinding_PrepareSlots();
    Call(hooks.makeGlobalObject);
    if (!base)
        return false;

    const GameImage image(base, size);
    GameData_LocateCode(image);
    LoadBudget_Start(size);
    const bool walked = WalkChunks(image);
    LoadBudget_Stop();
    if (GameHeader.collectorEnabled)
        Call(hooks.makeResourceNameObject);
    // A failed walk fails the load: binding then could only add a misleading
    // report of built-ins that a header never read did not register.
    return walked && (!hooks.acceptGameCode || hooks.acceptGameCode()) && CodeBinding_CheckReachableCode() &&
           CodeBinding_BindReferences();
}

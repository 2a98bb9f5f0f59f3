// The texture pages and the page-entry binding. A page's image must start inside
// the file; the renderer may read from there to the end of the chunk body, never
// past the end of the file.
#include "TexturePages.h"

#include "GameData.h"
#include "GameDataHooks.h"
#include "GameDataLayout.h"
#include "MemoryManager.h"
#include "RunnerHooks.h"

namespace TL = TexturePageLayout;
namespace EL = TexturePageEntryLayout;

// Turns the page list of the file into renderer textures and then points the page entries at them.
// MakePages reads each record, hands its image to the renderer and notes the returned id in this
// table; BindEntries then swaps each entry's page index for that id. The order matters, because
// binding looks the ids up here. The swap is done in place, so binding the same image twice would
// take ids for indices. A corrupt record stops the load.
constinit TextureIdList TextureIdTable;

namespace {

struct PageRecord {
    uint32_t flags = 0;
    uint32_t extra = 0;
    uint32_t image = 0;
};

// Checks the whole record against the file before reading its fields, then checks that the image
// has at least one byte inside it. In the older format extra stays 0.
ChunkStatus ReadPage(const ChunkBody& body, uint32_t index, PageRecord& page)
{
    uint32_t record = 0;
    body.ListEntry(index, record);
    const GameImage& image = body.Image();
    const uint32_t size = Format2Game ? TL::kRecordSize : TL::kOldRecordSize;
    if (record == 0 || !image.Contains(record, size))
        return GameData_Corrupt(body, "texture page %u has no record inside the file", index);
    image.Read(record + TL::kFlagsByte, page.flags);
    if (Format2Game) {
        image.Read(record + TL::kExtraByte, page.extra);
        image.Read(record + TL::kImageByte, page.image);
    } else {
        image.Read(record + TL::kOldImageByte, page.image);
    }
    if (page.image == 0 || !image.Contains(page.image, 1))
        return GameData_Corrupt(body, "texture page %u's image lies outside the file", index);
    return ChunkStatus::Loaded;
}

// The image's size limit: the chunk body's length, cut at the end of the file.
uint32_t SizeLimit(const ChunkBody& body, uint32_t imageOffset)
{
    // The subtraction cannot wrap, because ReadPage has found the image offset inside the file. In
    // a file of 1000 bytes with a chunk body of 400, an image at 900 gets a limit of 100 and one
    // at 300 gets 400.
    const uint64_t left = body.Image().Size() - imageOffset;
    return left < body.Length() ? static_cast<uint32_t>(left) : body.Length();
}

ChunkStatus MakePages(const ChunkBody& body, uint32_t count)
{
    const GameDataHooks& hooks = GameLoadHooks;
    // An empty list still asks for one element, so the request is never for zero bytes.
    TextureIdTable.ids = static_cast<int32_t*>(MEM_ALLOC_CLEAR((count ? count : 1) * sizeof(int32_t)));
    for (uint32_t i = 0; i < count; ++i) {
        PageRecord page;
        if (ReadPage(body, i, page) == ChunkStatus::Corrupt)
            return ChunkStatus::Corrupt;
        const uint8_t* data = body.Image().Base() + page.image;
        const int32_t id = hooks.createTexturePage(data, SizeLimit(body, page.image), (page.flags & 1) != 0);
        TextureIdTable.ids[i] = id;
        // The count grows with each finished page, so after a corrupt record it covers just the
        // ids that were stored.
        TextureIdTable.count = static_cast<int32_t>(i + 1);
        if (Format2Game && page.extra != 0 && hooks.setTexturePageExtra)
            hooks.setTexturePageExtra(id, page.extra);
    }
    return ChunkStatus::Loaded;
}

// Each entry's page index becomes the low 16 bits of that page's texture id.
ChunkStatus BindEntries()
{
    const ChunkBody& entries = TexturePageEntryList;
    uint32_t count = 0;
    entries.ListCount(count);
    const GameImage& image = entries.Image();
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t record = 0;
        entries.ListEntry(i, record);
        if (record == 0)
            continue;
        if (!image.Contains(record, EL::kRecordSize))
            return GameData_Corrupt(entries, "texture-page entry %u lies outside the file", i);
        int16_t page = 0;
        image.Read(record + EL::kPageByte, page);
        // An index without a page is logged and the entry keeps its old value; the load goes on.
        if (page < 0 || page >= TextureIdTable.count) {
            GameData_DebugLog()->Output("what!!!!\n");
            continue;
        }
        // An id of 0x00012345 is stored as 0x2345, as the field has only 16 bits.
        image.Write(record + EL::kPageByte, static_cast<uint16_t>(TextureIdTable.ids[page]));
    }
    return ChunkStatus::Loaded;
}

} // namespace

ChunkStatus TXTR_Load(const ChunkBody& body)
{
    TexturePages_Free();
    uint32_t count = 0;
    if (!body.ListCount(count))
        return GameData_Corrupt(body, "the page list runs past the end of the chunk");
    if (!GameLoadHooks.createTexturePage)
        return ChunkStatus::Loaded;
    if (MakePages(body, count) == ChunkStatus::Corrupt || BindEntries() == ChunkStatus::Corrupt)
        return ChunkStatus::Corrupt;
    // Called after pages and entries are done, when the complete id table is there to translate
    // with.
    if (GameLoadHooks.translateTextureGroups)
        GameLoadHooks.translateTextureGroups();
    return ChunkStatus::Loaded;
}

void TexturePages_Free()
{
    // Releases the id list alone; the renderer is not told to drop its textures here.
    MEM_FREE(TextureIdTable.ids);
    TextureIdTable = TextureIdList();
}

// Sprite fonts' pages: shelf-packed copies of the frames with a one-texel ring.
#include "SpriteFontPage.h"

#include "CFontKZ.h"
#include "CSprite.h"
#include "DrawTextures.h"
#include "InstanceServices.h"
#include "SpriteDraw.h"
#include "SpriteFrames.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// What a frame was when the page was made; stamp 0: it had no texels to copy.
struct PackedFrame {
    int32_t texture = -1;
    uint64_t stamp = 0;
    bool hasEntry = false;
    // The frame's own entry at the time of copying, kept to notice a later change; it counts only
    // when hasEntry is set.
    TPageEntry source{};
    // Where the copy lies on the font's page. It is filled in only once that page exists.
    TPageEntry packed{};
};

// Hangs on the font's spritePage pointer and owns its texture page; SpriteFontPage_Release frees
// both.
struct FontPage {
    const CSprite* sprite = nullptr;
    int32_t page = -1;
    uint64_t pageStamp = 0;
    std::vector<PackedFrame> frames;
};

// The part of its texture a frame's draw spans.
struct FramePart {
    int32_t texture = -1;
    bool hasEntry = false;
    TPageEntry entry{};
    PageTexels texels;
    int32_t x = 0, y = 0, width = 0, height = 0;
};

bool PartOf(const CSprite* sprite, int32_t frame, FramePart* part)
{
    const QuadSource source = Sprite_FrameSource(sprite, frame);
    part->hasEntry = source.hasEntry;
    part->entry = source.entry;
    part->texture = source.hasEntry ? source.entry.page : source.page;
    // The texture must exist and give up its texels before any size below can be read.
    if (part->texture < 0 || !DrawTextures.texels(part->texture, &part->texels))
        return false;
    const PageTexels& t = part->texels;
    if (source.hasEntry) {
        part->x = source.entry.x;
        part->y = source.entry.y;
        part->width = source.entry.width;
        part->height = source.entry.height;
    } else {
        // A frame without an entry spans its image from 0, 0, which may be smaller than the
        // texture holding it.
        part->width = t.imageWidth;
        part->height = t.imageHeight;
    }
    // Rejects empty parts and parts reaching outside the texture. The ring may still reach
    // outside; CopyRing clamps it.
    return part->width > 0 && part->height > 0 && part->x >= 0 && part->y >= 0 &&
           part->x + part->width <= t.textureWidth && part->y + part->height <= t.textureHeight;
}

bool SameEntry(const TPageEntry& a, const TPageEntry& b)
{
    return std::memcmp(&a, &b, sizeof(TPageEntry)) == 0;
}

// The frame is as it was copied (or as uncopyable as it was).
bool Current(const PackedFrame& packed, const CSprite* sprite, int32_t frame)
{
    FramePart part;
    // A frame that still cannot be read matches its stamp of 0, so it does not cause a rebuild.
    if (!PartOf(sprite, frame, &part))
        return packed.stamp == 0;
    return packed.stamp == part.texels.stamp && packed.texture == part.texture && packed.hasEntry == part.hasEntry &&
           (!part.hasEntry || SameEntry(packed.source, part.entry));
}

// The smallest power of two not below value: 5 gives 8, 64 stays 64, and 0 gives 1.
int32_t NextPow2(int32_t value)
{
    int32_t side = 1;
    while (side < value)
        side *= 2;
    return side;
}

struct Cell {
    int32_t frame;
    int32_t x, y; // the ring's corner on the page
};

// Shelves left to right; the height used, or -1 when a cell is wider than the page.
int32_t Shelve(const std::vector<FramePart>& parts, const std::vector<int32_t>& order, int32_t width,
               std::vector<Cell>* cells)
{
    cells->clear();
    int32_t x = 0, y = 0, shelf = 0;
    for (int32_t frame : order) {
        // The extra 2 is the ring, one texel on each side.
        const int32_t w = parts[static_cast<size_t>(frame)].width + 2;
        const int32_t h = parts[static_cast<size_t>(frame)].height + 2;
        if (w > width)
            return -1;
        // With cells 10 wide, a page 16 wide starts a new shelf for each, while one 32 wide puts
        // three side by side.
        if (x + w > width) {
            y += shelf;
            x = shelf = 0;
        }
        cells->push_back({frame, x, y});
        x += w;
        shelf = std::max(shelf, h);
    }
    // y moves only when a shelf is closed, so the last shelf's height is added here.
    return y + shelf;
}

// The part and one texel round it, read as the clamped sampler reads its texture.
void CopyRing(const FramePart& part, uint8_t* page, int32_t pageWidth, int32_t left, int32_t top)
{
    const PageTexels& t = part.texels;
    for (int32_t row = 0; row < part.height + 2; ++row) {
        const int32_t sy = std::clamp(part.y + row - 1, 0, t.textureHeight - 1);
        const uint8_t* in = t.pixels + static_cast<size_t>(sy) * static_cast<size_t>(t.textureWidth) * 4;
        uint8_t* out = page + (static_cast<size_t>(top + row) * static_cast<size_t>(pageWidth) + left) * 4;
        for (int32_t column = 0; column < part.width + 2; ++column) {
            const int32_t sx = std::clamp(part.x + column - 1, 0, t.textureWidth - 1);
            std::memcpy(out + static_cast<size_t>(column) * 4, in + static_cast<size_t>(sx) * 4, 4);
        }
    }
}

void FreePage(FontPage& p)
{
    DrawTexture_Free(p.page);
    p.page = -1;
    p.pageStamp = 0;
}

// Each early return leaves page at -1 but keeps the frame records. SpriteFontPage_Source then sees
// an up-to-date record without a page and does not try again on every call until something
// changes.
void Build(FontPage& p, const CSprite* sprite)
{
    FreePage(p);
    p.sprite = sprite;
    const auto count = static_cast<size_t>(sprite->frameCount);
    p.frames.assign(count, PackedFrame{});
    std::vector<FramePart> parts(count);
    std::vector<int32_t> order;
    int32_t widest = 0;
    int64_t area = 0;
    for (size_t i = 0; i < count; ++i) {
        FramePart& part = parts[i];
        PackedFrame& frame = p.frames[i];
        if (!PartOf(sprite, static_cast<int32_t>(i), &part))
            continue;
        frame.texture = part.texture;
        frame.stamp = part.texels.stamp;
        frame.hasEntry = part.hasEntry;
        frame.source = part.entry;
        // Unreadable frames get no cell and keep stamp 0.
        order.push_back(static_cast<int32_t>(i));
        widest = std::max(widest, part.width + 2);
        area += int64_t{part.width + 2} * (part.height + 2);
    }
    if (order.empty())
        return;
    // Taller frames first keeps the shelves full.
    std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
        // Equal heights keep their frame order, so the same frames give the same layout.
        return parts[static_cast<size_t>(a)].height > parts[static_cast<size_t>(b)].height;
    });
    const int32_t most = DrawTexture_MaxSize();
    std::vector<Cell> cells;
    int32_t width = NextPow2(widest);
    int32_t height = -1;
    for (; width <= most; width *= 2) {
        height = Shelve(parts, order, width, &cells);
        // Widening stops once the page is no taller than wide, or its square is four times the
        // cells' area. One 6 by 100 frame makes a cell of 8 by 102, area 816; widths 8, 16 and 32
        // fail, and 64 passes as 4096 >= 3264. The height 102 then becomes 128.
        if (height >= 0 && (height <= width || int64_t{width} * width >= area * 4))
            break;
    }
    if (width > most || height <= 0 || NextPow2(height) > most)
        return;
    height = NextPow2(height);
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
    for (const Cell& cell : cells)
        CopyRing(parts[static_cast<size_t>(cell.frame)], pixels.data(), width, cell.x, cell.y);
    const int32_t page = DrawTexture_Create(width, height, pixels.data());
    PageTexels made;
    // Entries store the page in 16 bits, so a higher number could not be written into them.
    if (page < 0 || page > INT16_MAX || !DrawTextures.texels(page, &made)) {
        DrawTexture_Free(page);
        return;
    }
    p.page = page;
    // Read back from the new page, so PageIntact can tell later whether its texels are still
    // these.
    p.pageStamp = made.stamp;
    for (const Cell& cell : cells) {
        const FramePart& part = parts[static_cast<size_t>(cell.frame)];
        // Starting from the frame's own entry keeps its size and trim; only position and page
        // change.
        TPageEntry entry = part.entry;
        if (!part.hasEntry) {
            // A whole page draws as an entry of the image's size with no trim.
            const auto w = static_cast<int16_t>(part.width), h = static_cast<int16_t>(part.height);
            entry = TPageEntry{0, 0, w, h, 0, 0, w, h, w, h, 0};
        }
        // Steps over the ring: a cell at 10, 0 gives an entry at 11, 1.
        entry.x = static_cast<int16_t>(cell.x + 1);
        entry.y = static_cast<int16_t>(cell.y + 1);
        entry.page = static_cast<int16_t>(page);
        p.frames[static_cast<size_t>(cell.frame)].packed = entry;
    }
}

bool PageIntact(const FontPage& p)
{
    PageTexels t;
    return p.page >= 0 && DrawTextures.texels(p.page, &t) && t.stamp == p.pageStamp;
}

} // namespace

bool SpriteFontPage_Usable()
{
    // The texels hook is tested here because PartOf and PageIntact call it without a test.
    return DrawTextures.texels && DrawTextures.plainSampling && DrawTextures.plainSampling();
}

bool SpriteFontPage_Source(const CFontKZ* font, CSprite* sprite, int32_t frame, bool entriesOnly, QuadSource* out)
{
    if (!font || !sprite || sprite->kind != kSpriteKindBitmap || sprite->frameCount <= 0 || !SpriteFontPage_Usable())
        return false;
    // The wrapped number indexes the records below, which is why a frame count of 0 was refused
    // first.
    const int32_t n = WrapFrameIndex(frame, sprite->frameCount);
    auto* p = static_cast<FontPage*>(font->spritePage);
    if (!p) {
        p = new FontPage;
        font->spritePage = p;
    }
    // The size test must precede the indexing by n. Only the requested frame is compared; the
    // others are checked when they are asked for.
    const auto fresh = [&] {
        return p->sprite == sprite && p->frames.size() == static_cast<size_t>(sprite->frameCount) &&
               Current(p->frames[static_cast<size_t>(n)], sprite, n) && (p->page < 0 || PageIntact(*p));
    };
    if (!fresh()) {
        Build(*p, sprite);
        // A rebuild that still does not match answers false, and out stays untouched.
        if (!fresh())
            return false;
    }
    const PackedFrame& packed = p->frames[static_cast<size_t>(n)];
    // With entriesOnly, a frame that had no entry of its own is refused even though it was packed.
    if (p->page < 0 || packed.stamp == 0 || (entriesOnly && !packed.hasEntry))
        return false;
    out->hasEntry = true;
    out->entry = packed.packed;
    out->page = p->page;
    return true;
}

void SpriteFontPage_Release(CFontKZ* font)
{
    auto* p = font ? static_cast<FontPage*>(font->spritePage) : nullptr;
    if (!p)
        return;
    // The page goes first because p holds its number. Clearing the pointer makes a second release
    // do nothing.
    FreePage(*p);
    delete p;
    font->spritePage = nullptr;
}

// Writing the resource records from the shared layouts (GameDataLayout.h and the
// core's ObjectRecordLayout.h). Records follow their chunk's list; the records
// they refer to (events, actions, room slots, layers, glyphs) follow them, tied
// together by labels.
#include "PackResourceChunks.h"

#include "CObjectType.h"
#include "GameDataLayout.h"
#include "SkeletonScramble.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>

namespace {

namespace OL = ObjectRecordLayout;
namespace EL = EventRecordLayout;

// Labels are plain strings matched by text, so a Ref and its Label must be built the same way from
// the same index. Name("SPRT", 3) gives "SPRT/3", and the longer form below gives "TXTR/0/png" for
// page 0's data.
std::string Name(const std::string& a, size_t b)
{
    return a + "/" + std::to_string(b);
}

std::string Name(const std::string& a, size_t b, const std::string& c)
{
    return Name(a, b) + "/" + c;
}

// Low byte first, whatever the machine the tool runs on: 0x1234 goes out as 34 12.
void U16(PackWriter& out, uint16_t value)
{
    const uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    out.Bytes(bytes, sizeof bytes);
}

// The cast keeps the bit pattern, so negative values go out in two's complement: -1 becomes
// FFFFFFFF.
void I32(PackWriter& out, int32_t value)
{
    out.U32(static_cast<uint32_t>(value));
}

void Flag(PackWriter& out, bool value)
{
    out.U32(value ? 1 : 0);
}

// A list: the count, then a reference to label/i for each present entry (0 for an
// empty slot).
template <class T>
void List(PackWriter& out, const std::vector<T>& entries, const std::string& label)
{
    // The count includes empty slots, because a resource's index is its position in this list and
    // other records refer to it by that index. Whoever calls this must then write a Label for each
    // present entry, under exactly the same label/i name.
    out.U32(static_cast<uint32_t>(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        // Only vectors of optionals can have gaps. For other element types (names, glyphs, image
        // pointers) has_value does not compile, so the choice is made at compile time and a
        // reference goes out for every entry.
        if constexpr (requires { entries[i].has_value(); })
            out.Ref(entries[i] ? Name(label, i) : "");
        else
            out.Ref(Name(label, i));
    }
}

// Builds the field path shown in error messages: ("sprites", 3, "bbox") gives "sprites[3].bbox".
std::string SlotField(const char* section, size_t i, const std::string& field)
{
    return std::string(section) + "[" + std::to_string(i) + "]." + field;
}

// An event record and its one action record (none without code).
void WriteEvent(PackWriter& out, const std::string& label, int32_t subtype, const std::optional<int32_t>& code)
{
    // The caller has already referred to this label from an event list or a moment. Without code
    // the record still exists, with an action count of 0 and a null reference, so the event stays
    // listed although it runs nothing.
    out.Label(label);
    I32(out, subtype);
    out.U32(code ? 1 : 0);
    out.Ref(code ? label + "/action" : "");
    if (!code)
        return;
    out.Label(label + "/action");
    // The action record has a fixed number of words. Only the code index is filled in; the others
    // go out as zero to keep the record at its full length.
    for (uint32_t word = 0; word < EL::kActionRecordWords; ++word)
        I32(out, word == EL::kActionCodeWord ? *code : 0);
}

// The opaque pixels of every frame together; the runner's automatic box.
std::array<int32_t, 4> OpaqueBox(const std::vector<PackImage>& frames, int32_t width, int32_t height)
{
    // The box starts inside out, so the first opaque pixel sets all four edges through min and
    // max. Edges are left, top, right, bottom and inclusive. If no pixel is opaque it stays
    // inverted: 16 by 16 frames give {15, 15, 0, 0}.
    std::array<int32_t, 4> box = {width - 1, height - 1, 0, 0};
    for (const PackImage& frame : frames) {
        for (int32_t y = 0; y < frame.height; ++y) {
            for (int32_t x = 0; x < frame.width; ++x) {
                if (frame.Alpha(x, y) == 0)
                    continue;
                box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x), std::max(box[3], y)};
            }
        }
    }
    return box;
}

// One packed mask: a bit per pixel, rows of (width + 7) / 8 bytes, leftmost pixel
// in the top bit; set where the pixel is not fully transparent.
std::vector<uint8_t> PackedMask(const PackImage& frame)
{
    // Rows are padded to whole bytes, so a row never shares a byte with the next. At width 10 a
    // row takes 2 bytes, and pixel x = 9 is bit 0x80 >> 1 = 0x40 of the second one.
    const size_t row = (size_t(frame.width) + 7) / 8;
    std::vector<uint8_t> mask(row * size_t(frame.height), 0);
    for (int32_t y = 0; y < frame.height; ++y) {
        for (int32_t x = 0; x < frame.width; ++x) {
            if (frame.Alpha(x, y) != 0)
                mask[size_t(y) * row + size_t(x) / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
    }
    return mask;
}

} // namespace

// Does everything that reads files, so the Write methods can be const and work from prepared data.
// The version and parent checks come first, before any file is opened. A game without a
// majorVersion counts as second format. The loaders must run before entries are collected, because
// m_entryImages points into the vectors they fill; resizing those vectors afterwards would leave
// the pointers dangling.
ResourcePacker::ResourcePacker(const GameDescription& game)
    : m_game(game), m_format2(game.header.majorVersion.value_or(2) >= 2), m_version(game.header.version)
{
    CheckVersions();
    CheckParents();
    LoadSprites();
    LoadBackgrounds();
    LoadFonts();
    LoadSounds();
    LoadShaders();
    for (const SpriteImages& sprite : m_sprites) {
        for (const PackImage& frame : sprite.frames)
            m_entryImages.push_back(&frame);
    }
    // Numbers the frames in the order the loop above pushed them, so the two loops must walk the
    // sprites alike. With sprites of 2 and 3 frames, the first gets entries 0 and 1, the second 2,
    // 3 and 4, and the first background image follows as 5.
    size_t entry = 0;
    for (SpriteImages& sprite : m_sprites) {
        for (size_t i = 0; i < sprite.frames.size(); ++i)
            sprite.entries.push_back(entry++);
    }
    // A background without an image keeps an empty entry, which WriteBackgrounds turns into a null
    // reference. Fonts below work the same way.
    for (size_t i = 0; i < m_backgrounds.size(); ++i) {
        if (m_backgrounds[i])
            m_backgroundEntries[i] = AddEntry(&*m_backgrounds[i]);
    }
    for (size_t i = 0; i < m_fontSheets.size(); ++i) {
        if (m_fontSheets[i])
            m_fontEntries[i] = AddEntry(&*m_fontSheets[i]);
    }
    // Packs the images in entry order. WriteEntries later pairs placement i with entry image i, so
    // nothing may be added to m_entryImages after this. A packing failure is reported against the
    // page size setting, since no single image field is to blame.
    try {
        m_pages = Texture_Pack(m_entryImages, game.resources.texturePageSize);
    } catch (const ImageError& error) {
        throw PackError("texturePageSize", error.what());
    }
}

// Returns the index the image will have in the TPAG chunk. It stores the pointer, not the pixels,
// so the image has to stay where it is for as long as the packer is used.
size_t ResourcePacker::AddEntry(const PackImage* image)
{
    m_entryImages.push_back(image);
    return m_entryImages.size() - 1;
}

// Paths are relative to the game folder; with an empty folder the name is used as it stands. The
// image error is rethrown as a PackError so that the message names the description's field as well
// as the cause.
PackImage ResourcePacker::ReadImage(const std::string& file, const std::string& field) const
{
    try {
        return Image_ReadPng(m_game.folder.empty() ? file : m_game.folder + "/" + file);
    } catch (const ImageError& error) {
        throw PackError(field, error.what());
    }
}

// The runner refuses objects whose parents loop back (an object that is its own
// parent among them): so does the build. Each object is walked once.
void ResourcePacker::CheckParents() const
{
    const auto& objects = m_game.resources.objects;
    // Gives the next object up, or nothing where the chain ends: at a "no parent" value, an index
    // past the list or an empty slot. The unsigned cast turns a negative parent into a huge
    // number, so the same comparisons cover it.
    const auto parentOf = [&](size_t i) -> std::optional<size_t> {
        const uint32_t parent = static_cast<uint32_t>(objects[i]->parent);
        if (parent >= kNoParentFrom || parent >= objects.size() || !objects[parent])
            return std::nullopt;
        return parent;
    };
    // Walking means the object is on the chain being followed now; Done means its chain is already
    // known to end. Meeting a Walking object is a loop, while meeting a Done one lets the walk
    // stop early, which keeps the whole check linear in the number of objects.
    enum class Mark : uint8_t { Unseen, Walking, Done };
    std::vector<Mark> marks(objects.size(), Mark::Unseen);
    std::vector<size_t> walk;
    for (size_t start = 0; start < objects.size(); ++start) {
        walk.clear();
        for (std::optional<size_t> at = objects[start] ? std::optional<size_t>(start) : std::nullopt;
             at && marks[*at] != Mark::Done; at = parentOf(*at)) {
            // With parents 0 to 1, 1 to 2 and 2 to 1, the walk from 0 marks 0, 1 and 2, then comes
            // back to 1 while it is still Walking. The error names object 1, where the loop was
            // re-entered, and not object 0, which merely leads into it.
            if (marks[*at] == Mark::Walking)
                throw PackError(SlotField("objects", *at, "parent"),
                                *at == static_cast<size_t>(objects[*at]->parent)
                                    ? "an object cannot be its own parent"
                                    : "the parents loop back to this object");
            marks[*at] = Mark::Walking;
            walk.push_back(*at);
        }
        // The chain ended without a loop, so everything on it is cleared for later starts. Left as
        // Walking, a parent shared by two objects would be taken for a loop when the second one is
        // walked.
        for (size_t done : walk)
            marks[done] = Mark::Done;
    }
}

// Fields the game's header version or format has no place for are refused.
void ResourcePacker::CheckVersions() const
{
    // The writers leave out record words that the version or format lacks. Without these checks
    // such values would vanish from the packed file with no message.
    const ResourcesDescription& r = m_game.resources;
    const std::string version = std::to_string(m_version);
    for (size_t i = 0; i < r.objects.size(); ++i) {
        const auto& o = r.objects[i];
        const ObjectPhysicsDescription defaults;
        // Physics counts as used when it is enabled or has points. Other physics values, such as a
        // density on a disabled body, do not trigger the refusal on their own.
        const bool physics = o && (o->physics.enabled || !o->physics.points.empty());
        if (physics && m_version < OL::kPhysicsSince)
            throw PackError(SlotField("objects", i, "physics"), "needs header version 6 or later (this is " + version + ")");
        // These three words came into the record later than the rest of the physics block, so they
        // have their own version limit. Values equal to the defaults are let through, since
        // leaving them out loses nothing the author set.
        const bool later = o && (o->physics.friction != defaults.friction || !o->physics.awake || o->physics.kinematic);
        if (later && m_version < OL::kFrictionSince)
            throw PackError(SlotField("objects", i, "physics"),
                            "friction, awake and kinematic need header version 9 or later (this is " + version + ")");
    }
    for (size_t i = 0; i < r.fonts.size(); ++i) {
        const auto& f = r.fonts[i];
        // Older versions have no ascender word in the font record. There a size must also be whole
        // and not negative, so that WriteFonts always takes its integer form: 12 passes, 12.5 is
        // refused.
        if (f && m_version < FontLayout::kAscenderSince && (f->ascender != 0 || f->size != std::trunc(f->size) || f->size < 0))
            throw PackError(SlotField("fonts", i, "size"),
                            "an ascender or a fractional size needs header version 17 or later (this is " + version + ")");
    }
    for (size_t i = 0; i < r.rooms.size(); ++i) {
        const auto& room = r.rooms[i];
        if (room && room->physics && m_version < RoomLayout::kPhysicsSince)
            throw PackError(SlotField("rooms", i, "physics"), "needs header version 6 or later (this is " + version + ")");
        // A room that gives no version of its own takes 2 in a second-format game and 0 otherwise.
        // Layers in a first-format game therefore need an explicit room version. WriteRoom picks
        // its version by the same fallback.
        if (room && !room->layers.empty() && room->version.value_or(m_format2 ? 2 : 0) < RoomLayout::kLayersSince)
            throw PackError(SlotField("rooms", i, "layers"), "layers need room version 2 or later");
    }
    for (size_t i = 0; i < r.sprites.size(); ++i) {
        const auto& s = r.sprites[i];
        // First-format bitmap records carry no speed words, so only a speed of 30 with speed type
        // 0 is accepted there.
        if (s && !m_format2 && (s->playbackSpeed != 30.0f || s->speedType != 0))
            throw PackError(SlotField("sprites", i, "playbackSpeed"), "needs a second-format game (majorVersion 2)");
    }
    for (size_t i = 0; i < r.backgrounds.size(); ++i) {
        if (r.backgrounds[i] && r.backgrounds[i]->tileSet && !m_format2)
            throw PackError(SlotField("backgrounds", i, "tileSet"), "needs a second-format game (majorVersion 2)");
    }
}

void ResourcePacker::LoadSprites()
{
    const auto& sprites = m_game.resources.sprites;
    // One slot per sprite, empty ones included, so that m_sprites[i] always belongs to sprite i of
    // the description.
    m_sprites.resize(sprites.size());
    for (size_t i = 0; i < sprites.size(); ++i) {
        if (!sprites[i])
            continue;
        const SpriteDescription& s = *sprites[i];
        SpriteImages& images = m_sprites[i];
        // A skeleton sprite gets no frames here. It therefore adds no texture entries, and its
        // record is written with width and height 0; its page images travel inside the sprite
        // record instead.
        if (s.skeleton) {
            LoadSkeleton(*s.skeleton, i, images);
            continue;
        }
        for (size_t f = 0; f < s.frames.size(); ++f) {
            const std::string field = SlotField("sprites", i, "frames[" + std::to_string(f) + "]");
            images.frames.push_back(ReadImage(s.frames[f], field));
            // Taken again on each pass, after the push_back, because growing the vector may move
            // its elements and leave an earlier reference dangling.
            const PackImage& first = images.frames.front();
            if (images.frames.back().width != first.width || images.frames.back().height != first.height)
                throw PackError(field, "every frame of a sprite must have the first frame's size");
        }
        const int32_t width = images.frames.empty() ? 0 : images.frames[0].width;
        const int32_t height = images.frames.empty() ? 0 : images.frames[0].height;
        if (s.bboxMode == 2 && !s.bbox)
            throw PackError(SlotField("sprites", i, "bbox"), "a manual box (bboxMode 2) must be given");
        // A given box wins in every mode. Otherwise mode 1, or a sprite that is not transparent,
        // gets the full image: 32 by 16 gives {0, 0, 31, 15}, with inclusive edges. What remains
        // gets the box around its opaque pixels.
        if (s.bbox)
            images.bbox = *s.bbox;
        else if (s.bboxMode == 1 || !s.transparent)
            images.bbox = {0, 0, width - 1, height - 1};
        else
            images.bbox = OpaqueBox(images.frames, width, height);
    }
}

std::string ResourcePacker::ReadBytes(const std::string& file, const std::string& field) const
{
    // Binary mode matters: these bytes are stored as they are, and on Windows text mode would
    // change line ends and could stop early.
    std::ifstream in(m_game.folder.empty() ? file : m_game.folder + "/" + file, std::ios::binary);
    if (!in)
        throw PackError(field, "cannot read " + file);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void ResourcePacker::LoadSkeleton(const SkeletonDescription& k, size_t sprite, SpriteImages& images) const
{
    images.json = ReadBytes(k.json, SlotField("sprites", sprite, "skeleton.json"));
    images.atlas = ReadBytes(k.atlas, SlotField("sprites", sprite, "skeleton.atlas"));
    // Both texts are changed in place, so their lengths stay the same and WriteSkeleton copies
    // them out without further work. This must happen once per load.
    Skeleton_Scramble(reinterpret_cast<uint8_t*>(images.json.data()), images.json.size());
    Skeleton_Scramble(reinterpret_cast<uint8_t*>(images.atlas.data()), images.atlas.size());
    for (size_t p = 0; p < k.pages.size(); ++p) {
        const std::string field = SlotField("sprites", sprite, "skeleton.pages[" + std::to_string(p) + "]");
        // Decoded once to check it is a PNG the runner can read; the bytes go in as they are.
        const PackImage image = ReadImage(k.pages[p], field);
        const std::string bytes = ReadBytes(k.pages[p], field);
        // The page keeps the size from the decoded image beside the untouched file bytes, because
        // the record states width, height and byte length.
        images.pages.push_back(SkeletonPage{image.width, image.height, std::vector<uint8_t>(bytes.begin(), bytes.end())});
    }
}

// After the record's words: the format, the text lengths, the single page's
// size or the page count, the texts, then the pages.
void ResourcePacker::WriteSkeleton(const SkeletonDescription& k, const SpriteImages& images, PackWriter& out) const
{
    // Formats below 2 hold one page, whose size words come before the texts; from 2 on, a page
    // count stands there and each page's size words come right before its own bytes. The single
    // form reads the first page, so the list must not be empty.
    const bool single = k.format < 2;
    out.U32(static_cast<uint32_t>(k.format));
    out.U32(static_cast<uint32_t>(images.json.size()));
    out.U32(static_cast<uint32_t>(images.atlas.size()));
    if (single) {
        const SkeletonPage& page = images.pages.front();
        for (uint32_t word : {uint32_t(page.width), uint32_t(page.height), uint32_t(page.png.size())})
            out.U32(word);
    } else {
        out.U32(static_cast<uint32_t>(images.pages.size()));
    }
    out.Bytes(reinterpret_cast<const uint8_t*>(images.json.data()), images.json.size());
    out.Bytes(reinterpret_cast<const uint8_t*>(images.atlas.data()), images.atlas.size());
    for (const SkeletonPage& page : images.pages) {
        if (!single)
            for (uint32_t word : {uint32_t(page.width), uint32_t(page.height), uint32_t(page.png.size())})
                out.U32(word);
        out.Bytes(page.png.data(), page.png.size());
    }
}

void ResourcePacker::LoadBackgrounds()
{
    const auto& backgrounds = m_game.resources.backgrounds;
    // Both vectors get one slot per background. The images are filled in here, the entry numbers
    // later by the constructor, once the sprite frames have taken theirs.
    m_backgrounds.resize(backgrounds.size());
    m_backgroundEntries.resize(backgrounds.size());
    for (size_t i = 0; i < backgrounds.size(); ++i) {
        if (backgrounds[i] && backgrounds[i]->image)
            m_backgrounds[i] = ReadImage(*backgrounds[i]->image, SlotField("backgrounds", i, "image"));
    }
}

void ResourcePacker::LoadFonts()
{
    const auto& fonts = m_game.resources.fonts;
    m_fontSheets.resize(fonts.size());
    m_fontEntries.resize(fonts.size());
    for (size_t i = 0; i < fonts.size(); ++i) {
        if (fonts[i] && fonts[i]->image)
            m_fontSheets[i] = ReadImage(*fonts[i]->image, SlotField("fonts", i, "image"));
    }
}

void ResourcePacker::Write(ChunkTag tag, PackWriter& out) const
{
    // Picks the writer for one chunk's contents; a tag not listed writes nothing. The AGRP, TGIN
    // and EMBI writers dereference optional parts of the description, so those tags may be asked
    // for only when the game has them.
    switch (tag) {
    case ChunkTag::SPRT:
        return WriteSprites(out);
    case ChunkTag::BGND:
        return WriteBackgrounds(out);
    case ChunkTag::PATH:
        return WritePaths(out);
    case ChunkTag::SCPT:
        return WriteScripts(out);
    case ChunkTag::FONT:
        return WriteFonts(out);
    case ChunkTag::TMLN:
        return WriteTimeLines(out);
    case ChunkTag::OBJT:
        return WriteObjects(out);
    case ChunkTag::ROOM:
        return WriteRooms(out);
    case ChunkTag::TPAG:
        return WriteEntries(out);
    case ChunkTag::TXTR:
        return WritePages(out);
    case ChunkTag::TGIN:
        return WriteTextureGroups(out);
    case ChunkTag::EMBI:
        return WriteEmbeddedImages(out);
    case ChunkTag::SOND:
        return WriteSounds(out);
    case ChunkTag::AUDO:
        return WriteWaves(out);
    case ChunkTag::AGRP:
        return WriteAudioGroups(out);
    case ChunkTag::SHDR:
        return WriteShaders(out);
    default:
        return;
    }
}

// Streamed sounds (flags 1 to 100) are read from beside the data file: only named.
// With audio groups, a sound of a group above 0 has its wave in that group's file.
void ResourcePacker::LoadSounds()
{
    const auto& sounds = m_game.resources.sounds;
    const auto& groups = m_game.resources.audioGroups;
    // -1 marks a sound with no packed wave: an empty slot, a sound without a file or a streamed
    // one. WriteSounds puts it in the record as it is.
    m_waveIndex.assign(sounds.size(), -1);
    m_groupWaves.assign(groups ? groups->size() : 0, {});
    for (size_t i = 0; i < sounds.size(); ++i) {
        const auto& s = sounds[i];
        if (!s)
            continue;
        // Checked before the skips below, so a streamed sound or one without a file must also name
        // a listed group. Without audio groups the group number is not checked and does not affect
        // where the wave goes.
        if (groups && (s->group < 0 || static_cast<size_t>(s->group) >= groups->size()))
            throw PackError(SlotField("sounds", i, "group"), "no audio group " + std::to_string(s->group) + " (audioGroups lists " +
                                                                 std::to_string(groups->size()) + ")");
        if (!s->file || (s->flags >= 1 && s->flags <= 100))
            continue;
        const std::string path = m_game.folder.empty() ? *s->file : m_game.folder + "/" + *s->file;
        std::ifstream in(path, std::ios::binary);
        if (!in)
            throw PackError(SlotField("sounds", i, "file"), "cannot read " + path);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Keeps the length, and the small headers around it, below what a signed 32-bit number can
        // hold.
        if (bytes.size() > 0x7FFFFFF0u)
            throw PackError(SlotField("sounds", i, "file"), "the file is too large");
        // The index counts within the list the wave goes to, not over all sounds. If sounds 0, 1
        // and 2 have groups 0, 2 and 0, they get indexes 0, 0 and 1: the first and last share
        // m_waves, the middle one starts the list of group 2.
        std::vector<std::string>& list = groups && s->group > 0 ? m_groupWaves[static_cast<size_t>(s->group)] : m_waves;
        m_waveIndex[i] = static_cast<int32_t>(list.size());
        list.push_back(std::move(bytes));
    }
}

// Entry i: the name's text.
void ResourcePacker::WriteAudioGroups(PackWriter& out) const
{
    // Dereferenced without a test, so the game must have audio groups by the time this chunk is
    // written.
    const std::vector<std::string>& groups = *m_game.resources.audioGroups;
    List(out, groups, "AGRP");
    for (size_t i = 0; i < groups.size(); ++i) {
        out.Label(Name("AGRP", i));
        out.TextRef(groups[i]);
    }
}

// 8 bytes ("FORM" and the length of the rest), then one "AUDO" chunk: its length,
// the wave count, each wave's offset from the start of the file, the waves.
std::vector<PackSideFile> ResourcePacker::AudioGroupFiles() const
{
    std::vector<PackSideFile> files;
    // Group 0 is skipped because its waves go into the data file's own AUDO chunk. A group without
    // waves still gets a file, with a wave count of 0.
    for (size_t g = 1; g < m_groupWaves.size(); ++g) {
        const std::vector<std::string>& waves = m_groupWaves[g];
        std::vector<uint8_t> bytes;
        auto u32 = [&bytes](uint64_t v) {
            for (int b = 0; b < 4; ++b)
                bytes.push_back(static_cast<uint8_t>(v >> (8 * b)));
        };
        // The body is the count word, one offset per wave, and each wave with its length word.
        // Waves of 10 and 20 bytes give 4 + 8 + 14 + 24 = 50. The sum is kept in 64 bits so that
        // it cannot wrap before the size check.
        uint64_t body = 4 + 4 * uint64_t{waves.size()};
        for (const std::string& wave : waves)
            body += 4 + wave.size();
        if (16 + body > 0x7FFFFFF0u)
            throw PackError("audioGroups[" + std::to_string(g) + "]", "the group's waves are too large for one file");
        bytes.insert(bytes.end(), {'F', 'O', 'R', 'M'});
        // The FORM length leaves out its own 8 bytes but includes the AUDO tag and length: a body
        // of 50 gives 58 here, in a file of 66 bytes.
        u32(8 + body);
        bytes.insert(bytes.end(), {'A', 'U', 'D', 'O'});
        u32(body);
        u32(waves.size());
        // The first wave starts after the 16 header bytes, the count and the offset table. With
        // two waves of 10 and 20 bytes the offsets are 28 and 42, and 42 + 4 + 20 = 66 is the end
        // of the file. An offset points at the wave's length word, not at its data.
        uint64_t at = 16 + 4 + 4 * uint64_t{waves.size()};
        for (const std::string& wave : waves) {
            u32(at);
            at += 4 + wave.size();
        }
        for (const std::string& wave : waves) {
            u32(wave.size());
            bytes.insert(bytes.end(), wave.begin(), wave.end());
        }
        files.push_back({"audiogroup" + std::to_string(g) + ".dat", std::move(bytes)});
    }
    return files;
}

void ResourcePacker::WriteSounds(PackWriter& out) const
{
    const auto& sounds = m_game.resources.sounds;
    List(out, sounds, "SOND");
    for (size_t i = 0; i < sounds.size(); ++i) {
        if (!sounds[i])
            continue;
        const SoundDescription& s = *sounds[i];
        out.Label(Name("SOND", i));
        out.TextRef(s.name);
        I32(out, s.flags);
        out.TextRef(s.type);
        out.TextRef(s.file);
        I32(out, s.effects);
        out.F32(s.volume);
        out.F32(s.pitch);
        // Group and wave index belong together: the index is a position within that group's wave
        // list, so the same index can occur in several groups.
        I32(out, s.group);
        I32(out, m_waveIndex[i]);
    }
}

void ResourcePacker::LoadShaders()
{
    const auto& shaders = m_game.resources.shaders;
    m_shaderSources.assign(shaders.size(), {});
    // Reads a whole source file and names the shader field in its errors. NUL bytes are refused
    // here, since a reader that takes the source as a C string would stop at the first one.
    auto read = [&](size_t i, const std::string& file, const char* field) {
        const std::string path = m_game.folder.empty() ? file : m_game.folder + "/" + file;
        std::ifstream in(path, std::ios::binary);
        if (!in)
            throw PackError(SlotField("shaders", i, field), "cannot read " + path);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (text.find('\0') != std::string::npos)
            throw PackError(SlotField("shaders", i, field), "a shader source is text without NUL bytes");
        return text;
    };
    for (size_t i = 0; i < shaders.size(); ++i) {
        if (shaders[i])
            m_shaderSources[i] = {read(i, shaders[i]->vertex, "vertex"), read(i, shaders[i]->fragment, "fragment")};
    }
}

// Entry: name, kind, four (vertex, fragment) pairs, attribute count and names.
void ResourcePacker::WriteShaders(PackWriter& out) const
{
    const auto& shaders = m_game.resources.shaders;
    List(out, shaders, "SHDR");
    for (size_t i = 0; i < shaders.size(); ++i) {
        if (!shaders[i])
            continue;
        const ShaderDescription& s = *shaders[i];
        out.Label(Name("SHDR", i));
        out.TextRef(s.name);
        I32(out, s.kind);
        out.TextRef(m_shaderSources[i].first);
        out.TextRef(m_shaderSources[i].second);
        // Only the first pair has sources. The other three are null references, which keep the
        // attribute count at its fixed place in the record.
        for (int pair = 1; pair < 4; ++pair) {
            out.U32(0);
            out.U32(0);
        }
        out.U32(static_cast<uint32_t>(s.attributes.size()));
        for (const std::string& attribute : s.attributes)
            out.TextRef(attribute);
    }
}

// Each wave: a 32-bit length, then the file's bytes.
void ResourcePacker::WriteWaves(PackWriter& out) const
{
    // Holds the ungrouped and group 0 waves only; the others are in the files from
    // AudioGroupFiles. The order must stay that of m_waves, because m_waveIndex refers to it by
    // position.
    out.U32(static_cast<uint32_t>(m_waves.size()));
    for (size_t i = 0; i < m_waves.size(); ++i)
        out.Ref("AUDO/" + std::to_string(i));
    for (size_t i = 0; i < m_waves.size(); ++i) {
        out.Label("AUDO/" + std::to_string(i));
        out.U32(static_cast<uint32_t>(m_waves[i].size()));
        out.Bytes(m_waves[i].data(), m_waves[i].size());
    }
}

void ResourcePacker::WriteSprites(PackWriter& out) const
{
    const auto& sprites = m_game.resources.sprites;
    List(out, sprites, "SPRT");
    for (size_t i = 0; i < sprites.size(); ++i) {
        if (!sprites[i])
            continue;
        out.Label(Name("SPRT", i));
        WriteSprite(*sprites[i], m_sprites[i], out);
    }
}

void ResourcePacker::WriteSprite(const SpriteDescription& s, const SpriteImages& images, PackWriter& out) const
{
    // The frames share one size, as LoadSprites has checked, so the first speaks for them all. A
    // sprite without frames is written as 0 by 0.
    const int32_t width = images.frames.empty() ? 0 : images.frames[0].width;
    const int32_t height = images.frames.empty() ? 0 : images.frames[0].height;
    const auto& [left, top, right, bottom] = images.bbox;
    out.TextRef(s.name);
    // The record's order differs from the box's own: a box {left 2, top 3, right 29, bottom 30}
    // goes out as 2, 29, 30, 3.
    for (int32_t word : {width, height, left, right, bottom, top})
        I32(out, word);
    Flag(out, s.transparent);
    Flag(out, s.smooth);
    Flag(out, s.preload);
    I32(out, s.bboxMode);
    I32(out, s.collision);
    I32(out, s.xOrigin);
    I32(out, s.yOrigin);
    // Skeleton sprites use the versioned layout in both formats; the mark stands where a
    // first-format bitmap record has its frame count. The kind word is 2 here and 0 for bitmaps.
    // The return matters, as the frame list and masks are not part of this kind.
    if (s.skeleton) {
        for (int32_t word : {SpriteLayout::kVersionedMark, 1, 2})
            I32(out, word);
        if (m_format2) {
            out.F32(s.playbackSpeed);
            I32(out, s.speedType);
        }
        WriteSkeleton(*s.skeleton, images, out);
        return;
    }
    if (m_format2) {
        // The versioned layout: record version, bitmap kind, speed, then the count.
        for (int32_t word : {SpriteLayout::kVersionedMark, 1, 0})
            I32(out, word);
        out.F32(s.playbackSpeed);
        I32(out, s.speedType);
    }
    out.U32(static_cast<uint32_t>(images.frames.size()));
    // Refers to the TPAG entries the constructor gave these frames, one per frame, so the
    // references match the count just written.
    for (size_t entry : images.entries)
        out.Ref(Name("TPAG", entry));
    // Either one mask per frame or none. The masks follow directly, with no length of their own;
    // their size comes from the sprite's width and height. Frames of 10 by 4 take 8 bytes each.
    out.U32(s.masks ? static_cast<uint32_t>(images.frames.size()) : 0);
    for (size_t f = 0; s.masks && f < images.frames.size(); ++f) {
        const std::vector<uint8_t> mask = PackedMask(images.frames[f]);
        out.Bytes(mask.data(), mask.size());
    }
}

void ResourcePacker::WriteBackgrounds(PackWriter& out) const
{
    namespace BL = BackgroundLayout;
    const auto& backgrounds = m_game.resources.backgrounds;
    List(out, backgrounds, "BGND");
    for (size_t i = 0; i < backgrounds.size(); ++i) {
        if (!backgrounds[i])
            continue;
        const BackgroundDescription& b = *backgrounds[i];
        out.Label(Name("BGND", i));
        out.TextRef(b.name);
        Flag(out, b.transparent);
        Flag(out, b.smooth);
        Flag(out, b.preload);
        out.Ref(m_backgroundEntries[i] ? Name("TPAG", *m_backgroundEntries[i]) : "");
        // A plain background is written from a default tile set, so the record keeps the same
        // leading words either way. The version word is then 0, and the frames-per-tile word is
        // forced to 0 as well.
        const TileSetDescription tiles = b.tileSet.value_or(TileSetDescription{});
        I32(out, b.tileSet ? BL::kTileSetSince : 0);
        for (int32_t word : {tiles.tileWidth, tiles.tileHeight, tiles.borderX, tiles.borderY, tiles.columns,
                             b.tileSet ? tiles.framesPerTile : 0, tiles.tileCount, 0})
            I32(out, word);
        // The 64-bit frame time goes out as two words, low half first: 0x100000002 is written as
        // 2, then 1.
        out.U32(static_cast<uint32_t>(tiles.frameTime));
        out.U32(static_cast<uint32_t>(static_cast<uint64_t>(tiles.frameTime) >> 32));
        for (uint32_t frame : tiles.frames)
            out.U32(frame);
    }
}

void ResourcePacker::WritePaths(PackWriter& out) const
{
    const auto& paths = m_game.resources.paths;
    List(out, paths, "PATH");
    for (size_t i = 0; i < paths.size(); ++i) {
        if (!paths[i])
            continue;
        const PathDescription& p = *paths[i];
        out.Label(Name("PATH", i));
        out.TextRef(p.name);
        I32(out, p.kind);
        Flag(out, p.closed);
        I32(out, p.precision);
        // The points lie directly in the record after their count, not behind references as the
        // entries of a List do.
        out.U32(static_cast<uint32_t>(p.points.size()));
        for (const auto& point : p.points) {
            for (float value : point)
                out.F32(value);
        }
    }
}

void ResourcePacker::WriteScripts(PackWriter& out) const
{
    const auto& scripts = m_game.resources.scripts;
    List(out, scripts, "SCPT");
    for (size_t i = 0; i < scripts.size(); ++i) {
        if (!scripts[i])
            continue;
        out.Label(Name("SCPT", i));
        out.TextRef(scripts[i]->name);
        I32(out, scripts[i]->code);
    }
}

void ResourcePacker::WriteFonts(PackWriter& out) const
{
    const auto& fonts = m_game.resources.fonts;
    // Decides whether the record has an ascender word. Leaving it out loses nothing, because
    // CheckVersions refuses a nonzero ascender for older versions.
    const bool newer = m_version >= FontLayout::kAscenderSince;
    List(out, fonts, "FONT");
    for (size_t i = 0; i < fonts.size(); ++i) {
        if (!fonts[i])
            continue;
        const FontDescription& f = *fonts[i];
        const std::string label = Name("FONT", i);
        out.Label(label);
        out.TextRef(f.name);
        out.TextRef(f.face);
        // A whole size is an integer; any other is the negated float.
        if (f.size >= 0 && f.size == std::trunc(f.size))
            I32(out, static_cast<int32_t>(f.size));
        else
            out.F32(-f.size);
        Flag(out, f.bold);
        Flag(out, f.italic);
        // One word holds three values: the first character in the low 16 bits, the charset from
        // bit 16, and antialias plus one in the top byte. First 32, charset 1 and antialias 1 give
        // 0x02010020.
        out.U32(static_cast<uint32_t>(f.first) | static_cast<uint32_t>(f.charset) << 16 |
                static_cast<uint32_t>(f.antialias + 1) << 24);
        I32(out, f.last);
        out.Ref(m_fontEntries[i] ? Name("TPAG", *m_fontEntries[i]) : "");
        out.F32(f.xScale);
        out.F32(f.yScale);
        if (newer)
            I32(out, f.ascender);
        // The glyph list ends the font record itself, and the glyph records come after it. The
        // font's own label is part of their names, so glyph 5 of font 0 and glyph 5 of font 1 stay
        // apart.
        List(out, f.glyphs, label + "/glyph");
        for (size_t g = 0; g < f.glyphs.size(); ++g) {
            const GlyphDescription& glyph = f.glyphs[g];
            out.Label(Name(label + "/glyph", g));
            // Eight 16-bit fields, the last being the number of kerning pairs that follow. A glyph
            // with two pairs takes 16 + 8 = 24 bytes. Signed values keep their low 16 bits, so an
            // offset of -1 is stored as FFFF.
            for (uint16_t field : {glyph.code, glyph.x, glyph.y, uint16_t(glyph.width), uint16_t(glyph.height),
                                   uint16_t(glyph.shift), uint16_t(glyph.offset), uint16_t(glyph.kerning.size())})
                U16(out, field);
            for (const auto& [other, amount] : glyph.kerning) {
                U16(out, other);
                U16(out, static_cast<uint16_t>(amount));
            }
        }
    }
}

void ResourcePacker::WriteTimeLines(PackWriter& out) const
{
    const auto& timeLines = m_game.resources.timeLines;
    List(out, timeLines, "TMLN");
    for (size_t i = 0; i < timeLines.size(); ++i) {
        if (!timeLines[i])
            continue;
        const std::string label = Name("TMLN", i);
        const auto& moments = timeLines[i]->moments;
        out.Label(label);
        out.TextRef(timeLines[i]->name);
        out.U32(static_cast<uint32_t>(moments.size()));
        // Step and reference pairs form a table inside the record, so the event records have to
        // wait for the second loop; writing them here would split the table. A moment without code
        // keeps its step with a null reference.
        for (size_t m = 0; m < moments.size(); ++m) {
            I32(out, moments[m].step);
            out.Ref(moments[m].code ? Name(label + "/moment", m) : "");
        }
        for (size_t m = 0; m < moments.size(); ++m) {
            if (moments[m].code)
                WriteEvent(out, Name(label + "/moment", m), 0, moments[m].code);
        }
    }
}

void ResourcePacker::WriteObjects(PackWriter& out) const
{
    const auto& objects = m_game.resources.objects;
    List(out, objects, "OBJT");
    for (size_t i = 0; i < objects.size(); ++i) {
        if (objects[i])
            WriteObject(*objects[i], Name("OBJT", i), out);
    }
}

void ResourcePacker::WriteObject(const ObjectDescription& o, const std::string& label, PackWriter& out) const
{
    out.Label(label);
    out.TextRef(o.name);
    I32(out, o.sprite);
    Flag(out, o.visible);
    Flag(out, o.solid);
    I32(out, o.depth);
    Flag(out, o.persistent);
    I32(out, o.parent);
    I32(out, o.mask);
    const ObjectPhysicsDescription& p = o.physics;
    // The physics block is left out entirely for older versions, which moves the event lists up.
    // CheckVersions has already refused objects that need it.
    if (m_version >= OL::kPhysicsSince) {
        Flag(out, p.enabled);
        Flag(out, p.sensor);
        I32(out, p.shape);
        out.F32(p.density);
        out.F32(p.restitution);
        I32(out, p.group);
        out.F32(p.linearDamping);
        out.F32(p.angularDamping);
        // The point count comes before the friction words but the points come after them, so these
        // steps cannot be merged into one count-and-list step.
        out.U32(static_cast<uint32_t>(p.points.size()));
        if (m_version >= OL::kFrictionSince) {
            out.F32(p.friction);
            Flag(out, p.awake);
            Flag(out, p.kinematic);
        }
        for (const auto& point : p.points) {
            out.F32(point[0]);
            out.F32(point[1]);
        }
    }
    // One event list per type, 0 to the highest type with an event.
    int32_t types = 0;
    // The highest type decides the length: events of types 0 and 3 give 4 lists, with null
    // references for types 1 and 2. An object without events writes a count of 0 and nothing more.
    for (const EventDescription& event : o.events)
        types = std::max(types, event.type + 1);
    out.U32(static_cast<uint32_t>(types));
    for (int32_t t = 0; t < types; ++t) {
        bool any = false;
        for (const EventDescription& event : o.events)
            any |= event.type == t;
        out.Ref(any ? Name(label + "/type", size_t(t)) : "");
    }
    // Must skip the same empty types as the loop above, so that each reference written there finds
    // its label. Within a type, events keep the order of the description.
    for (int32_t t = 0; t < types; ++t) {
        std::vector<size_t> listed;
        for (size_t e = 0; e < o.events.size(); ++e) {
            if (o.events[e].type == t)
                listed.push_back(e);
        }
        if (listed.empty())
            continue;
        out.Label(Name(label + "/type", size_t(t)));
        out.U32(static_cast<uint32_t>(listed.size()));
        // Event records are labelled by their position in o.events, not by subtype, so two events
        // with the same type and subtype still get separate labels.
        for (size_t e : listed)
            out.Ref(Name(label + "/event", e));
    }
    for (size_t e = 0; e < o.events.size(); ++e)
        WriteEvent(out, Name(label + "/event", e), o.events[e].subtype, o.events[e].code);
}

void ResourcePacker::WriteRooms(PackWriter& out) const
{
    const auto& rooms = m_game.resources.rooms;
    List(out, rooms, "ROOM");
    for (size_t i = 0; i < rooms.size(); ++i) {
        if (rooms[i])
            WriteRoom(*rooms[i], Name("ROOM", i), out);
    }
}

namespace {

// Shared by a room's own tiles and the tiles of asset layers, so a change here alters both.
void WriteTileRecord(PackWriter& out, const RoomTileDescription& t)
{
    for (int32_t word : {t.x, t.y, t.background, t.left, t.top, t.width, t.height, t.depth, t.id})
        I32(out, word);
    out.F32(t.xscale);
    out.F32(t.yscale);
    out.U32(t.colour);
}

void WriteLayerBody(PackWriter& out, const LayerDescription& layer, const std::string& label)
{
    // Writes what follows the common layer words, according to the type. A layer of another type
    // ends after its common words.
    switch (layer.type) {
    case RoomLayerLayout::kTypeBackground: {
        const LayerBackgroundDescription& b = layer.background;
        for (bool flag : {b.visible, b.foreground})
            Flag(out, flag);
        I32(out, b.sprite);
        for (bool flag : {b.htiled, b.vtiled, b.stretch})
            Flag(out, flag);
        out.U32(b.colour);
        out.F32(b.imageIndex);
        out.F32(b.imageSpeed);
        I32(out, b.speedType);
        break;
    }
    case RoomLayerLayout::kTypeInstances:
        out.U32(static_cast<uint32_t>(layer.instances.size()));
        for (int32_t id : layer.instances)
            I32(out, id);
        break;
    case RoomLayerLayout::kTypeAssets:
        // Two references lead to two lists, one of tiles and one of sprites. Both lists are
        // written even when empty, as a count of 0, so neither reference is null.
        out.Ref(label + "/tiles");
        out.Ref(label + "/sprites");
        out.Label(label + "/tiles");
        List(out, layer.tiles, label + "/tile");
        out.Label(label + "/sprites");
        List(out, layer.sprites, label + "/sprite");
        for (size_t t = 0; t < layer.tiles.size(); ++t) {
            out.Label(Name(label + "/tile", t));
            WriteTileRecord(out, layer.tiles[t]);
        }
        for (size_t s = 0; s < layer.sprites.size(); ++s) {
            const LayerSpriteDescription& sprite = layer.sprites[s];
            out.Label(Name(label + "/sprite", s));
            out.TextRef(sprite.name);
            for (int32_t word : {sprite.sprite, sprite.x, sprite.y})
                I32(out, word);
            out.F32(sprite.xscale);
            out.F32(sprite.yscale);
            out.U32(sprite.colour);
            out.F32(sprite.imageSpeed);
            I32(out, sprite.speedType);
            out.F32(sprite.imageIndex);
            out.F32(sprite.angle);
        }
        break;
    case RoomLayerLayout::kTypeTileMap:
        for (int32_t word : {layer.tileSet, layer.mapWidth, layer.mapHeight})
            I32(out, word);
        // The cells go out in stored order without a count. A reader has only the map's width and
        // height to go by, so the vector must hold exactly their product: a 20 by 15 map needs 300
        // cells.
        for (uint32_t cell : layer.cells)
            out.U32(cell);
        break;
    default:
        break;
    }
}

} // namespace

void ResourcePacker::WriteRoom(const RoomDescription& r, const std::string& label, PackWriter& out) const
{
    namespace RL = RoomLayout;
    // A room without its own version is taken as layered in a second-format game and as version 0
    // otherwise. The number decides below whether the layer reference and list are written, and it
    // also goes into the flags word.
    const int32_t version = r.version.value_or(m_format2 ? RL::kLayersSince : 0);
    out.Label(label);
    out.TextRef(r.name);
    out.TextRef(r.caption);
    for (int32_t word : {r.width, r.height, r.speed})
        I32(out, word);
    Flag(out, r.persistent);
    out.U32(r.colour);
    Flag(out, r.showColour);
    I32(out, r.code);
    const uint32_t flags = (r.viewsEnabled ? RL::kFlagViewsEnabled : 0) |
                           (r.clearWithWindowColour ? RL::kFlagClearWithWindowColour : 0) |
                           (r.keepDisplayBuffer ? RL::kFlagKeepDisplayBuffer : 0);
    // The version shares a word with the flags. Going through 16 bits first keeps a negative
    // version from spreading sign bits when it is widened.
    out.U32(flags | static_cast<uint32_t>(static_cast<uint16_t>(version)) << RL::kVersionShift);
    // These four references are written even if a list is empty; the labels below then lead to a
    // count of 0.
    for (const char* list : {"/backgrounds", "/views", "/instances", "/tiles"})
        out.Ref(label + list);
    Flag(out, r.physics);
    // Fills words 15 to 18, counting the name as word 0, so that gravityX lands on word 19. Adding
    // or removing a word above would shift everything from here on.
    for (int word = 15; word < 19; ++word)
        out.U32(0);
    out.F32(r.gravityX);
    out.F32(r.gravityY);
    out.F32(r.pixelsToMetres);
    // Has to agree with the early return further down: a version that gets a reference here must
    // also get its list there, and one that gets none must stop before it.
    out.Ref(version >= RL::kLayersSince ? label + "/layers" : "");

    out.Label(label + "/backgrounds");
    // All four lists are written first and their records afterwards, in the loops below. The names
    // used here and there must match, for example "ROOM/0/view/2".
    List(out, r.backgrounds, label + "/background");
    out.Label(label + "/views");
    List(out, r.views, label + "/view");
    out.Label(label + "/instances");
    List(out, r.instances, label + "/instance");
    out.Label(label + "/tiles");
    List(out, r.tiles, label + "/tile");
    for (size_t i = 0; i < r.backgrounds.size(); ++i) {
        const RoomBackgroundDescription& b = r.backgrounds[i];
        out.Label(Name(label + "/background", i));
        Flag(out, b.visible);
        Flag(out, b.foreground);
        for (int32_t word : {b.index, b.x, b.y})
            I32(out, word);
        Flag(out, b.tiledH);
        Flag(out, b.tiledV);
        I32(out, b.hspeed);
        I32(out, b.vspeed);
        Flag(out, b.stretch);
    }
    for (size_t i = 0; i < r.views.size(); ++i) {
        const RoomViewDescription& v = r.views[i];
        out.Label(Name(label + "/view", i));
        Flag(out, v.visible);
        for (int32_t word : {v.viewX, v.viewY, v.viewWidth, v.viewHeight, v.portX, v.portY, v.portWidth, v.portHeight,
                             v.borderH, v.borderV, v.speedH, v.speedV, v.object})
            I32(out, word);
    }
    for (size_t i = 0; i < r.instances.size(); ++i) {
        const RoomInstanceDescription& n = r.instances[i];
        out.Label(Name(label + "/instance", i));
        for (int32_t word : {n.x, n.y, n.object, n.id, n.code})
            I32(out, word);
        out.F32(n.xscale);
        out.F32(n.yscale);
        out.F32(n.imageSpeed);
        I32(out, n.imageIndex);
        out.U32(n.colour);
        out.F32(n.angle);
        I32(out, n.preCreateCode);
    }
    for (size_t i = 0; i < r.tiles.size(); ++i) {
        out.Label(Name(label + "/tile", i));
        WriteTileRecord(out, r.tiles[i]);
    }
    // Older rooms end here; their layer reference above was null, so there is no label left to
    // write.
    if (version < RL::kLayersSince)
        return;
    out.Label(label + "/layers");
    List(out, r.layers, label + "/layer");
    // A layer record has a common head, then a body that depends on its type. The layer's label is
    // passed on because asset layers build the names of their own lists from it, so that layers do
    // not clash.
    for (size_t i = 0; i < r.layers.size(); ++i) {
        const LayerDescription& layer = r.layers[i];
        const std::string layerLabel = Name(label + "/layer", i);
        out.Label(layerLabel);
        out.TextRef(layer.name);
        for (int32_t word : {layer.id, layer.type, layer.depth})
            I32(out, word);
        for (float value : {layer.x, layer.y, layer.hspeed, layer.vspeed})
            out.F32(value);
        Flag(out, layer.visible);
        WriteLayerBody(out, layer, layerLabel);
    }
}

void ResourcePacker::WriteEntries(PackWriter& out) const
{
    List(out, m_entryImages, "TPAG");
    for (size_t i = 0; i < m_entryImages.size(); ++i) {
        const PackImage& image = *m_entryImages[i];
        // Placements were made from this same vector, so index i means the same image in both.
        const PagePlacement& at = m_pages.placements[i];
        out.Label(Name("TPAG", i));
        // Eleven 16-bit fields, 22 bytes in all: the place on the page, the size there, a zero
        // offset, the image's size twice more and the page number. Images are packed whole,
        // without trimming or scaling, which is why the offset is zero and the sizes are equal.
        const int32_t fields[] = {at.x, at.y, image.width, image.height, 0, 0,
                                  image.width, image.height, image.width, image.height, at.page};
        for (int32_t field : fields)
            U16(out, static_cast<uint16_t>(field));
    }
}

void ResourcePacker::WritePages(PackWriter& out) const
{
    List(out, m_pages.pages, "TXTR");
    // The page headers come first and the image data after them all, joined by labels. The label
    // says "png" whatever the page format is.
    for (size_t i = 0; i < m_pages.pages.size(); ++i) {
        out.Label(Name("TXTR", i));
        out.U32(0); // flags
        if (m_format2)
            out.U32(0); // extra word
        out.Ref(Name("TXTR", i, "png"));
    }
    const std::string& format = m_game.resources.texturePageFormat;
    for (size_t i = 0; i < m_pages.pages.size(); ++i) {
        out.Label(Name("TXTR", i, "png"));
        std::vector<uint8_t> bytes;
        try {
            // Pages are encoded one at a time as they are written. "png" selects PNG; other names
            // give raw pixels, with the 16-bit variant only for "raw16".
            bytes = format == "png" ? Image_WritePng(m_pages.pages[i]) : Image_WriteRaw(m_pages.pages[i], format == "raw16");
        } catch (const ImageError& error) {
            throw PackError("texturePageSize", error.what());
        }
        out.Bytes(bytes.data(), bytes.size());
    }
}

void ResourcePacker::WriteTextureGroups(PackWriter& out) const
{
    const auto& groups = m_game.resources.textureGroups;
    // The version is dereferenced without a test, so the chunk may be written only when the
    // description sets one.
    out.U32(*m_game.resources.textureGroupsVersion);
    out.U32(static_cast<uint32_t>(groups.size()));
    for (size_t i = 0; i < groups.size(); ++i)
        out.Ref(Name("TGIN", i));
    for (size_t i = 0; i < groups.size(); ++i) {
        const TextureGroupDescription& g = groups[i];
        // The order is part of the layout: list k here is written under the label TGIN/i/k, and
        // the five references in the record go out in the same order.
        const std::vector<uint32_t>* lists[] = {&g.textures, &g.sprites, &g.skeletonSprites, &g.fonts, &g.tileSets};
        out.Label(Name("TGIN", i));
        out.TextRef(g.name);
        for (size_t k = 0; k < 5; ++k)
            out.Ref(Name("TGIN", i, std::to_string(k)));
        // Each list is written even when empty, since its reference has already gone out; an empty
        // one is a single count of 0.
        for (size_t k = 0; k < 5; ++k) {
            out.Label(Name("TGIN", i, std::to_string(k)));
            out.U32(static_cast<uint32_t>(lists[k]->size()));
            for (uint32_t word : *lists[k])
                out.U32(word);
        }
    }
}

void ResourcePacker::WriteEmbeddedImages(PackWriter& out) const
{
    const auto& images = m_game.resources.embeddedImages;
    out.U32(*m_game.resources.embeddedImagesVersion);
    out.U32(static_cast<uint32_t>(images.size()));
    for (size_t i = 0; i < images.size(); ++i) {
        const EmbeddedImageDescription& e = images[i];
        const std::string field = "embeddedImages.images[" + std::to_string(i) + "]";
        std::string entry;
        // A sprite frame takes precedence if a background is named too. An image naming neither
        // keeps an empty entry, which is written as a null reference.
        if (e.sprite) {
            const size_t sprite = static_cast<size_t>(*e.sprite);
            // The casts turn negative numbers into huge ones, so one comparison covers both ends
            // of the range. Entries exist only for bitmap frames, so naming a skeleton sprite or
            // an empty slot fails here as well.
            if (sprite >= m_sprites.size() || static_cast<size_t>(e.frame) >= m_sprites[sprite].entries.size())
                throw PackError(field, "names no sprite frame");
            entry = Name("TPAG", m_sprites[sprite].entries[static_cast<size_t>(e.frame)]);
        } else if (e.background) {
            // A background that exists but has no image is refused too, as it has no texture entry
            // to point to.
            const size_t background = static_cast<size_t>(*e.background);
            if (background >= m_backgroundEntries.size() || !m_backgroundEntries[background])
                throw PackError(field, "names no background with an image");
            entry = Name("TPAG", *m_backgroundEntries[background]);
        }
        out.TextRef(e.name);
        out.Ref(entry);
    }
}

// Reading the resource sections of a manifest. Each list entry is an object, or
// null for an empty slot; unknown fields are refused as everywhere else.
#include "PackResourceManifest.h"

#include <cerrno>
#include <cstdlib>
#include <functional>

namespace {

// Builds the name used in error messages and nested views for one list entry: the field's path
// followed by its zero-based index, so the third entry ends in "[2]".
std::string Item(ObjectView& view, const std::string& key, size_t i)
{
    return view.FieldPath(key) + "[" + std::to_string(i) + "]";
}

// An absent key leaves out untouched, so whatever the description was initialised with stands as
// the default. There is no conversion: 0, 1 and "true" are refused, since only a JSON boolean
// passes.
void Bool(ObjectView& view, const std::string& key, bool& out)
{
    const json* value = view.Find(key);
    if (!value)
        return;
    if (!value->is_boolean())
        view.Fail(view.FieldPath(key), "expected true or false, got " + Shown(*value));
    out = value->get<bool>();
}

// Converts one JSON number to float. The type is tested first because get<double> may not be
// called on a text or a list. The range test comes before the cast, as a double beyond the float
// range has no float value: 1e39 is refused, the largest float being about 3.4e38. The code relies
// on Fail not returning.
float FloatOf(ObjectView& view, const std::string& field, const json& value)
{
    if (!value.is_number() || !std::isfinite(value.get<double>()) ||
        std::fabs(value.get<double>()) > std::numeric_limits<float>::max())
        view.Fail(field, "expected a number, got " + Shown(value));
    return static_cast<float>(value.get<double>());
}

// Optional form of FloatOf: without the key, out keeps the value it came in with.
void Float(ObjectView& view, const std::string& key, float& out)
{
    if (const json* value = view.Find(key))
        out = FloatOf(view, view.FieldPath(key), *value);
}

// A colour or other 32-bit word: an integer, or a text such as "0xFFC0C0C0".
void Word(ObjectView& view, const std::string& key, uint32_t& out)
{
    const json* value = view.Find(key);
    if (!value)
        return;
    // A text that does not parse drops out of this branch to the Fail at the end, the same place
    // that a value of any other type reaches. A number written with a fraction, such as 1.0, is
    // not an integer type and ends there too.
    if (value->is_string()) {
        const std::string text = value->get<std::string>();
        char* end = nullptr;
        // strtoull sets errno on overflow but does not clear it on success, so a value left over
        // from an earlier call would otherwise refuse good input.
        errno = 0;
        // Base 0 takes the base from the prefix: "0x10" is 16, "10" is 10 and "010" is octal, so
        // 8.
        const unsigned long long parsed = std::strtoull(text.c_str(), &end, 0);
        // Each test closes a gap in strtoull. An empty text parses as 0 with end at the
        // terminator. Trailing characters, as in "12px", only show in *end. A minus sign is
        // accepted and wraps, so "-18446744073709551615" would come out as 1. The last test keeps
        // the cast to 32 bits exact.
        if (!text.empty() && *end == 0 && errno == 0 && text[0] != '-' && parsed <= UINT32_MAX) {
            out = static_cast<uint32_t>(parsed);
            return;
        }
    } else if (value->is_number_integer()) {
        out = static_cast<uint32_t>(view.IntegerOf(key, *value, 0, UINT32_MAX));
        return;
    }
    view.Fail(view.FieldPath(key), "expected an unsigned 32-bit integer or a text such as \"0xFFFFFFFF\", got " +
                                       Shown(*value));
}

// For fields with no usable default. Presence is left to Required and only the type is checked
// here, so an empty text is accepted.
std::string RequiredText(ObjectView& view, const std::string& key)
{
    const json& value = view.Required(key);
    if (!value.is_string())
        view.Fail(view.FieldPath(key), "expected a text, got " + Shown(value));
    return value.get<std::string>();
}

// A list of numbers of a fixed length (an empty result when the key is absent).
template <size_t N>
std::vector<std::array<float, N>> Tuples(ObjectView& view, const std::string& key)
{
    std::vector<std::array<float, N>> tuples;
    const json* value = view.Find(key);
    if (!value)
        return tuples;
    const json& list = ListOf(view, key, *value);
    for (size_t i = 0; i < list.size(); ++i) {
        // Errors name the whole entry, not the number inside it, because the same field text goes
        // to FloatOf for each of the N values.
        const std::string field = Item(view, key, i);
        if (!list[i].is_array() || list[i].size() != N)
            view.Fail(field, "expected a list of " + std::to_string(N) + " numbers, got " + Shown(list[i]));
        std::array<float, N> tuple{};
        // The length was checked above, so k stays within both the JSON list and the tuple.
        for (size_t k = 0; k < N; ++k)
            tuple[k] = FloatOf(view, field, list[i][k]);
        tuples.push_back(tuple);
    }
    return tuples;
}

// The cast to T is exact only if min and max lie within T, which is for the caller to ensure; the
// callers here pass the full int32_t or uint32_t range to match T. An absent key gives an empty
// list, so a caller that needs a certain length has to check the size itself.
template <class T>
std::vector<T> Integers(ObjectView& view, const std::string& key, int64_t min, int64_t max)
{
    std::vector<T> values;
    const json* value = view.Find(key);
    if (!value)
        return values;
    const json& list = ListOf(view, key, *value);
    // IntegerOf is given the key relative to the view, here with the index added, whereas Fail
    // takes the full path from FieldPath. That is why Item is not used here.
    for (size_t i = 0; i < list.size(); ++i)
        values.push_back(static_cast<T>(view.IntegerOf(key + "[" + std::to_string(i) + "]", list[i], min, max)));
    return values;
}

// Unlike Tuples, Integers and Entries, this insists on the key. Callers for which the list is
// optional test Find first, as ReadShader does for its attributes. An empty list is accepted.
std::vector<std::string> Texts(ObjectView& view, const std::string& key)
{
    std::vector<std::string> texts;
    const json& list = ListOf(view, key, view.Required(key));
    for (size_t i = 0; i < list.size(); ++i) {
        if (!list[i].is_string())
            view.Fail(Item(view, key, i), "expected a text, got " + Shown(list[i]));
        texts.push_back(list[i].get<std::string>());
    }
    return texts;
}

// Each entry of a list of objects (null allowed only where slots may be empty).
template <class T>
std::vector<std::optional<T>> Entries(ObjectView& view, const std::string& key, bool nullable,
                                      const std::function<T(ObjectView&)>& read)
{
    std::vector<std::optional<T>> entries;
    const json* value = view.Find(key);
    if (!value)
        return entries;
    const json& list = ListOf(view, key, *value);
    for (size_t i = 0; i < list.size(); ++i) {
        // An empty slot still takes a place in the result, so positions match the manifest: in [A,
        // null, B] B stays at index 2. With nullable false, a null goes on to ObjectView like any
        // other value.
        if (nullable && list[i].is_null()) {
            entries.emplace_back();
            continue;
        }
        ObjectView entry(list[i], Item(view, key, i), view.File());
        entries.emplace_back(read(entry));
        // Has to follow read, which is what asks the view for the fields it knows; anything else
        // in the entry is then refused. Readers called through here therefore do not call
        // RejectUnknown on their own view, only on nested ones they open.
        entry.RejectUnknown();
    }
    return entries;
}

// The same as Entries for lists that may not have gaps. Dereferencing each entry is sound because
// Entries adds an empty optional only when nullable is true, and false is passed here.
template <class T>
std::vector<T> Objects(ObjectView& view, const std::string& key, const std::function<T(ObjectView&)>& read)
{
    std::vector<T> objects;
    for (std::optional<T>& entry : Entries<T>(view, key, false, read))
        objects.push_back(std::move(*entry));
    return objects;
}

// Reads the frames first and the skeleton last, so that the two can be checked against each other.
// Frames are required unless a skeleton is given; if both keys are there, the frames are still
// read and then judged in the skeleton part.
SpriteDescription ReadSprite(ObjectView& v)
{
    SpriteDescription s;
    s.name = RequiredText(v, "name");
    // A skeleton sprite has no frames of its own.
    if (!v.Find("skeleton") || v.Find("frames"))
        s.frames = Texts(v, "frames");
    v.Integer("xOrigin", s.xOrigin);
    v.Integer("yOrigin", s.yOrigin);
    if (v.Find("bbox")) {
        // Integers accepts a list of any length, so the size must be checked before the four
        // elements are indexed.
        const std::vector<int32_t> box = Integers<int32_t>(v, "bbox", INT32_MIN, INT32_MAX);
        if (box.size() != 4)
            v.Fail(v.FieldPath("bbox"), "expected [left, top, right, bottom]");
        s.bbox = std::array<int32_t, 4>{box[0], box[1], box[2], box[3]};
    }
    v.Integer("bboxMode", s.bboxMode, 0, 2);
    if (const json* collision = v.Find("collision")) {
        static const char* const kinds[] = {"box", "precise", "rotated"};
        // Stays -1 unless one of the three texts matches; a match stores its position, so
        // "precise" gives 1. A value that is not a text compares unequal to all three and so fails
        // with the same message. The order of kinds fixes the stored numbers.
        int32_t kind = -1;
        for (int32_t k = 0; k < 3; ++k)
            kind = *collision == kinds[k] ? k : kind;
        if (kind < 0)
            v.Fail(v.FieldPath("collision"), "expected \"box\", \"precise\" or \"rotated\", got " + Shown(*collision));
        s.collision = kind;
    }
    Bool(v, "transparent", s.transparent);
    Bool(v, "smooth", s.smooth);
    Bool(v, "preload", s.preload);
    Float(v, "playbackSpeed", s.playbackSpeed);
    v.Integer("speedType", s.speedType, 0, 1);
    Bool(v, "masks", s.masks);
    if (const json* skeleton = v.Find("skeleton")) {
        ObjectView view(*skeleton, v.FieldPath("skeleton"), v.File());
        SkeletonDescription k;
        view.Integer("format", k.format, 0);
        k.json = RequiredText(view, "json");
        k.atlas = RequiredText(view, "atlas");
        k.pages = Texts(view, "pages");
        view.RejectUnknown();
        // Only a list with names in it is refused: "frames": [] next to a skeleton passes.
        if (!s.frames.empty())
            v.Fail(v.FieldPath("frames"), "a skeleton sprite has no frames");
        // Formats 0 and 1 need exactly one page and higher ones at least one. Two pages pass with
        // format 2 and fail with format 1, while an empty list fails with each.
        if ((k.format < 2 && k.pages.size() != 1) || k.pages.empty())
            view.Fail(view.FieldPath("pages"), "formats 0 and 1 take one page, format 2 one or more");
        s.skeleton = std::move(k);
    }
    return s;
}

// Reads from a view opened by ReadBackground, which also rejects the unknown fields. The zero
// lower bounds matter beyond plausibility: a negative tileCount would turn into a huge number in
// the size_t product below.
TileSetDescription ReadTileSet(ObjectView& v)
{
    TileSetDescription t;
    v.Integer("tileWidth", t.tileWidth, 0);
    v.Integer("tileHeight", t.tileHeight, 0);
    v.Integer("borderX", t.borderX, 0);
    v.Integer("borderY", t.borderY, 0);
    v.Integer("columns", t.columns, 0);
    v.Integer("framesPerTile", t.framesPerTile, 1);
    v.Integer("tileCount", t.tileCount, 0);
    v.Integer("frameTime", t.frameTime);
    t.frames = Integers<uint32_t>(v, "frames", 0, UINT32_MAX);
    // Both factors are widened before multiplying so that the product is not formed in 32-bit
    // signed arithmetic. With 3 tiles of 2 frames, 6 indices are expected. An absent list counts
    // as empty and so passes only when tileCount is 0.
    if (t.frames.size() != size_t(t.tileCount) * size_t(t.framesPerTile))
        v.Fail(v.FieldPath("frames"), "expected tileCount x framesPerTile (" +
                                          std::to_string(size_t(t.tileCount) * size_t(t.framesPerTile)) +
                                          ") tile indices, got " + std::to_string(t.frames.size()));
    return t;
}

BackgroundDescription ReadBackground(ObjectView& v)
{
    BackgroundDescription b;
    b.name = RequiredText(v, "name");
    v.Text("image", b.image);
    Bool(v, "transparent", b.transparent);
    Bool(v, "smooth", b.smooth);
    Bool(v, "preload", b.preload);
    // The tile set gets a view of its own, so its errors carry the nested path and its unknown
    // fields are checked apart from those of the background. Without the key, b.tileSet keeps its
    // initial value.
    if (const json* tiles = v.Find("tileSet")) {
        ObjectView view(*tiles, v.FieldPath("tileSet"), v.File());
        b.tileSet = ReadTileSet(view);
        view.RejectUnknown();
    }
    return b;
}

// The kind is written as a text but stored as a number, 0 for "straight" and 1 for "smooth";
// without the key the description's default stays. Each point must have exactly three numbers, and
// a path without points is accepted.
PathDescription ReadPath(ObjectView& v)
{
    PathDescription p;
    p.name = RequiredText(v, "name");
    if (const json* kind = v.Find("kind")) {
        if (*kind != "straight" && *kind != "smooth")
            v.Fail(v.FieldPath("kind"), "expected \"straight\" or \"smooth\", got " + Shown(*kind));
        p.kind = *kind == "smooth" ? 1 : 0;
    }
    Bool(v, "closed", p.closed);
    v.Integer("precision", p.precision);
    p.points = Tuples<3>(v, "points");
    return p;
}

// Only the name goes through a required read. The file and type texts are not checked against each
// other or against the flags.
SoundDescription ReadSound(ObjectView& v)
{
    SoundDescription s;
    s.name = RequiredText(v, "name");
    v.Integer("flags", s.flags);
    v.Text("type", s.type);
    v.Text("file", s.file);
    v.Integer("effects", s.effects);
    Float(v, "volume", s.volume);
    Float(v, "pitch", s.pitch);
    v.Integer("group", s.group);
    return s;
}

// Both source texts must be present, though either may be empty. The attributes are guarded by
// Find because Texts would otherwise demand the key.
ShaderDescription ReadShader(ObjectView& v)
{
    ShaderDescription s;
    s.name = RequiredText(v, "name");
    v.Integer("kind", s.kind, 0, INT32_MAX);
    s.vertex = RequiredText(v, "vertex");
    s.fragment = RequiredText(v, "fragment");
    if (v.Find("attributes"))
        s.attributes = Texts(v, "attributes");
    return s;
}

// Both fields are required. The range starts at -1, so that value is passed on as it is and
// anything lower is refused; the upper bound keeps the cast to int32_t exact.
ScriptDescription ReadScript(ObjectView& v)
{
    ScriptDescription s;
    s.name = RequiredText(v, "name");
    s.code = static_cast<int32_t>(v.IntegerOf("code", v.Required("code"), -1, INT32_MAX));
    return s;
}

// The character code is required and limited to 16 bits before the cast, so 65536 is refused and
// does not wrap to 0.
GlyphDescription ReadGlyph(ObjectView& v)
{
    GlyphDescription g;
    g.code = static_cast<uint16_t>(v.IntegerOf("code", v.Required("code"), 0, UINT16_MAX));
    v.Integer("x", g.x);
    v.Integer("y", g.y);
    v.Integer("width", g.width);
    v.Integer("height", g.height);
    v.Integer("shift", g.shift);
    v.Integer("offset", g.offset);
    // The pairs arrive as floats because Tuples reads them so. Nothing is lost for valid input, as
    // a float holds every integer up to 16777216 exactly, far beyond the 16-bit limits tested
    // below.
    for (const std::array<float, 2>& pair : Tuples<2>(v, "kerning")) {
        // Range and wholeness are tested before the casts, which would drop a fraction and are
        // undefined for values out of range. [65, -2] is kept, while [65, -1.5] and [65536, 0] are
        // refused.
        if (pair[0] < 0 || pair[0] > UINT16_MAX || pair[1] < INT16_MIN || pair[1] > INT16_MAX ||
            pair[0] != std::trunc(pair[0]) || pair[1] != std::trunc(pair[1]))
            v.Fail(v.FieldPath("kerning"), "expected pairs of [character, amount] 16-bit integers");
        g.kerning.emplace_back(static_cast<uint16_t>(pair[0]), static_cast<int16_t>(pair[1]));
    }
    return g;
}

// Glyphs are kept in manifest order. They are not sorted, not checked for duplicate codes and not
// compared with first and last.
FontDescription ReadFont(ObjectView& v)
{
    FontDescription f;
    f.name = RequiredText(v, "name");
    v.Text("face", f.face);
    Float(v, "size", f.size);
    Bool(v, "bold", f.bold);
    Bool(v, "italic", f.italic);
    v.Integer("first", f.first, 0, UINT16_MAX);
    v.Integer("last", f.last);
    v.Integer("charset", f.charset, 0, 255);
    v.Integer("antialias", f.antialias, -1, 254);
    v.Text("image", f.image);
    Float(v, "xScale", f.xScale);
    Float(v, "yScale", f.yScale);
    v.Integer("ascender", f.ascender);
    f.glyphs = Objects<GlyphDescription>(v, "glyphs", ReadGlyph);
    return f;
}

// An absent code and an explicit null both give nullopt, while -1 is a real value that is kept
// apart from them. Code that uses the result has to tell "no code" from -1. Used for time line
// moments and for object events.
std::optional<int32_t> OptionalCode(ObjectView& v)
{
    const json* code = v.Find("code");
    if (!code || code->is_null())
        return std::nullopt;
    return static_cast<int32_t>(v.IntegerOf("code", *code, -1, INT32_MAX));
}

// Each moment must have a step, which may be negative. Moments stay in manifest order, and
// repeated steps are kept.
TimeLineDescription ReadTimeLine(ObjectView& v)
{
    TimeLineDescription t;
    t.name = RequiredText(v, "name");
    t.moments = Objects<MomentDescription>(v, "moments", [](ObjectView& m) {
        MomentDescription moment;
        moment.step = static_cast<int32_t>(m.IntegerOf("step", m.Required("step"), INT32_MIN, INT32_MAX));
        moment.code = OptionalCode(m);
        return moment;
    });
    return t;
}

// Fills the description from a view that ReadObject opened on the "physics" object; the check for
// unknown fields is made there, after this returns.
ObjectPhysicsDescription ReadPhysics(ObjectView& v)
{
    ObjectPhysicsDescription p;
    Bool(v, "enabled", p.enabled);
    Bool(v, "sensor", p.sensor);
    v.Integer("shape", p.shape, 0, 2);
    Float(v, "density", p.density);
    Float(v, "restitution", p.restitution);
    v.Integer("group", p.group);
    Float(v, "linearDamping", p.linearDamping);
    Float(v, "angularDamping", p.angularDamping);
    Float(v, "friction", p.friction);
    Bool(v, "awake", p.awake);
    Bool(v, "kinematic", p.kinematic);
    p.points = Tuples<2>(v, "points");
    return p;
}

ObjectDescription ReadObject(ObjectView& v)
{
    ObjectDescription o;
    o.name = RequiredText(v, "name");
    v.Integer("sprite", o.sprite);
    Bool(v, "visible", o.visible);
    Bool(v, "solid", o.solid);
    v.Integer("depth", o.depth);
    Bool(v, "persistent", o.persistent);
    v.Integer("parent", o.parent);
    v.Integer("mask", o.mask);
    if (const json* physics = v.Find("physics")) {
        ObjectView view(*physics, v.FieldPath("physics"), v.File());
        o.physics = ReadPhysics(view);
        view.RejectUnknown();
    }
    // An event must give its type, and the range keeps it within one byte. Two events with the
    // same type and subtype are both kept, in the order listed.
    o.events = Objects<EventDescription>(v, "events", [](ObjectView& e) {
        EventDescription event;
        event.type = static_cast<int32_t>(e.IntegerOf("type", e.Required("type"), 0, 255));
        e.Integer("subtype", event.subtype);
        event.code = OptionalCode(e);
        return event;
    });
    return o;
}

// Shared by the tile list of a room and that of an "assets" layer, so a field added or changed
// here changes both.
RoomTileDescription ReadTile(ObjectView& t)
{
    RoomTileDescription tile;
    t.Integer("x", tile.x);
    t.Integer("y", tile.y);
    t.Integer("background", tile.background);
    t.Integer("left", tile.left);
    t.Integer("top", tile.top);
    t.Integer("width", tile.width);
    t.Integer("height", tile.height);
    t.Integer("depth", tile.depth);
    t.Integer("id", tile.id);
    Float(t, "xscale", tile.xscale);
    Float(t, "yscale", tile.yscale);
    Word(t, "colour", tile.colour);
    return tile;
}

// Reads a sprite placed on an "assets" layer. No field is demanded through a required read, not
// even the name.
LayerSpriteDescription ReadLayerSprite(ObjectView& s)
{
    LayerSpriteDescription sprite;
    s.Text("name", sprite.name);
    s.Integer("sprite", sprite.sprite);
    s.Integer("x", sprite.x);
    s.Integer("y", sprite.y);
    Float(s, "xscale", sprite.xscale);
    Float(s, "yscale", sprite.yscale);
    Word(s, "colour", sprite.colour);
    Float(s, "imageSpeed", sprite.imageSpeed);
    s.Integer("speedType", sprite.speedType);
    Float(s, "imageIndex", sprite.imageIndex);
    Float(s, "angle", sprite.angle);
    return sprite;
}

// Holds the settings of a "background" layer; the backgrounds that sit directly in a room have
// other fields and are read by ReadRoomBackground.
LayerBackgroundDescription ReadLayerBackground(ObjectView& b)
{
    LayerBackgroundDescription background;
    Bool(b, "visible", background.visible);
    Bool(b, "foreground", background.foreground);
    b.Integer("sprite", background.sprite);
    Bool(b, "htiled", background.htiled);
    Bool(b, "vtiled", background.vtiled);
    Bool(b, "stretch", background.stretch);
    Word(b, "colour", background.colour);
    Float(b, "imageIndex", background.imageIndex);
    Float(b, "imageSpeed", background.imageSpeed);
    b.Integer("speedType", background.speedType);
    return background;
}

// The body of the layer's kind; a field of another kind is refused.
void ReadLayerBody(ObjectView& v, LayerDescription& layer)
{
    // The position in this list plus one is the stored type, so "assets" gives 3. Reordering it
    // would change the stored numbers and send the branches below to the wrong body.
    static const char* const kinds[] = {"background", "instances", "assets", "tileMap"};
    const json& kind = v.Required("kind");
    for (int32_t k = 0; k < 4; ++k)
        layer.type = kind == kinds[k] ? k + 1 : layer.type;
    // Relies on LayerDescription starting with type 0, which the loop leaves alone when no kind
    // matches.
    if (layer.type == 0)
        v.Fail(v.FieldPath("kind"), "expected \"background\", \"instances\", \"assets\" or \"tileMap\", got " + Shown(kind));
    // Each branch asks only for the keys of its own kind. That is how a foreign field, such as
    // "cells" or "tiles" on an "instances" layer, is still unknown when Entries calls
    // RejectUnknown on the layer.
    if (layer.type == 1) {
        ObjectView view(v.Required("background"), v.FieldPath("background"), v.File());
        layer.background = ReadLayerBackground(view);
        view.RejectUnknown();
    } else if (layer.type == 2) {
        layer.instances = Integers<int32_t>(v, "instances", INT32_MIN, INT32_MAX);
    } else if (layer.type == 3) {
        // Either list may be left out and then comes back empty, unlike the "background" and
        // "tileMap" objects, which their kinds require.
        layer.tiles = Objects<RoomTileDescription>(v, "tiles", ReadTile);
        layer.sprites = Objects<LayerSpriteDescription>(v, "sprites", ReadLayerSprite);
    } else {
        ObjectView map(v.Required("tileMap"), v.FieldPath("tileMap"), v.File());
        map.Integer("tileSet", layer.tileSet);
        map.Integer("width", layer.mapWidth, 0);
        map.Integer("height", layer.mapHeight, 0);
        layer.cells = Integers<uint32_t>(map, "cells", 0, UINT32_MAX);
        // A map of 40 by 30 needs exactly 1200 cells. Width and height were held at 0 or more
        // above, so widening them to size_t keeps their values, and an absent cell list only fits
        // a map with no area.
        if (layer.cells.size() != size_t(layer.mapWidth) * size_t(layer.mapHeight))
            map.Fail(map.FieldPath("cells"), "expected width x height cells, got " + std::to_string(layer.cells.size()));
        map.RejectUnknown();
    }
}

// The common fields come first and ReadLayerBody adds those of the kind. Both use the same view,
// because the body's keys stand beside the common ones in the layer object.
LayerDescription ReadLayer(ObjectView& v)
{
    LayerDescription layer;
    v.Text("name", layer.name);
    v.Integer("id", layer.id);
    v.Integer("depth", layer.depth);
    Float(v, "x", layer.x);
    Float(v, "y", layer.y);
    Float(v, "hspeed", layer.hspeed);
    Float(v, "vspeed", layer.vspeed);
    Bool(v, "visible", layer.visible);
    ReadLayerBody(v, layer);
    return layer;
}

RoomBackgroundDescription ReadRoomBackground(ObjectView& b)
{
    RoomBackgroundDescription background;
    Bool(b, "visible", background.visible);
    Bool(b, "foreground", background.foreground);
    b.Integer("index", background.index);
    b.Integer("x", background.x);
    b.Integer("y", background.y);
    Bool(b, "tiledH", background.tiledH);
    Bool(b, "tiledV", background.tiledV);
    b.Integer("hspeed", background.hspeed);
    b.Integer("vspeed", background.vspeed);
    Bool(b, "stretch", background.stretch);
    return background;
}

// Here w is the JSON side and view is the description being filled, the reverse of how view is
// used in most of the other readers.
RoomViewDescription ReadRoomView(ObjectView& w)
{
    RoomViewDescription view;
    Bool(w, "visible", view.visible);
    w.Integer("viewX", view.viewX);
    w.Integer("viewY", view.viewY);
    w.Integer("viewWidth", view.viewWidth);
    w.Integer("viewHeight", view.viewHeight);
    w.Integer("portX", view.portX);
    w.Integer("portY", view.portY);
    w.Integer("portWidth", view.portWidth);
    w.Integer("portHeight", view.portHeight);
    w.Integer("borderH", view.borderH);
    w.Integer("borderV", view.borderV);
    w.Integer("speedH", view.speedH);
    w.Integer("speedV", view.speedV);
    w.Integer("object", view.object);
    return view;
}

// The object and the id must be stated, as a default would be misleading for them. Ids are not
// checked for duplicates here, nor is the object index compared with the object list.
RoomInstanceDescription ReadRoomInstance(ObjectView& i)
{
    RoomInstanceDescription instance;
    i.Integer("x", instance.x);
    i.Integer("y", instance.y);
    instance.object = static_cast<int32_t>(i.IntegerOf("object", i.Required("object"), INT32_MIN, INT32_MAX));
    instance.id = static_cast<int32_t>(i.IntegerOf("id", i.Required("id"), INT32_MIN, INT32_MAX));
    i.Integer("code", instance.code);
    Float(i, "xscale", instance.xscale);
    Float(i, "yscale", instance.yscale);
    Float(i, "imageSpeed", instance.imageSpeed);
    i.Integer("imageIndex", instance.imageIndex);
    Word(i, "colour", instance.colour);
    Float(i, "angle", instance.angle);
    i.Integer("preCreateCode", instance.preCreateCode);
    return instance;
}

void ReadRoomPhysics(ObjectView& v, RoomDescription& r)
{
    const json* physics = v.Find("physics");
    if (!physics)
        return;
    ObjectView view(*physics, v.FieldPath("physics"), v.File());
    // The presence of the key is what switches physics on: "physics": {} sets the flag and keeps
    // the default gravity and scale.
    r.physics = true;
    Float(view, "gravityX", r.gravityX);
    Float(view, "gravityY", r.gravityY);
    Float(view, "pixelsToMetres", r.pixelsToMetres);
    view.RejectUnknown();
}

// Reads one room, with its lists in manifest order. Those lists go through Objects, so unlike the
// rooms list itself they have no empty slots.
RoomDescription ReadRoom(ObjectView& v)
{
    RoomDescription r;
    r.name = RequiredText(v, "name");
    v.Text("caption", r.caption);
    v.Integer("width", r.width);
    v.Integer("height", r.height);
    v.Integer("speed", r.speed);
    Bool(v, "persistent", r.persistent);
    Word(v, "colour", r.colour);
    Bool(v, "showColour", r.showColour);
    v.Integer("code", r.code, -1);
    Bool(v, "viewsEnabled", r.viewsEnabled);
    Bool(v, "clearWithWindowColour", r.clearWithWindowColour);
    Bool(v, "keepDisplayBuffer", r.keepDisplayBuffer);
    // Limited to the signed 16-bit range although it is stored through a 32-bit cast, so 32768 is
    // refused. Without the key, r.version keeps its initial value.
    if (const json* version = v.Find("version"))
        r.version = static_cast<int32_t>(v.IntegerOf("version", *version, INT16_MIN, INT16_MAX));
    ReadRoomPhysics(v, r);
    r.backgrounds = Objects<RoomBackgroundDescription>(v, "backgrounds", ReadRoomBackground);
    r.views = Objects<RoomViewDescription>(v, "views", ReadRoomView);
    // Eight entries pass and nine fail. If both lists are too long, the message names the views.
    if (r.backgrounds.size() > 8 || r.views.size() > 8)
        v.Fail(v.FieldPath(r.views.size() > 8 ? "views" : "backgrounds"), "a room has at most 8");
    r.instances = Objects<RoomInstanceDescription>(v, "instances", ReadRoomInstance);
    r.tiles = Objects<RoomTileDescription>(v, "tiles", ReadTile);
    r.layers = Objects<LayerDescription>(v, "layers", ReadLayer);
    return r;
}

// Each list holds plain indices and comes back empty when its key is absent. The indices are not
// compared with the sprites, fonts or other lists they number.
TextureGroupDescription ReadTextureGroup(ObjectView& v)
{
    TextureGroupDescription g;
    g.name = RequiredText(v, "name");
    g.textures = Integers<uint32_t>(v, "textures", 0, UINT32_MAX);
    g.sprites = Integers<uint32_t>(v, "sprites", 0, UINT32_MAX);
    g.skeletonSprites = Integers<uint32_t>(v, "skeletonSprites", 0, UINT32_MAX);
    g.fonts = Integers<uint32_t>(v, "fonts", 0, UINT32_MAX);
    g.tileSets = Integers<uint32_t>(v, "tileSets", 0, UINT32_MAX);
    return g;
}

EmbeddedImageDescription ReadEmbeddedImage(ObjectView& v)
{
    EmbeddedImageDescription e;
    e.name = RequiredText(v, "name");
    if (v.Find("sprite")) {
        // A local is used because Integer fills an int32_t, and e.sprite should be set only when
        // the key is there. The frame is read only beside a sprite, so a "frame" without one stays
        // unknown and is refused.
        int32_t sprite = 0;
        v.Integer("sprite", sprite, 0);
        e.sprite = sprite;
        v.Integer("frame", e.frame, 0);
    }
    if (v.Find("background")) {
        // The test needs the sprite to have been read first. An entry with neither a sprite nor a
        // background is accepted.
        if (e.sprite)
            v.Fail(v.FieldPath("background"), "an embedded image names a sprite frame or a background, not both");
        int32_t background = 0;
        v.Integer("background", background, 0);
        e.background = background;
    }
    return e;
}

// {"version": N, key: [...]}: the chunk's version word and its entries.
template <class T>
void ReadVersioned(ObjectView& top, const std::string& key, const std::string& listKey, std::optional<uint32_t>& version,
                   std::vector<T>& out, const std::function<T(ObjectView&)>& read)
{
    const json* value = top.Find(key);
    if (!value)
        return;
    ObjectView view(*value, top.FieldPath(key), top.File());
    // A section without a version word gets 1. If the whole section is absent, version and out are
    // left untouched, so {"groups": []} gives version 1 with no entries, which differs from
    // leaving the section out.
    uint32_t word = 1;
    view.Integer("version", word);
    version = word;
    out = Objects<T>(view, listKey, read);
    view.RejectUnknown();
}

} // namespace

// Fills r from the top-level object, one section at a time. Each list read with Entries replaces
// what r held and becomes empty when its key is absent; the settings, versioned sections and audio
// groups keep their values instead. The view is not closed with RejectUnknown here, so that call
// is left to the caller, after all of its sections have been read.
void Manifest_ReadResources(ObjectView& top, ResourcesDescription& r)
{
    // The type has to be written out, since T cannot be deduced from a plain function where a
    // std::function is expected. Passing true lets a null hold an empty slot, so later entries
    // keep their index.
    r.sprites = Entries<SpriteDescription>(top, "sprites", true, ReadSprite);
    r.backgrounds = Entries<BackgroundDescription>(top, "backgrounds", true, ReadBackground);
    r.paths = Entries<PathDescription>(top, "paths", true, ReadPath);
    r.scripts = Entries<ScriptDescription>(top, "scripts", true, ReadScript);
    r.fonts = Entries<FontDescription>(top, "fonts", true, ReadFont);
    r.timeLines = Entries<TimeLineDescription>(top, "timeLines", true, ReadTimeLine);
    r.objects = Entries<ObjectDescription>(top, "objects", true, ReadObject);
    r.rooms = Entries<RoomDescription>(top, "rooms", true, ReadRoom);
    r.sounds = Entries<SoundDescription>(top, "sounds", true, ReadSound);
    r.shaders = Entries<ShaderDescription>(top, "shaders", true, ReadShader);
    top.Integer("texturePageSize", r.texturePageSize, 16, 16384);
    // The text is stored as written and not turned into a number. The comparison is exact, so
    // "PNG" is refused.
    if (const json* format = top.Find("texturePageFormat")) {
        if (!format->is_string() || (*format != "png" && *format != "raw" && *format != "raw16"))
            top.Fail(top.FieldPath("texturePageFormat"), "expected \"png\", \"raw\" or \"raw16\", got " + Shown(*format));
        r.texturePageFormat = format->get<std::string>();
    }
    ReadVersioned<TextureGroupDescription>(top, "textureGroups", "groups", r.textureGroupsVersion, r.textureGroups,
                                           ReadTextureGroup);
    ReadVersioned<EmbeddedImageDescription>(top, "embeddedImages", "images", r.embeddedImagesVersion,
                                            r.embeddedImages, ReadEmbeddedImage);
    // Tested first because Texts demands its key, and a manifest without audio groups is allowed.
    if (top.Find("audioGroups"))
        r.audioGroups = Texts(top, "audioGroups");
}

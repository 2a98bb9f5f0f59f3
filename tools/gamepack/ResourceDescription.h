// The resources of a described game (sprites, backgrounds, paths, scripts, fonts,
// time lines, objects, rooms) as plain values; a list entry of null is an empty
// slot. Images are PNG files of the game folder, packed onto texture pages.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// A skeleton sprite's files: the JSON and atlas texts (stored scrambled) and
// the atlas pages as PNG files, one block of format 0/1 (a single page) or 2.
struct SkeletonDescription {
    int32_t format = 2;
    std::string json;
    std::string atlas;
    std::vector<std::string> pages;
};

struct SpriteDescription {
    std::string name;
    std::vector<std::string> frames; // PNG files, all of one size
    int32_t xOrigin = 0;
    int32_t yOrigin = 0;
    std::optional<std::array<int32_t, 4>> bbox; // left, top, right, bottom; default: the opaque pixels
    int32_t bboxMode = 0;
    int32_t collision = 1;           // 0 box, 1 precise, 2 rotated rectangle
    bool transparent = true;
    bool smooth = false;
    bool preload = true;
    float playbackSpeed = 30.0f;     // second-format games
    int32_t speedType = 0;
    bool masks = false;              // one packed mask per frame from the alpha
    std::optional<SkeletonDescription> skeleton; // a skeleton sprite (no frames)
};

struct TileSetDescription {
    int32_t tileWidth = 0;
    int32_t tileHeight = 0;
    int32_t borderX = 0;
    int32_t borderY = 0;
    int32_t columns = 0;
    int32_t framesPerTile = 1;
    int32_t tileCount = 0;
    int64_t frameTime = 0;           // microseconds
    std::vector<uint32_t> frames;    // tileCount x framesPerTile tile indices
};

struct BackgroundDescription {
    std::string name;
    std::optional<std::string> image; // none: no texture-page entry (a 0 x 0 background)
    bool transparent = false;
    bool smooth = false;
    bool preload = true;
    std::optional<TileSetDescription> tileSet;
};

struct PathDescription {
    std::string name;
    int32_t kind = 0;                // 1 smooth
    bool closed = true;
    int32_t precision = 4;
    std::vector<std::array<float, 3>> points; // x, y, speed
};

struct ScriptDescription {
    std::string name;
    int32_t code = -1;
};

struct GlyphDescription {
    uint16_t code = 0;
    uint16_t x = 0;
    uint16_t y = 0;
    int16_t width = 0;
    int16_t height = 0;
    int16_t shift = 0;
    int16_t offset = 0;
    std::vector<std::pair<uint16_t, int16_t>> kerning;
};

struct FontDescription {
    std::string name;
    std::optional<std::string> face;
    float size = 12.0f;              // a whole number is written as an integer
    bool bold = false;
    bool italic = false;
    int32_t first = 32;
    int32_t last = 127;
    int32_t charset = 0;
    int32_t antialias = 0;
    std::optional<std::string> image; // the glyph sheet
    float xScale = 1.0f;
    float yScale = 1.0f;
    int32_t ascender = 0;
    std::vector<GlyphDescription> glyphs;
};

struct MomentDescription {
    int32_t step = 0;
    std::optional<int32_t> code;     // none: a moment without an event record
};

struct TimeLineDescription {
    std::string name;
    std::vector<MomentDescription> moments;
};

struct EventDescription {
    int32_t type = 0;
    int32_t subtype = 0;
    std::optional<int32_t> code;     // none: an event without an action
};

struct ObjectPhysicsDescription {
    bool enabled = false;
    bool sensor = false;
    int32_t shape = 0;
    float density = 0.5f;
    float restitution = 0.1f;
    int32_t group = 0;
    float linearDamping = 0.1f;
    float angularDamping = 0.1f;
    float friction = 0.2f;
    bool awake = true;
    bool kinematic = false;
    std::vector<std::array<float, 2>> points;
};

struct ObjectDescription {
    std::string name;
    int32_t sprite = -1;
    bool visible = true;
    bool solid = false;
    int32_t depth = 0;
    bool persistent = false;
    int32_t parent = -1;
    int32_t mask = -1;
    ObjectPhysicsDescription physics;
    std::vector<EventDescription> events;
};

struct RoomBackgroundDescription {
    bool visible = false;
    bool foreground = false;
    int32_t index = -1;
    int32_t x = 0;
    int32_t y = 0;
    bool tiledH = true;
    bool tiledV = true;
    int32_t hspeed = 0;
    int32_t vspeed = 0;
    bool stretch = false;
};

struct RoomViewDescription {
    bool visible = false;
    int32_t viewX = 0;
    int32_t viewY = 0;
    int32_t viewWidth = 640;
    int32_t viewHeight = 480;
    int32_t portX = 0;
    int32_t portY = 0;
    int32_t portWidth = 640;
    int32_t portHeight = 480;
    int32_t borderH = 32;
    int32_t borderV = 32;
    int32_t speedH = -1;
    int32_t speedV = -1;
    int32_t object = -1;
};

struct RoomInstanceDescription {
    int32_t x = 0;
    int32_t y = 0;
    int32_t object = 0;
    int32_t id = 0;
    int32_t code = -1;
    float xscale = 1.0f;
    float yscale = 1.0f;
    float imageSpeed = 1.0f;
    int32_t imageIndex = 0;
    uint32_t colour = 0xFFFFFFFF;
    float angle = 0.0f;
    int32_t preCreateCode = -1;
};

struct RoomTileDescription {
    int32_t x = 0;
    int32_t y = 0;
    int32_t background = 0; // a sprite index on asset layers
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t depth = 0;
    int32_t id = 0;
    float xscale = 1.0f;
    float yscale = 1.0f;
    uint32_t colour = 0xFFFFFFFF;
};

struct LayerBackgroundDescription {
    bool visible = true;
    bool foreground = false;
    int32_t sprite = -1;
    bool htiled = false;
    bool vtiled = false;
    bool stretch = false;
    uint32_t colour = 0xFFFFFFFF;
    float imageIndex = 0.0f;
    float imageSpeed = 1.0f;
    int32_t speedType = 0;
};

struct LayerSpriteDescription {
    std::optional<std::string> name;
    int32_t sprite = 0;
    int32_t x = 0;
    int32_t y = 0;
    float xscale = 1.0f;
    float yscale = 1.0f;
    uint32_t colour = 0xFFFFFFFF;
    float imageSpeed = 1.0f;
    int32_t speedType = 0;
    float imageIndex = 0.0f;
    float angle = 0.0f;
};

struct LayerDescription {
    std::optional<std::string> name;
    int32_t id = 0;
    int32_t type = 0;   // 1 background, 2 instances, 3 assets, 4 tile map
    int32_t depth = 0;
    float x = 0.0f;
    float y = 0.0f;
    float hspeed = 0.0f;
    float vspeed = 0.0f;
    bool visible = true;
    LayerBackgroundDescription background;
    std::vector<int32_t> instances;
    std::vector<RoomTileDescription> tiles;
    std::vector<LayerSpriteDescription> sprites;
    int32_t tileSet = -1;
    int32_t mapWidth = 0;
    int32_t mapHeight = 0;
    std::vector<uint32_t> cells;
};

struct RoomDescription {
    std::string name;
    std::optional<std::string> caption;
    int32_t width = 640;
    int32_t height = 480;
    int32_t speed = 30;
    bool persistent = false;
    uint32_t colour = 0xC0C0C0;
    bool showColour = true;
    int32_t code = -1;
    bool viewsEnabled = false;
    bool clearWithWindowColour = false;
    bool keepDisplayBuffer = false;
    std::optional<int32_t> version;  // record version; 2 (layers) in second-format games
    bool physics = false;
    float gravityX = 0.0f;
    float gravityY = 10.0f;
    float pixelsToMetres = 0.1f;
    std::vector<RoomBackgroundDescription> backgrounds;
    std::vector<RoomViewDescription> views;
    std::vector<RoomInstanceDescription> instances;
    std::vector<RoomTileDescription> tiles;
    std::vector<LayerDescription> layers;
};

// A sound record ("SOND"). `file` is a WAV or Ogg file of the game folder,
// packed as a wave blob ("AUDO"), except for a streamed sound (flags 1 to 100),
// whose file lies beside the data file and is only named.
struct SoundDescription {
    std::string name;
    int32_t flags = 0;
    std::optional<std::string> type;
    std::optional<std::string> file;
    int32_t effects = 0;
    float volume = 1.0f;
    float pitch = 1.0f;
    int32_t group = 0;
};

// "TGIN": a group's name and its lists (texture indices are page numbers in the
// data file; the others resource indices).
struct TextureGroupDescription {
    std::string name;
    std::vector<uint32_t> textures, sprites, skeletonSprites, fonts, tileSets;
};

// "EMBI": a name and the texture-page entry of a sprite frame or a background
// (neither: no entry).
struct EmbeddedImageDescription {
    std::string name;
    std::optional<int32_t> sprite;
    int32_t frame = 0;
    std::optional<int32_t> background;
};

// A shader record ("SHDR"): its GLSL vertex and fragment sources (files of the
// game folder, packed as texts) in the entry's first target pair; the other three
// pairs, the description records among them, are left absent.
struct ShaderDescription {
    std::string name;
    int32_t kind = 1;
    std::string vertex;   // file names
    std::string fragment;
    std::vector<std::string> attributes;
};

struct ResourcesDescription {
    std::vector<std::optional<SpriteDescription>> sprites;
    std::vector<std::optional<BackgroundDescription>> backgrounds;
    std::vector<std::optional<PathDescription>> paths;
    std::vector<std::optional<ScriptDescription>> scripts;
    std::vector<std::optional<FontDescription>> fonts;
    std::vector<std::optional<TimeLineDescription>> timeLines;
    std::vector<std::optional<ObjectDescription>> objects;
    std::vector<std::optional<RoomDescription>> rooms;
    std::vector<std::optional<SoundDescription>> sounds;
    std::vector<std::optional<ShaderDescription>> shaders;
    int32_t texturePageSize = 1024;  // the largest page side
    // How pages are stored: "png", "raw" (32-bit texels) or "raw16" (4:4:4:4).
    std::string texturePageFormat = "png";
    std::optional<uint32_t> textureGroupsVersion; // "TGIN" written when set
    std::vector<TextureGroupDescription> textureGroups;
    std::optional<uint32_t> embeddedImagesVersion; // "EMBI" written when set
    std::vector<EmbeddedImageDescription> embeddedImages;
    // Audio group names, index = group ("AGRP" written when set). The waves of a
    // group above 0 go to "audiogroup<N>.dat" beside the data file.
    std::optional<std::vector<std::string>> audioGroups;
};

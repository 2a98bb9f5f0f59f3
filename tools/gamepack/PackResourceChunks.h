// The resource chunks of a packed file: "SPRT", "BGND", "PATH", "SCPT", "FONT",
// "TMLN", "OBJT", "ROOM", and the texture pages their images are packed onto
// ("TPAG" entries, "TXTR" pages as PNG).
#pragma once

#include "GameDescription.h"
#include "PackTextures.h"
#include "PackWriter.h"

#include <vector>

class ResourcePacker {
public:
    // Reads every image the description names and packs the pages; throws
    // PackError naming the field at fault.
    explicit ResourcePacker(const GameDescription& game);

    void Write(ChunkTag tag, PackWriter& out) const;
    // "audiogroup<N>.dat" for every audio group above 0, with its sounds' waves.
    std::vector<PackSideFile> AudioGroupFiles() const;

private:
    struct SkeletonPage {
        int32_t width = 0, height = 0;
        std::vector<uint8_t> png;
    };
    struct SpriteImages {
        std::vector<PackImage> frames;
        std::string json, atlas; // skeleton sprites: the texts, scrambled
        std::vector<SkeletonPage> pages;
        std::vector<size_t> entries; // texture-page entry of each frame
        std::array<int32_t, 4> bbox{};
    };

    size_t AddEntry(const PackImage* image);
    void LoadSprites();
    void LoadBackgrounds();
    void LoadFonts();
    void LoadSounds();
    void LoadShaders();
    PackImage ReadImage(const std::string& file, const std::string& field) const;
    std::string ReadBytes(const std::string& file, const std::string& field) const;
    void LoadSkeleton(const SkeletonDescription& k, size_t sprite, SpriteImages& images) const;
    void WriteSkeleton(const SkeletonDescription& k, const SpriteImages& images, PackWriter& out) const;
    void CheckVersions() const;
    void CheckParents() const;

    void WriteSprites(PackWriter& out) const;
    void WriteSprite(const SpriteDescription& s, const SpriteImages& images, PackWriter& out) const;
    void WriteBackgrounds(PackWriter& out) const;
    void WritePaths(PackWriter& out) const;
    void WriteScripts(PackWriter& out) const;
    void WriteFonts(PackWriter& out) const;
    void WriteTimeLines(PackWriter& out) const;
    void WriteObjects(PackWriter& out) const;
    void WriteObject(const ObjectDescription& o, const std::string& label, PackWriter& out) const;
    void WriteRooms(PackWriter& out) const;
    void WriteRoom(const RoomDescription& r, const std::string& label, PackWriter& out) const;
    void WriteEntries(PackWriter& out) const;
    void WritePages(PackWriter& out) const;
    void WriteTextureGroups(PackWriter& out) const;
    void WriteEmbeddedImages(PackWriter& out) const;
    void WriteSounds(PackWriter& out) const;
    void WriteWaves(PackWriter& out) const;
    void WriteAudioGroups(PackWriter& out) const;
    void WriteShaders(PackWriter& out) const;

    const GameDescription& m_game;
    bool m_format2;
    uint8_t m_version;
    std::vector<SpriteImages> m_sprites;              // per sprite slot
    std::vector<std::optional<PackImage>> m_backgrounds;
    std::vector<std::optional<size_t>> m_backgroundEntries;
    std::vector<std::optional<PackImage>> m_fontSheets;
    std::vector<std::optional<size_t>> m_fontEntries;
    std::vector<std::string> m_waves;                  // the packed sound files, in wave order
    std::vector<int32_t> m_waveIndex;                  // per sound slot, in its group's list; -1 for none
    std::vector<std::vector<std::string>> m_groupWaves; // per audio group above 0 (index 0 unused)
    std::vector<std::pair<std::string, std::string>> m_shaderSources; // per shader slot
    std::vector<const PackImage*> m_entryImages;      // one per texture-page entry
    TexturePageSet m_pages;
};

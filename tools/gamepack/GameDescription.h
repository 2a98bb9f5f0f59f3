// A game as the manifest describes it, before it is packed: plain values that the
// chunk writers turn into bytes.
#pragma once

#include "CodeDescription.h"
#include "GameDataLayout.h"
#include "PackExtensions.h"
#include "ResourceDescription.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct HeaderDescription {
    uint8_t version = 0;
    uint8_t debuggerDisabled = 0;
    std::optional<std::string> configName;
    int32_t lastInstanceId = 0;
    int32_t lastTileId = 0;
    int32_t gameId = 0;
    std::optional<std::string> projectName;
    std::optional<int32_t> majorVersion; // 2 when not given
    int32_t windowWidth = 640;
    int32_t windowHeight = 480;
    uint32_t windowFlags = 0;
    std::optional<std::string> displayName;
    uint64_t featureMask = ~uint64_t{0};
    uint32_t applicationId = 0;
    std::vector<int32_t> roomOrder;
    float frameRate = 60.0f;
};

// A name/value pair of the options chunk; either text may be absent.
struct OptionPair {
    std::optional<std::string> name;
    std::optional<std::string> value;
};

// Absent fields are written as the runner's own defaults.
struct OptionsDescription {
    bool newLayout = true;
    int32_t layoutVersion = OptionsLayout::kNewVersion;
    uint64_t flags = kDefaultOptionFlags;
    uint32_t values[static_cast<size_t>(OptionValue::Count)] = {100, 0xFFFFFF, 0, 0, 0, 0, 0, 0, 1};
    std::optional<std::string> text;
    std::vector<OptionPair> constants;
};

struct LanguageDescription {
    std::optional<std::string> name;
    std::optional<std::string> region;
    std::vector<std::optional<std::string>> texts; // one per entry
};

struct LanguageTableDescription {
    std::vector<std::optional<std::string>> entries;
    std::vector<LanguageDescription> languages;
};

struct GameDescription {
    HeaderDescription header;
    std::optional<OptionsDescription> options;       // no "OPTN" chunk when absent
    std::optional<LanguageTableDescription> language; // no "LANG" chunk when absent
    // Texts that must sit in the string table in this order, ahead of the texts
    // other chunks refer to.
    std::vector<std::string> strings;
    // Sprites, backgrounds, paths, scripts, fonts, time lines, objects and rooms,
    // with the folder their image files are read from.
    ResourcesDescription resources;
    std::string folder;
    // The code chunks; each is written only when its section is given.
    std::optional<std::vector<CodeEntryDescription>> code;
    std::optional<VariablesDescription> variables;
    std::optional<std::vector<FunctionDescription>> functions;
    // "GLOB": the code entries run once with the global object at load, in order.
    std::vector<int32_t> globalInit;
    // "KZEN": the code entries the game-end routine runs, in order.
    std::vector<int32_t> gameEnd;
    // "EXTN": the extension packages (nullopt: an empty package slot).
    ExtensionsDescription extensions;
};

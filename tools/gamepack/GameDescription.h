// A game as the manifest describes it, before it is packed: plain values that the
// chunk writers turn into bytes.
#pragma once

#include "CodeDescription.h"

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

struct GameDescription {
    HeaderDescription header;
    // Texts that must sit in the string table in this order, ahead of the texts
    // other chunks refer to.
    std::vector<std::string> strings;
    // The code chunks; each is written only when its section is given.
    std::optional<std::vector<CodeEntryDescription>> code;
    std::optional<VariablesDescription> variables;
    std::optional<std::vector<FunctionDescription>> functions;
};

// The extension packages ("EXTN"): read from the manifest's "extensions" list,
// written as package, file and function records, and dumped back.
#pragma once

#include "GameImage.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class Dumper;
class ObjectView;
class PackWriter;

struct ExtensionFunctionDescription {
    std::optional<std::string> name;
    int32_t id = 0;
    int32_t kind = 12;
    int32_t resultKind = 2;
    std::optional<std::string> external;
    std::vector<int32_t> argumentKinds;
};

struct ExtensionFileDescription {
    std::optional<std::string> file;
    std::optional<std::string> finalName;
    std::optional<std::string> initName;
    int32_t kind = 1;
    std::vector<ExtensionFunctionDescription> functions;
};

struct ExtensionPackageDescription {
    std::optional<std::string> name;
    std::optional<std::string> second;
    std::optional<std::string> third;
    std::vector<std::optional<ExtensionFileDescription>> files; // nullopt: an empty file slot
};

using ExtensionsDescription = std::vector<std::optional<ExtensionPackageDescription>>;

void Manifest_ReadExtensions(ObjectView& top, ExtensionsDescription& out);
void Pack_WriteExtensions(const ExtensionsDescription& packages, PackWriter& out);
void Dump_Extensions(const ChunkBody& body, Dumper& d);

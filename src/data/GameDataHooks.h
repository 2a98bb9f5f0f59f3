// Services of other subsystems that the game load calls at fixed points: layers
// above this one and tables that are still to be built set their fields of
// GameLoadHooks at start-up. A hook left null makes its step do nothing.
#pragma once

#include "GameDataLog.h"

#include <cstdint>

struct CompiledCodeDescriptor;

using ChunkLoaderFn = ChunkStatus (*)(const ChunkBody& body);

struct GameDataHooks {
    // The game load: the compiled game fills the descriptor the runner made
    // (`FillCompiledCodeDescriptor`). Null: no compiled game, no descriptor.
    void (*fillCompiledCode)(CompiledCodeDescriptor* descriptor) = nullptr;

    // Main loop, before the walk: empty the legacy sound tables (`Sound_Clear`).
    void (*clearLegacySounds)() = nullptr;
    // Main loop, second-format games: free the cameras and make the default one.
    void (*resetCameras)() = nullptr;
    // Main loop, before the walk: a new global object (and the collector thread).
    void (*makeGlobalObject)() = nullptr;
    // Main loop, after the walk, when the collector is on: the resource-name object.
    void (*makeResourceNameObject)() = nullptr;

    // General header: start the script object runtime (collector games only).
    void (*startScriptRuntime)() = nullptr;
    // General header: the game frame timer takes the header's frame rate.
    void (*setFrameRate)(double framesPerSecond) = nullptr;
    // General header: the instance and tile id counters start after these ids.
    void (*setLastIds)(int32_t lastInstanceId, int32_t lastTileId) = nullptr;

    // Loaders of the chunks that higher layers own. The audio loaders pick the
    // audio engine's or the legacy reader by the game options themselves.
    ChunkLoaderFn loadShaders = nullptr;       // "SHDR"
    ChunkLoaderFn loadTextureGroups = nullptr; // "TGIN"
    ChunkLoaderFn loadEmbeddedImages = nullptr; // "EMBI"
    void (*createParticleTextures)() = nullptr; // right after "EMBI"
    ChunkLoaderFn loadSounds = nullptr;      // "SOND"
    ChunkLoaderFn loadAudioGroups = nullptr; // "AGRP"
    ChunkLoaderFn loadAudio = nullptr;       // "AUDO"
};

extern GameDataHooks GameLoadHooks;

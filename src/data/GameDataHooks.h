// Services of other subsystems that the game load calls at fixed points: layers
// above this one and tables that are still to be built set their fields of
// GameLoadHooks at start-up. A hook left null makes its step do nothing; the steps
// of this layer's own registries start pointing at them.
#pragma once

#include "BackgroundRegistry.h"
#include "Extension.h"
#include "GameIds.h"
#include "GameDataLog.h"
#include "ObjectRegistry.h"
#include "PathRegistry.h"
#include "ScriptRegistry.h"
#include "SpriteRegistry.h"
#include "TimeLineRegistry.h"

#include <cstdint>

class IniFile;
struct CompiledCodeDescriptor;

using ChunkLoaderFn = ChunkStatus (*)(const ChunkBody& body);

struct GameDataHooks {
    // The game load: the compiled game fills the descriptor the runner made
    // (`FillCompiledCodeDescriptor`). Null: no compiled game, no descriptor.
    void (*fillCompiledCode)(CompiledCodeDescriptor* descriptor) = nullptr;
    // The game load, after the walk: whether the program can run the file's code
    // (false fails the load; the hook has said why). Null: any code.
    bool (*acceptGameCode)() = nullptr;
    // Game load without a game file: the game-file dialog. A new memory-manager
    // text, or null when the user chose nothing. Never asked with -headless.
    char* (*chooseGameFile)() = nullptr;
    // Ends the process (null: std::exit). When it returns, the load answers false.
    void (*exitProcess)(int code) = nullptr;
    // "options.ini": the [Windows] section, read before [DEFAULT], and the
    // virtual-button sections.
    void (*readWindowsOptions)(const IniFile& options) = nullptr;
    void (*readVirtualButtonOptions)(const IniFile& options) = nullptr;
    // "Debug" in options.ini: the physics library's assertion hook, as -debug installs it.
    void (*installPhysicsAssertHook)() = nullptr;

    // Game options: the window's background colour (stored with full alpha) and
    // the current and default draw colour ("@@DrawColour").
    void (*setWindowColour)(uint32_t colour) = nullptr;
    void (*setDrawColour)(uint32_t colour) = nullptr;

    // "Init Graphics": the display mode (-1 leaves a setting as it is), the
    // graphics device for the main window (false: the start-up stops), then the
    // textures of the backgrounds and the sprites.
    void (*setDisplayMode)(int32_t width, int32_t height, int32_t frequency, int32_t depth) = nullptr;
    bool (*startGraphics)(int32_t width, int32_t height, uint32_t windowFlags) = nullptr;
    void (*initBackgroundTextures)() = &Background_InitTextures;
    void (*initSpriteTextures)() = &Sprite_InitTextures;

    // "TXTR": a texture page from an encoded image (PNG or a "RAW " block) of at
    // most sizeLimit bytes; answers its texture id. Without it no page is made.
    int32_t (*createTexturePage)(const uint8_t* image, uint32_t sizeLimit, bool flag) = nullptr;
    // Second-format games: a page's non-zero extra word, kept on its texture.
    void (*setTexturePageExtra)(int32_t textureId, uint32_t extra) = nullptr;
    // After the pages: the texture groups' page indices become texture ids.
    void (*translateTextureGroups)() = nullptr;

    // The prepare sequence's steps that other registries own; false fails the load.
    bool (*prepareExtensions)() = &Extension_Prepare;
    bool (*prepareScripts)() = &Script_Prepare;
    bool (*prepareTimeLines)() = &TimeLine_Prepare;
    bool (*prepareObjects)() = &Object_Prepare;
    // Starts the sound system and its output thread, then prepares the legacy sounds.
    bool (*prepareSounds)() = nullptr;
    // The audio start-up step that follows the sounds.
    void (*startAudio)() = nullptr;
    // Shutdown: the path and time-line registries.
    void (*freePaths)() = &Path_Free;
    void (*freeTimeLines)() = &TimeLine_Free;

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
    void (*setLastIds)(int32_t lastInstanceId, int32_t lastTileId) = &GameIds_SetLast;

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

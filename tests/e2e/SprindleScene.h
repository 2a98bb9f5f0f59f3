// A test scene over the real game: Sprindle's data.win loaded in process with the
// compiled game linked in, the program's modules installed as the program does,
// frames stepped one by one, globals and instance variables read by name.
#pragma once

#include "ScriptValue.h"

#include <cstdint>
#include <string>
#include <vector>

class CInstance;

namespace scene {

// The built-ins the compiled game calls (by index or through a direct entry point)
// that the program does not register.
const std::vector<std::string>& UnregisteredFunctions();

// A test that plays the game stops at once, naming them, when the program lacks a
// built-in the game calls (the game would otherwise fail somewhere later).
#define ASSERT_EVERY_GAME_BUILTIN_REGISTERED() \
    ASSERT_EQ(scene::UnregisteredFunctions(), std::vector<std::string>{}) << "built-ins the game calls"

// One stretch of a readable key script: "<steps> <keys held>" on a line, keys as
// letters (A D W S E Q), "Space", "Esc" or "-" for none; "#" starts a comment.
struct KeyStretch {
    int32_t steps = 0;
    std::vector<int32_t> keys; // virtual-key codes
    int32_t line = 0;
};

// The stretches of a key script file; false (saying why on stderr) when it cannot be
// read or names an unknown key.
bool ReadKeyScript(const std::string& path, std::vector<KeyStretch>* script);

class SprindleScene {
public:
    // Starts the program's modules and loads data.win (-noaudio and extra
    // arguments on the command line) with the game's own compiled code.
    explicit SprindleScene(std::vector<std::string> arguments = {});
    ~SprindleScene();
    SprindleScene(const SprindleScene&) = delete;
    SprindleScene& operator=(const SprindleScene&) = delete;

    bool Loaded() const { return m_loaded; }
    // A fresh, empty save area for every scene ($XDG_DATA_HOME).
    const std::string& DataHome() const { return m_dataHome; }
    // Where the game's save file lives ("Saves\SprinSave.sav" in the save area),
    // mapped from the name the game uses (in the game's folder).
    std::string SavePath() const;
    // Keys of the window by virtual-key code: down from the next step until released.
    void Hold(int32_t key);
    void Release(int32_t key);
    // Starts the game: the first room.
    void Start();
    // Runs frames, each a whole tick with its room change, without pacing.
    void Step(int32_t frames = 1);
    bool Running() const;

    int32_t Room() const;
    // The first live instance of the object (by name), or null.
    CInstance* First(const char* objectName) const;
    int32_t Count(const char* objectName) const;
    // A global or an instance variable by name (game or built-in); undefined
    // when missing. The caller releases the value.
    ScriptValue Global(const char* name) const;
    ScriptValue Variable(CInstance* instance, const char* name) const;
    double Real(const ScriptValue& value) const;

private:
    std::string m_dataHome;
    bool m_loaded = false;
    bool m_started = false;
};

} // namespace scene

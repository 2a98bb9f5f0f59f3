// oPlayer: keys to speeds, animation, seeds, enemies, doors, planting; the motion
// itself is move_player's. Makes the camera, saves at every room start, reloads the
// save on an enemy or on leaving the room.
#include "GameEvents.h"
#include "Kzl.h"

using namespace kzl;

namespace {

// Each step turns the held keys into hsp and vsp, tests what the player touches, and hands both
// speeds to move_player at the very end. The tests therefore all use the position from before the
// move. hsp is worked out afresh every step, while vsp carries over and gathers gravity. The save
// written at room start is what an enemy or leaving the room goes back to, so those two events and
// the Step event share one helper.
constexpr double kCamera = 2;
constexpr double kEnemy = 5;
constexpr double kWall = 8;
constexpr double kSeed = 9;
constexpr double kPlaceSeed = 11;
constexpr double kSprout = 12;
constexpr double kVine = 13;
constexpr double kDoor = 15;
constexpr double kKeyA = 65;
constexpr double kKeyD = 68;
constexpr double kKeyW = 87;
constexpr double kKeyS = 83;
constexpr double kKeyE = 69;
constexpr double kJumpSound = 3;

bool Held(CInstance* self, CInstance* other, double key)
{
    return DirectReal(self, other, d_keyboard_check, {Num(key)}) > 0.5;
}

// True only in the step in which the key went down.
bool Pressed(CInstance* self, CInstance* other, double key)
{
    return CallTruth(self, other, f_keyboard_check_pressed, {Num(key)});
}

bool Meeting(CInstance* self, CInstance* other, double x, double y, double object)
{
    return CallTruth(self, other, f_place_meeting, {Num(x), Num(y), Num(object)});
}

void CreateOnLayer(CInstance* self, CInstance* other, ScriptValue* out, double x, double y, double object)
{
    Temp layer;
    Get(self, b_layer, layer.get());
    Call(self, other, out, f_instance_create_layer, {Num(x), Num(y), layer.get(), Num(object)});
}

// savegame_file_load or savegame_file_write on the save file.
void SaveScript(CInstance* self, CInstance* other, CompiledScriptFn script)
{
    Temp folder;
    SaveFolder(self, folder.get());
    Temp name(kSaveName);
    ScriptValue* list[] = {folder.get(), name.get()};
    Temp ignored;
    // Both save scripts take the same folder and name, which is why one helper can run either.
    // Their result is dropped.
    script(self, other, ignored.get(), 2, list);
}

} // namespace

void kzl_Object_oPlayer_Create_0(CInstance* self, CInstance* other)
{
    Frame frame("kzl_Object_oPlayer_Create_0");
    frame.Line(3);
    {
        Temp camera;
        // The camera is made by the player, at the player's position and on its layer, so each new
        // player brings its own.
        CreateOnLayer(self, other, camera.get(), GetReal(self, b_x), GetReal(self, b_y), kCamera);
    }
    frame.Line(5);
    AssignReal(Slot(self, v_hsp), 0);
    frame.Line(6);
    AssignReal(Slot(self, v_vsp), 0);
    frame.Line(7);
    AssignReal(Slot(self, v_movespeed), 2);
    frame.Line(8);
    // Negative is up, since y grows downwards.
    AssignReal(Slot(self, v_jumpspeed), -4);
}

void kzl_Object_oPlayer_Step_0(CInstance* self, CInstance* other)
{
    Frame frame("kzl_Object_oPlayer_Step_0");
    const double x = GetReal(self, b_x);
    const double y = GetReal(self, b_y);
    frame.Line(3);
    // Gives 1 for D, -1 for A, and 0 for neither or both, so hsp is 2, -2 or 0.
    Temp move(static_cast<double>(Held(self, other, kKeyD)) - static_cast<double>(Held(self, other, kKeyA)));
    frame.Line(4);
    {
        Temp speed;
        MultiplyValues(speed.get(), move.get(), Slot(self, v_movespeed));
        Assign(Slot(self, v_hsp), speed.get());
    }
    frame.Line(6);
    // A wall one pixel below counts as ground. Jumping, animation and planting anywhere share this
    // one answer.
    const bool onground = Meeting(self, other, x, y + 1, kWall);
    frame.Line(9);
    if ((onground || Meeting(self, other, x, y, kVine)) && Held(self, other, kKeyW)) {
        frame.Line(11);
        // Replaces vsp instead of adding to it, so a jump is the same whatever speed had built up.
        // On a vine a held W does this every step, which makes a steady climb.
        Assign(Slot(self, v_vsp), Slot(self, v_jumpspeed));
        frame.Line(12);
        // W may be held through many steps on a vine, and without this test each would start the
        // sound again.
        if (!CallTruth(self, other, f_audio_is_playing, {Num(kJumpSound)}))
            Do(self, other, f_audio_play_sound, {Num(kJumpSound), I64(100), Num(0)});
    }
    frame.Line(16);
    // Also applies in the step of the jump, so the first move is -3.8. An unblocked jump rises 3.8
    // + 3.6 + ... + 0.2 = 38 pixels. move_player clears only its own copy of the speed on a hit,
    // so vsp goes on growing while the player stands.
    AddAssignReal(Slot(self, v_vsp), 0.2);
    frame.Line(19);
    // Skipped at zero speed, which keeps the last facing; a scale of 0 would leave the sprite no
    // width.
    if (!Equal(Slot(self, v_hsp), Num(0).get())) {
        Temp facing;
        CallDirect(self, other, facing.get(), d_sign, {Num(Real(Slot(self, v_hsp)))});
        Set(self, b_image_xscale, facing.get());
    }
    frame.Line(22);
    if (onground) {
        frame.Line(24);
        if (!Equal(Slot(self, v_hsp), Num(0).get())) {
            SetRealVar(self, b_image_speed, 2);
        } else {
            frame.Line(27);
            SetRealVar(self, b_image_speed, 0);
            frame.Line(28);
            SetRealVar(self, b_image_index, 0);
        }
    } else {
        frame.Line(33);
        SetRealVar(self, b_image_speed, 0);
        frame.Line(34);
        SetRealVar(self, b_image_index, 3);
    }
    frame.Line(38);
    if (Meeting(self, other, x, y, kSeed)) {
        frame.Line(40);
        {
            Temp seed;
            // Returns one instance even if several overlap, so a second seed is taken in a later
            // step and the count still rises by one for each.
            Call(self, other, seed.get(), f_instance_place, {Num(x), Num(y), Num(kSeed)});
            DoDirect(self, other, d_instance_destroy, {Num(Whole(seed.get()))});
        }
        frame.Line(41);
        AddAssignReal(Global(v_seeds), 1);
    }
    frame.Line(45);
    if (Meeting(self, other, x, y, kEnemy)) {
        frame.Line(47);
        // A usable save also brings back its seed count, undoing what was picked up since the room
        // began. The rest of this step still runs.
        SaveScript(self, other, kzl_Script_savegame_file_load);
    }
    frame.Line(51);
    if (Meeting(self, other, x, y, kDoor) && Held(self, other, kKeyE)) {
        frame.Line(53);
        I64 mode(1);
        ScriptValue* list[] = {mode.get()};
        Temp ignored;
        kzl_Script_slide_transitions(self, other, ignored.get(), 1, list);
    }
    frame.Line(57);
    // One press plants one seed: a held key planted one every step.
    const bool press = Pressed(self, other, kKeyS);
    const bool onSpot = press && Meeting(self, other, x, y, kPlaceSeed);
    // Away from a marked spot, planting needs the global flag, ground below, and no sprout or vine
    // in the way. A marked spot skips these checks.
    const bool anywhere = press && !onSpot && Truth(Global(v_placeanywhere)) && onground &&
                          !Meeting(self, other, x, y, kSprout) && !Meeting(self, other, x, y, kVine);
    if (onSpot || anywhere) {
        frame.Line(59);
        Temp left;
        // Worked out aside so the global stays untouched if nothing is planted: 1 seed leaves 0
        // and plants, 0 seeds leave -1 and do not.
        SubtractValueInt(left.get(), Global(v_seeds), 1);
        if (Greater(left.get(), Num(-1).get())) {
            frame.Line(61);
            {
                Temp sprout;
                CreateOnLayer(self, other, sprout.get(), x - 8, y - 8, kSprout);
            }
            frame.Line(62);
            AddAssignReal(Global(v_seeds), -1);
        }
    }
    frame.Line(67);
    {
        Num sound(1);
        // The 1 turns on move_player's bump sound.
        ScriptValue* list[] = {Slot(self, v_hsp), Slot(self, v_vsp), sound.get()};
        Temp ignored;
        kzl_Script_move_player(self, other, ignored.get(), 3, list);
    }
}

void kzl_Object_oPlayer_Other_0(CInstance* self, CInstance* other)
{
    Frame frame("kzl_Object_oPlayer_Other_0");
    frame.Line(3);
    SaveScript(self, other, kzl_Script_savegame_file_load);
}

void kzl_Object_oPlayer_Other_4(CInstance* self, CInstance* other)
{
    Frame frame("kzl_Object_oPlayer_Other_4");
    frame.Line(3);
    // Stores the room and seed count as they are on entry, the state a later reload returns to.
    SaveScript(self, other, kzl_Script_savegame_file_write);
}

// The golden scenes' steps.
#include "GoldenScenes.h"

#include "CInstance.h"
#include "Kzl.h"

#include <cstring>

namespace scene {

namespace {

constexpr int32_t kKeyW = 87, kKeyE = 69, kKeyD = 68, kSpace = 32;
constexpr int32_t kWinObject = 22, kWallObject = 8;

// The key is down for all the given steps and is released after the last one, so the game first
// sees it up in the step that follows.
void Press(SprindleScene& game, int32_t key, int32_t steps = 1)
{
    game.Hold(key);
    game.Step(steps);
    game.Release(key);
}

// Steps before it looks, so at least one step is played even if the game is already in the room.
// False means the room was not reached within limit steps.
bool StepUntilRoom(SprindleScene& game, int32_t room, int32_t limit)
{
    for (int32_t n = 0; n < limit; ++n) {
        game.Step();
        if (game.Room() == room)
            return true;
    }
    return false;
}

// Returns false every time, so a caller can store the reason and give up in one statement. The
// problem pointer must not be null.
bool Fail(std::string* problem, const char* what)
{
    *problem = what;
    return false;
}

// The intro ended with a key the menu does not use, then "New game".
bool ToFirstLevel(SprindleScene& game, std::string* problem)
{
    if (!game.Loaded())
        return Fail(problem, "the game did not load");
    game.Start();
    game.Step();
    Press(game, kSpace);
    game.Step();
    Press(game, kKeyE);
    if (!StepUntilRoom(game, 2, 40))
        return Fail(problem, "the first level did not start");
    game.Step(2);
    return true;
}

// Grass shows a random frame: the first one, so the frame is the same every run.
void StillGrass(SprindleScene& game)
{
    // Changes only the instances that exist now, so it has to run again after each room change;
    // DriveToRoofHud calls it once level 2 has started.
    CInstance* first = game.First("oRandGrass");
    if (!first)
        return;
    const int32_t object = first->objectIndex;
    for (CInstance* i = first; i; i = i->next)
        if (!i->IsMarked() && i->objectIndex == object)
            kzl::SetRealVar(i, kzl::b_image_index, 0);
}

double Builtin(CInstance* instance, kzl::BuiltinVar v)
{
    return kzl::GetReal(instance, v);
}

// Lowers an instance until it stands on a wall.
void Land(CInstance* instance)
{
    // Tests one pixel below and moves down while that is free: if y + 1 = 270 is the first to
    // touch the wall, the instance stays at 269. After 64 pixels without a wall it stops where it
    // is and reports nothing.
    for (int32_t i = 0; i < 64 && !kzl::CallTruth(instance, instance, kzl::f_place_meeting,
                                                 {kzl::Num(Builtin(instance, kzl::b_x)),
                                                  kzl::Num(Builtin(instance, kzl::b_y) + 1), kzl::Num(kWallObject)});
         ++i)
        kzl::SetRealVar(instance, kzl::b_y, Builtin(instance, kzl::b_y) + 1);
}

bool WallGolden(SprindleScene& game, std::string* problem)
{
    if (!DriveToWallEase(game, problem))
        return false;
    // DriveToWallEase stops where the ease begins, so the golden frame is these 4 steps later.
    game.Step(kWallGoldenFrame);
    return true;
}

} // namespace

bool DriveToWallEase(SprindleScene& game, std::string* problem)
{
    if (!ToFirstLevel(game, problem))
        return false;
    StillGrass(game);
    // D stays down through all three Step calls, 63 + 3 + 175 = 241 steps, with W held for the 3
    // in the middle. The golden image depends on these exact counts.
    game.Hold(kKeyD);
    game.Step(63);
    game.Hold(kKeyW);
    game.Step(3);
    game.Release(kKeyW);
    game.Step(175);
    game.Release(kKeyD);
    if (!game.First("oCamera"))
        return Fail(problem, "no camera");
    return true;
}

bool DriveToRoofHud(SprindleScene& game, std::string* problem)
{
    if (!ToFirstLevel(game, problem))
        return false;
    CInstance* player = game.First("oPlayer");
    if (!player)
        return Fail(problem, "no player in level 1");
    kzl::Do(player, player, kzl::f_room_goto, {kzl::Num(3)});
    if (!StepUntilRoom(game, 3, 30))
        return Fail(problem, "level 2 did not start");
    game.Step(2);
    StillGrass(game);
    // Looked up again because the earlier pointer belongs to the player of the room just left.
    player = game.First("oPlayer");
    if (!player)
        return Fail(problem, "no player in level 2");
    // The position is set above the floor, and Land then brings the player down onto it before the
    // 90 steps are played.
    kzl::SetRealVar(player, kzl::b_x, 480);
    kzl::SetRealVar(player, kzl::b_y, 256);
    Land(player);
    game.Step(90);
    return true;
}

bool DriveToMenuAfterWin(SprindleScene& game, std::string* problem)
{
    if (!ToFirstLevel(game, problem))
        return false;
    game.Step(30);
    CInstance* player = game.First("oPlayer");
    if (!player)
        return Fail(problem, "no player in level 1");
    // The goal beside the player, made on its layer as the game makes it; then E.
    kzl::Temp layer, id;
    // The layer is read from the player, so the goal is created on whichever layer the player is
    // on in this room.
    kzl::Get(player, kzl::b_layer, layer.get());
    kzl::Call(player, player, id.get(), kzl::f_instance_create_layer,
              {kzl::Num(Builtin(player, kzl::b_x) + 4), kzl::Num(Builtin(player, kzl::b_y)), layer.get(),
               kzl::Num(kWinObject)});
    game.Step();
    Press(game, kKeyE, 6);
    if (!StepUntilRoom(game, 0, 40))
        return Fail(problem, "the win did not lead to the menu");
    game.Step(12);
    return true;
}

const std::vector<GoldenScene>& GoldenScenes()
{
    // The first entry uses WallGolden, not DriveToWallEase, because each function listed must end
    // on the very frame that is compared.
    static const std::vector<GoldenScene> scenes = {
        {"level1_wall", "level1_wall.png", WallGolden},
        {"level2_roof_hud", "level2_roof_hud.png", DriveToRoofHud},
        {"menu_after_win", "menu_after_win.png", DriveToMenuAfterWin},
    };
    return scenes;
}

} // namespace scene

// Plays Sprindle in process from a readable key script, with the runner's own
// input recorder on: the record file is what `sprindle -record` writes while the
// game is driven by those keys. Prints where the player is as it goes.
//
//   sprindle_drive KEYS RECORD [-trace]
//
// KEYS: one line per stretch, "<steps> <keys held>", keys as letters (A D W S E Q),
// "Space", "Esc" or "-" for none; "#" starts a comment. The run goes on until the
// game ends (the script's last stretches choose "Exit game").
//
//   sprindle_drive -playback RECORD
//
// Plays a record file back instead and prints, for every step, the room and the
// player's position with every digit ("step <n> room <r> x <x> y <y>", or "-" for
// both without a player), until the game ends or the record has run out.
#include "SprindleScene.h"

#include "CInstance.h"
#include "InputRecord.h"
#include "Kzl.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

double Real(CInstance* instance, kzl::BuiltinVar v)
{
    return kzl::GetReal(instance, v);
}

// The record's steps, then as many more for the game's last frames; 0 when there is
// no record.
int32_t PlaybackSteps(const char* path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return 0;
    return static_cast<int32_t>(in.tellg() / kInputRecordSize) * 2;
}

int PlayBack(const char* record)
{
    const int32_t limit = PlaybackSteps(record);
    if (limit == 0) {
        std::fprintf(stderr, "cannot read %s\n", record);
        return 2;
    }
    scene::SprindleScene game({"-playback", record});
    if (!game.Loaded())
        return 1;
    game.Start();
    int32_t step = 0;
    for (; step < limit && game.Running(); ++step) {
        game.Step();
        std::printf("step %d room %d", step, game.Room());
        if (CInstance* player = game.First("oPlayer"))
            std::printf(" x %.17g y %.17g\n", Real(player, kzl::b_x), Real(player, kzl::b_y));
        else
            std::printf(" x - y -\n");
    }
    const bool ended = !game.Running();
    std::printf("%s after %d steps\n", ended ? "the game ended" : "the game is still running", step);
    return ended ? 0 : 3;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "-playback")
        return PlayBack(argv[2]);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s KEYS RECORD [-trace]\n       %s -playback RECORD\n", argv[0], argv[0]);
        return 2;
    }
    const bool trace = argc > 3 && std::string(argv[3]) == "-trace";
    std::vector<scene::KeyStretch> script;
    if (!scene::ReadKeyScript(argv[1], &script))
        return 2;
    scene::SprindleScene game({"-record", argv[2]});
    if (!game.Loaded())
        return 1;
    game.Start();
    int32_t step = 0;
    std::vector<int32_t> held;
    for (const scene::KeyStretch& stretch : script) {
        for (int32_t key : held)
            game.Release(key);
        for (int32_t key : stretch.keys)
            game.Hold(key);
        held = stretch.keys;
        for (int32_t i = 0; i < stretch.steps && game.Running(); ++i, ++step) {
            game.Step();
            CInstance* player = game.First("oPlayer");
            if (trace && player) {
                std::printf("step %d line %d room %d x %.1f y %.1f seeds %g", step, stretch.line, game.Room(),
                            Real(player, kzl::b_x), Real(player, kzl::b_y), kzl::Real(kzl::Global(kzl::v_seeds)));
                for (CInstance* i = game.First("oProjectile"); i; i = i->next) {
                    if (!i->IsMarked() && i->objectIndex == 19)
                        std::printf(" shot %.0f", Real(i, kzl::b_x));
                }
                if (CInstance* ant = game.First("oAnt"))
                    std::printf(" ant %.0f", Real(ant, kzl::b_x));
                std::printf("\n");
            }
        }
        if (!trace && game.Running())
            std::printf("after line %d (step %d): room %d\n", stretch.line, step, game.Room());
    }
    for (int32_t key : held)
        game.Release(key);
    const bool ended = !game.Running();
    std::printf("%s after %d steps\n", ended ? "the game ended" : "the game is still running", step);
    return ended ? 0 : 3;
}

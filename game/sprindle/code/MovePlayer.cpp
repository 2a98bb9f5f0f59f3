// move_player(hs, vs, sound): moves self by the two speeds and stops flush against
// walls; the whole of the game's platform collision.
#include "GameEvents.h"
#include "Kzl.h"

#include <cmath>

using namespace kzl;

namespace {

constexpr double kWall = 8;
constexpr double kBumpSound = 2;

bool WallAt(CInstance* self, CInstance* other, double x, double y)
{
    return CallTruth(self, other, f_place_meeting, {Num(x), Num(y), Num(kWall)});
}

// A wall at the end of the move or at any whole pixel on the way there. The end alone
// lets a long move step over a wall: a player standing still keeps gaining vertical
// speed and would drop through a one-tile platform within seconds.
bool WallOnPath(CInstance* self, CInstance* other, double x, double y, double dx, double dy)
{
    if (WallAt(self, other, x + dx, y + dy))
        return true;
    const double length = std::fmax(std::fabs(dx), std::fabs(dy));
    for (double d = 1; d < length; ++d) {
        if (WallAt(self, other, x + dx / length * d, y + dy / length * d))
            return true;
    }
    return false;
}

double Sign(CInstance* self, CInstance* other, ScriptValue* value)
{
    return DirectReal(self, other, d_sign, {Num(Real(value))});
}

bool BumpPlaying(CInstance* self, CInstance* other)
{
    return CallTruth(self, other, f_audio_is_playing, {Num(kBumpSound)});
}

void PlayBump(CInstance* self, CInstance* other)
{
    Do(self, other, f_audio_play_sound, {Num(kBumpSound), Num(100), Num(0)});
}

} // namespace

ScriptValue* kzl_Script_move_player(CInstance* self, CInstance* other, ScriptValue* result, int32_t,
                                    ScriptValue** arguments)
{
    Frame frame("kzl_Script_move_player");
    AssignReal(result, 0.0);
    Temp hs, vs, sound;
    frame.Line(5);
    Assign(hs.get(), arguments[0]);
    frame.Line(6);
    Assign(vs.get(), arguments[1]);
    frame.Line(7);
    Assign(sound.get(), arguments[2]);
    Num one(1);

    frame.Line(10);
    if (WallOnPath(self, other, GetReal(self, b_x), GetReal(self, b_y), Real(hs.get()), 0)) {
        frame.Line(12);
        while (!WallAt(self, other, GetReal(self, b_x) + Sign(self, other, hs.get()), GetReal(self, b_y))) {
            frame.Line(14);
            SetRealVar(self, b_x, GetReal(self, b_x) + Sign(self, other, hs.get()));
            frame.Line(15);
            if (Equal(sound.get(), one.get()) && !BumpPlaying(self, other))
                PlayBump(self, other);
            frame.Line(12);
        }
        frame.Line(17);
        AssignReal(hs.get(), 0.0);
    }
    frame.Line(19);
    {
        Temp x;
        Get(self, b_x, x.get());
        Temp moved;
        AddValues(moved.get(), x.get(), hs.get());
        Set(self, b_x, moved.get());
    }

    frame.Line(22);
    if (WallOnPath(self, other, GetReal(self, b_x), GetReal(self, b_y), 0, Real(vs.get()))) {
        frame.Line(24);
        while (!WallAt(self, other, GetReal(self, b_x), GetReal(self, b_y) + Sign(self, other, vs.get()))) {
            frame.Line(26);
            SetRealVar(self, b_y, GetReal(self, b_y) + Sign(self, other, vs.get()));
            frame.Line(27);
            if (Equal(sound.get(), one.get()) && !BumpPlaying(self, other)) {
                frame.Line(29);
                PlayBump(self, other);
                AssignReal(sound.get(), 0.0);
            }
            frame.Line(24);
        }
        frame.Line(32);
        AssignReal(vs.get(), 0.0);
    }
    frame.Line(35);
    {
        Temp y;
        Get(self, b_y, y.get());
        Temp moved;
        AddValues(moved.get(), y.get(), vs.get());
        Set(self, b_y, moved.get());
    }
    return result;
}

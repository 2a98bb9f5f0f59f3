// Room creation code.
#include "GameEvents.h"
#include "Kzl.h"

// rLevel_3: hsp = 2 on the instance the runner runs room code with; nothing reads it.
void kzl_RoomCC_rLevel_3_0_Create(CInstance* self, CInstance*)
{
    kzl::Frame frame("kzl_RoomCC_rLevel_3_0_Create");
    frame.Line(1);
    kzl::AssignReal(kzl::Slot(self, kzl::v_hsp), 2.0);
}

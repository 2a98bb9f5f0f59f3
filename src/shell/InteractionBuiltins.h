// The interaction group: the dialog and splash members with the high-score
// built-ins between their two runs, then the keyboard, mouse and legacy joystick
// built-ins.
#pragma once

void RegisterInteractionGroup();
// A wait for a key or a button gives up once the run is ending.
bool InputWaitAbandoned();

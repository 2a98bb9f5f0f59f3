// The interaction group: the high-score built-ins, then the keyboard, mouse and
// legacy joystick built-ins (the dialog and splash members come with their own
// families).
#pragma once

void RegisterInteractionGroup();
// A wait for a key or a button gives up once the run is ending.
bool InputWaitAbandoned();

// The interaction group: the dialog and splash members, then keyboard, mouse and
// legacy joystick built-ins (the high-score members come with their own family).
#pragma once

void RegisterInteractionGroup();
// A wait for a key or a button gives up once the run is ending.
bool InputWaitAbandoned();

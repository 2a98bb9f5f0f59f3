// The interaction group: keyboard, mouse and legacy joystick built-ins (the
// dialog, splash and high-score members come with their own families).
#pragma once

void RegisterInteractionGroup();
// A wait for a key or a button gives up once the run is ending.
bool InputWaitAbandoned();

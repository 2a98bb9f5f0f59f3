// The gamepad group: the gamepad_* built-ins over the pad slots and the mapping
// database.
#pragma once

// Registers the built-ins, then fills the mapping database and starts the
// standard pads (once per run).
void GamepadFunctions_Register();

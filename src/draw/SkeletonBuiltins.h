// The skeleton built-ins of the graphic group, in the group's list order.
#pragma once

void Graphic_RegisterSkeletons();

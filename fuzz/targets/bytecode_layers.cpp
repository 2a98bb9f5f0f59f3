// The bytecode target on a copy of its game in the layer format, whose instances
// live on the room's layers: the same inputs' creations and depth changes go through
// the layer list and its indexes (fuzz/CMakeLists.txt gives the game's name).
#include "bytecode.cpp"

// The graphic group: one registration over the families of several folders, in
// the order of its name list (tests/interface/builtin_names/graphic.txt).
#pragma once

void RegisterGraphicGroup();

// The manifest's resource sections: "sprites", "backgrounds", "paths", "scripts",
// "fonts", "timeLines", "objects", "rooms" and "texturePageSize".
#pragma once

#include "ObjectView.h"
#include "ResourceDescription.h"

void Manifest_ReadResources(ObjectView& top, ResourcesDescription& resources);

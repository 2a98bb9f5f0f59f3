// The GUI settings and the size the GUI reports.
#include "GuiSettings.h"

#include "GameHeader.h"

// Keeps one shared record of the GUI's size, scale and offset, and answers how large the GUI is. A
// fixed size and maximise mode replace each other, because each setter also rewrites the fields of
// the other. The getters return a stored size of 0 or more, and otherwise ask for the client size,
// which starts as the header's size and is then offered to the window hook.
GuiSettingsState GuiSettings;
GuiHookTable GuiHooks;

void Gui_ClientSize(int32_t* width, int32_t* height)
{
    *width = GameHeader.windowWidth;
    *height = GameHeader.windowHeight;
    // The hook receives variables that already hold the header's size, so a hook that writes
    // nothing leaves that size standing.
    if (GuiHooks.windowClientSize)
        GuiHooks.windowClientSize(width, height);
}

void Gui_SetSize(int32_t width, int32_t height)
{
    GuiSettings.width = width;
    GuiSettings.height = height;
    GuiSettings.maximise = false;
    GuiSettings.xOffset = kGuiNoOffset;
    GuiSettings.yOffset = kGuiNoOffset;
    GuiSettings.xScale = 1.0f;
    GuiSettings.yScale = 1.0f;
    // Outside the GUI pass the next pass rebuilds it.
    if (GuiSettings.guiPass && GuiHooks.applyTransform)
        GuiHooks.applyTransform();
}

void Gui_SetMaximise(int32_t count, const float* values)
{
    GuiSettings.maximise = true;
    GuiSettings.xOffset = kGuiNoOffset;
    GuiSettings.yOffset = kGuiNoOffset;
    GuiSettings.xScale = 1.0f;
    GuiSettings.yScale = 1.0f;
    // Drops an earlier fixed size, so the getters fall through to the client size again.
    GuiSettings.width = -1;
    GuiSettings.height = -1;
    // The order here is the order of the values: a count of 2 with 2 and 3 gives x scale 2 and y
    // scale 3, and both offsets stay unset. The loop ignores values past the fourth and reads none
    // when the count is 0.
    float* const fields[] = {&GuiSettings.xScale, &GuiSettings.yScale, &GuiSettings.xOffset, &GuiSettings.yOffset};
    for (int32_t i = 0; i < count && i < 4; ++i)
        *fields[i] = values[i];
    if (GuiSettings.guiPass && GuiHooks.applyTransform)
        GuiHooks.applyTransform();
}

int32_t Gui_Width()
{
    if (GuiSettings.width >= 0)
        return GuiSettings.width;
    int32_t width = 0;
    int32_t height = 0;
    Gui_ClientSize(&width, &height);
    return width;
}

int32_t Gui_Height()
{
    if (GuiSettings.height >= 0)
        return GuiSettings.height;
    int32_t width = 0;
    int32_t height = 0;
    Gui_ClientSize(&width, &height);
    return height;
}

void Gui_Reset()
{
    // This clears guiPass as well; the hooks are kept.
    GuiSettings = GuiSettingsState{};
}

// Unpacking a zip archive into a directory, and the screen snapshot. The archive
// work is the file group's extractor (one extractor for the engine).
#include "Commands.h"

#include "DataFiles.h"
#include "RuntimeError.h"

CommandHookTable CommandHooks;

int32_t Command_Unzip(const char* zipPath, const char* destinationDirectory)
{
    return ZipExtract(zipPath, destinationDirectory ? destinationDirectory : "");
}

void Command_ScreenSave(const char* fileName)
{
    if (!fileName || !*fileName) {
        ShowRuntimeError("Trying to save screen to empty image file name.", false);
        return;
    }
    if (!CommandHooks.windowSize || !CommandHooks.readScreen || !CommandHooks.writePng)
        return;
    int32_t width = 0;
    int32_t height = 0;
    CommandHooks.windowSize(&width, &height);
    if (width <= 0 || height <= 0)
        return;
    // The read-back is R, G, B, A already, as the writer takes it: no swap.
    uint8_t* pixels = CommandHooks.readScreen(0, 0, width, height);
    if (!pixels)
        return;
    CommandHooks.writePng(fileName, pixels, width, height);
    if (CommandHooks.freePixels)
        CommandHooks.freePixels(pixels);
}

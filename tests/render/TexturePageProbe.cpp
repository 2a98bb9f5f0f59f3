// Loads a data file's texture pages as the program does (the "TXTR" loader through
// the installed page hook, PNG decoding through the drawing folder's reader) on a
// windowless OpenGL context, and writes each page read back from the GPU to
// the output file: u32 width, u32 height, then width x height RGBA pixels.
#include "ChunkWalker.h"
#include "GLDevice.h"
#include "GPUTexture.h"
#include "GameData.h"
#include "GraphicsDisplay.h"
#include "MainWindow.h"
#include "PNGImage.h"
#include "RunnerHooks.h"
#include "TextureCodec.h"
#include "TexturePage.h"
#include "TexturePages.h"
#include "TextureWiring.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s game.win pages.bin\n", argv[0]);
        return 2;
    }
    FILE* out = std::fopen(argv[2], "wb");
    if (!out)
        return 2;
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), {}};
    GLDevice device;
    if (!MainWindow_InitVideo() || !device.Probe()) {
        std::fprintf(stderr, "no OpenGL 3.3 context\n");
        return 3;
    }
    GR_SetGPUDevice(&device);
    GR_D3D_Init(nullptr, 64, 64, 0);
    TextureCodec = TextureImageCodec{&ReadPNGFromMemory, &GetPNGSize, &PNG_FreeImage, nullptr};
    Textures_Install();
    GameData_ResetState(file.data(), file.size());
    Format2Game = true;
    const GameImage image(file.data(), file.size());
    ChunkWalker walker(image);
    ChunkBody body;
    int status = 1;
    while (walker.Next(body)) {
        if (std::memcmp(file.data() + body.Offset() - 8, "TXTR", 4) == 0)
            status = TXTR_Load(body) == ChunkStatus::Loaded ? 0 : 1;
    }
    for (int32_t i = 0; i < TextureIdTable.count; ++i) {
        GPUTexture* texture = GR_Texture_GetTexture(TextureIdTable.ids[i]);
        GPUTexture_Prepare(texture, true, -1);
        const uint32_t size[2] = {uint32_t(texture->width), uint32_t(texture->height)};
        std::vector<uint8_t> pixels(size_t(size[0]) * size[1] * 4);
        if (!device.ReadTexture(GPUTexture_Object(texture), 0, 0, texture->width, texture->height, pixels.data()))
            status = 1;
        std::fwrite(size, 4, 2, out);
        std::fwrite(pixels.data(), 1, pixels.size(), out);
    }
    std::fclose(out);
    Textures_Remove();
    TexturePages_Free();
    GR_D3D_Shutdown();
    GR_SetGPUDevice(nullptr);
    device.ReleaseDevice();
    MainWindow_Destroy();
    return status;
}

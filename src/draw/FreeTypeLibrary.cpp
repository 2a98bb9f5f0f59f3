// FreeType's functions, looked up once in the library opened at the first use.
#include "FreeTypeLibrary.h"

#include <dlfcn.h>
#include <string>

namespace {

// The function pointers may be used only while failure is empty; after a failed load some or all
// of them are null.
struct Loaded {
    FreeTypeFunctions functions;
    std::string failure; // empty when every function was found
};

// The pointer type is deduced from the field passed in, so nothing checks that the name string
// belongs to that field; the two must be kept in step by hand.
template <typename Function>
void Resolve(void* library, const char* name, Function* function, std::string* failure)
{
    *function = reinterpret_cast<Function>(dlsym(library, name));
    // Only the first missing name is kept; later lookups still run but leave the message alone.
    if (!*function && failure->empty())
        *failure = std::string("FreeType has no ") + name;
}

Loaded Open()
{
    Loaded loaded;
    // RTLD_NOW makes unresolved symbols fail here instead of at a later call. The handle is never
    // closed, because the resolved pointers lead into the library.
    void* handle = dlopen("libfreetype.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        loaded.failure = std::string("FreeType could not be loaded: ") + (why ? why : "libfreetype.so.6");
        return loaded;
    }
    FreeTypeFunctions& f = loaded.functions;
    std::string* failure = &loaded.failure;
    Resolve(handle, "FT_Init_FreeType", &f.initFreeType, failure);
    Resolve(handle, "FT_Done_FreeType", &f.doneFreeType, failure);
    Resolve(handle, "FT_New_Face", &f.newFace, failure);
    Resolve(handle, "FT_New_Memory_Face", &f.newMemoryFace, failure);
    Resolve(handle, "FT_Done_Face", &f.doneFace, failure);
    Resolve(handle, "FT_Set_Char_Size", &f.setCharSize, failure);
    Resolve(handle, "FT_Set_Pixel_Sizes", &f.setPixelSizes, failure);
    Resolve(handle, "FT_Select_Charmap", &f.selectCharmap, failure);
    Resolve(handle, "FT_Get_Char_Index", &f.getCharIndex, failure);
    Resolve(handle, "FT_Get_First_Char", &f.getFirstChar, failure);
    Resolve(handle, "FT_Get_Next_Char", &f.getNextChar, failure);
    Resolve(handle, "FT_Load_Glyph", &f.loadGlyph, failure);
    Resolve(handle, "FT_Load_Char", &f.loadChar, failure);
    Resolve(handle, "FT_Render_Glyph", &f.renderGlyph, failure);
    return loaded;
}

} // namespace

const FreeTypeFunctions* FreeType_Library(const char** why)
{
    // The static runs Open once, even with several threads calling, and remembers a failure too,
    // so there is no second attempt.
    static const Loaded loaded = Open();
    if (!loaded.failure.empty()) {
        if (why)
            *why = loaded.failure.c_str();
        return nullptr;
    }
    return &loaded.functions;
}

// The Steam library on Linux is "libsteam_api.so". It is looked for beside the
// program first (the folder of the program file, as the library would sit beside
// the game on its own platform), then by name through the dynamic loader's search
// path; either way it is opened RTLD_NOW | RTLD_LOCAL, so a missing symbol fails
// the open rather than a later call, and none of its symbols leak into the
// program's. The loader's messages keep their shape with this library's name and
// the dlerror() text in place of an error number. Main thread only.
#include "SteamLibrary.h"

#include "SteamLoader.h"

#include <cstdio>
#include <dlfcn.h>
#include <string>
#include <unistd.h>

namespace {

void CopyError(char* error, size_t capacity)
{
    const char* text = dlerror();
    std::snprintf(error, capacity, "%s", text ? text : "unknown error");
}

void* Open(const char* programDirectory, char* error, size_t capacity)
{
    error[0] = '\0';
    if (programDirectory && *programDirectory) {
        std::string beside = programDirectory;
        if (beside.back() != '/')
            beside += '/';
        beside += kSteamLibraryName;
        if (access(beside.c_str(), F_OK) == 0) {
            if (void* library = dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL))
                return library;
            CopyError(error, capacity); // present but unusable: that is the reason to report
        }
    }
    if (void* library = dlopen(kSteamLibraryName, RTLD_NOW | RTLD_LOCAL))
        return library;
    if (!error[0])
        CopyError(error, capacity);
    return nullptr;
}

void* Find(void* library, const char* name, char* error, size_t capacity)
{
    dlerror();
    void* address = library ? dlsym(library, name) : nullptr;
    if (!address)
        CopyError(error, capacity);
    return address;
}

void Close(void* library)
{
    dlclose(library);
}

} // namespace

void SteamLibrary_Install()
{
    SteamLibrary = SteamLibraryService{&Open, &Find, &Close};
}

void SteamLibrary_Remove()
{
    SteamLibrary = SteamLibraryService{};
}

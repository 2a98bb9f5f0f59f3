// Extension packages, their files and functions.
#include "CExtensionPackage.h"

#include "MemoryManager.h"
#include "RefString.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A null on either side is no match, so a function whose record had no name is not found even by a
// null lookup, and strcmp never gets a null.
bool SameName(const char* a, const char* b)
{
    return a && b && std::strcmp(a, b) == 0;
}

// A negative n counts as 0. Shrinking destroys the tail objects; growing adds null pointers, which
// the loop from the old size fills: from 3 to 5 it makes items 3 and 4 and keeps 0 to 2.
template <class T>
void ResizeOwned(std::vector<std::unique_ptr<T>>& list, int32_t n)
{
    const size_t size = n > 0 ? static_cast<size_t>(n) : 0;
    const size_t old = list.size();
    list.resize(size);
    for (size_t i = old; i < size; ++i)
        list[i] = std::make_unique<T>();
}

} // namespace

CExtensionConstant::~CExtensionConstant()
{
    MEM_FREE(name);
    MEM_FREE(value);
}

CExtensionFunction::CExtensionFunction()
{
    // The array has no initialiser in the class, so its 16 kinds would be indeterminate without
    // this loop.
    for (int32_t& k : argumentKinds)
        k = kExtensionKindUnset;
}

CExtensionFunction::~CExtensionFunction()
{
    MEM_FREE(name);
    MEM_FREE(externalName);
}

void CExtensionFunction::SetName(const char* text)
{
    ReplaceOwnedText(name, text);
}

void CExtensionFunction::SetExternalName(const char* text)
{
    ReplaceOwnedText(externalName, text);
}

CExtensionFile::~CExtensionFile()
{
    MEM_FREE(fileName);
    MEM_FREE(initName);
    MEM_FREE(finalName);
}

// The final name comes before the init name, and all three share one type, so swapped arguments
// would still compile.
void CExtensionFile::SetTexts(const char* file, const char* finalText, const char* initText)
{
    ReplaceOwnedText(fileName, file);
    ReplaceOwnedText(finalName, finalText);
    ReplaceOwnedText(initName, initText);
}

void CExtensionFile::ResizeFunctions(int32_t n)
{
    ResizeOwned(functions, n);
}

CExtensionFunction* CExtensionFile::FunctionFind(const char* scriptName) const
{
    for (const auto& function : functions) {
        if (function && SameName(function->name, scriptName))
            return function.get();
    }
    return nullptr;
}

CExtensionPackage::CExtensionPackage()
{
    // Not the game's random sequence: loading a package must not move it.
    char text[32];
    // The remainder is 0 to 998, so two packages can draw the same name.
    std::snprintf(text, sizeof text, "temp%d", std::rand() % 999);
    name = DuplicateString(text);
}

CExtensionPackage::~CExtensionPackage()
{
    MEM_FREE(second);
    MEM_FREE(name);
    MEM_FREE(third);
}

void CExtensionPackage::SetTexts(const char* nameText, const char* secondText, const char* thirdText)
{
    ReplaceOwnedText(name, nameText);
    ReplaceOwnedText(second, secondText);
    ReplaceOwnedText(third, thirdText);
}

void CExtensionPackage::ResizeFiles(int32_t n)
{
    ResizeOwned(files, n);
}

// The file keeps ownership of the result; shrinking either list past it leaves the pointer
// dangling.
CExtensionFunction* CExtensionPackage::FunctionFind(const char* scriptName) const
{
    for (const auto& file : files) {
        if (!file)
            continue;
        if (CExtensionFunction* function = file->FunctionFind(scriptName))
            return function;
    }
    return nullptr;
}

// The extension packages of the "EXTN" chunk: each bundles library files whose
// exported functions the game calls under script names. Texts are owned
// memory-manager copies (null when the record has none).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

constexpr int32_t kExtensionKindCallerCleans = 12;
constexpr int32_t kExtensionKindString = 1;
constexpr int32_t kExtensionKindUnset = 2;
constexpr int32_t kExtensionArgumentKinds = 16;

// Kept as the loader reads it; the loader never fills the constant lists.
class CExtensionConstant {
public:
    CExtensionConstant() = default;
    CExtensionConstant(const CExtensionConstant&) = delete;
    CExtensionConstant& operator=(const CExtensionConstant&) = delete;
    virtual ~CExtensionConstant();

    char* name = nullptr;
    char* value = nullptr;
};

class CExtensionFunction {
public:
    CExtensionFunction();
    CExtensionFunction(const CExtensionFunction&) = delete;
    CExtensionFunction& operator=(const CExtensionFunction&) = delete;
    virtual ~CExtensionFunction();

    void SetName(const char* text);
    void SetExternalName(const char* text);

    char* name = nullptr;          // the script name
    char* externalName = nullptr;  // the library's export
    int32_t kind = 0;              // 12: the caller cleans the stack
    int32_t id = 0;                // callable index 500000 + id
    int32_t argumentCount = -1;
    int32_t argumentKinds[kExtensionArgumentKinds];
    int32_t resultKind = kExtensionKindUnset;
};

class CExtensionFile {
public:
    CExtensionFile() = default;
    CExtensionFile(const CExtensionFile&) = delete;
    CExtensionFile& operator=(const CExtensionFile&) = delete;
    virtual ~CExtensionFile();

    void SetTexts(const char* file, const char* finalName, const char* initName);
    // Deletes the functions from n on and makes empty ones up to n.
    void ResizeFunctions(int32_t n);
    // The first function of that script name, or null.
    CExtensionFunction* FunctionFind(const char* scriptName) const;

    char* fileName = nullptr;  // relative to the game's folder
    int32_t kind = 0;          // kept, not read
    char* initName = nullptr;
    char* finalName = nullptr;
    std::vector<std::unique_ptr<CExtensionFunction>> functions;
    std::vector<std::unique_ptr<CExtensionConstant>> constants;
};

class CExtensionPackage {
public:
    // A new package is named "temp%d" (a random number to 998) until loaded.
    CExtensionPackage();
    CExtensionPackage(const CExtensionPackage&) = delete;
    CExtensionPackage& operator=(const CExtensionPackage&) = delete;
    virtual ~CExtensionPackage();

    void SetTexts(const char* name, const char* second, const char* third);
    void ResizeFiles(int32_t n);
    // Files in order, functions in order: the first of that script name, or null.
    CExtensionFunction* FunctionFind(const char* scriptName) const;

    char* second = nullptr;
    char* name = nullptr;
    char* third = nullptr;
    std::vector<std::unique_ptr<CExtensionFile>> files;
};

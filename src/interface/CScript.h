// The record of one script of the script registry: its name, its code index and
// the compiled entry it is bound to.
#pragma once

#include <cstdint>

class CCode;
class CStream;
struct CompiledCodeEntry;

// The key of the scrambler over stored script text (the same wherever such text is written).
constexpr int32_t kScriptTextKey = 0x2F6B7A31;

class CScript {
public:
    explicit CScript(const char* name);
    virtual ~CScript();
    CScript(const CScript&) = delete;
    CScript& operator=(const CScript&) = delete;

    // A script chunk record: the name text (held, not copied: it lives in the game
    // data) and the code index. A previous text stream and code unit are deleted.
    void LoadFromChunk(const char* name, int32_t codeIndex);
    // Binds the script to the compiled entry of its code index, else to a unit
    // running the data file's bytecode of that index; always true.
    bool Compile();
    CCode* GetCode() const { return m_code; }
    // A new memory-manager text the caller frees: the stored text unscrambled,
    // or "" when the script keeps none (compiled scripts).
    char* GetText() const;

    const CompiledCodeEntry* CompiledEntry() const { return m_compiledEntry; }
    int32_t CodeIndex() const { return m_codeIndex; }
    const char* Name() const { return m_name; }

    // Scrambled stored text, owned (the loaders of this runner attach none).
    void SetTextStream(CStream* stream);
    // Owned; the script's interpreted code.
    void SetCode(CCode* code);
    int32_t extraWord = 0;

private:
    void FreeParts();

    CStream* m_textStream = nullptr;
    CCode* m_code = nullptr;
    const CompiledCodeEntry* m_compiledEntry = nullptr;
    int32_t m_codeIndex = 0;
    const char* m_name;
};

// Deletes a script; nothing for null.
void CScript_Delete(CScript* script);

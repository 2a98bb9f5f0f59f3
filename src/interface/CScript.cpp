// Script records and the text of a script kept in scrambled form.
#include "CScript.h"

#include "CCode.h"
#include "CompiledCode.h"
#include "CStream.h"
#include "MemoryManager.h"
#include "RefString.h"

#include <cstring>

namespace {

} // namespace

// Ties a script's name and code index to what it runs: a compiled entry, or else an owned code
// unit holding bytecode. LoadFromChunk stores the index that Compile looks up, so it has to come
// first. The text stream and the code unit belong to the script and are deleted when replaced or
// when it dies.
CScript::CScript(const char* name) : m_name(name) {}

CScript::~CScript()
{
    FreeParts();
    m_compiledEntry = nullptr;
    m_name = nullptr;
}

void CScript::FreeParts()
{
    delete m_textStream;
    m_textStream = nullptr;
    delete m_code;
    m_code = nullptr;
}

void CScript::LoadFromChunk(const char* name, int32_t codeIndex)
{
    m_name = name;
    FreeParts();
    m_codeIndex = codeIndex;
}

bool CScript::Compile()
{
    m_compiledEntry = CompiledCode_Entry(m_codeIndex);
    // Without compiled code the script runs its bytecode, when the data file has some.
    if (!m_compiledEntry && !m_code && m_codeIndex >= 0) {
        auto* unit = new CCode(m_codeIndex, 0);
        // The CCode constructor looks up the bytecode itself. A unit that found none is deleted,
        // which also takes it off the code-unit list.
        if (unit->bytecode)
            m_code = unit;
        else
            delete unit;
    }
    return true;
}

char* CScript::GetText() const
{
    char* text = DuplicateString("");
    if (!m_textStream)
        return text;
    CStream copy;
    // Unscrambling works on a copy, so the stored stream stays scrambled for the next call.
    copy.CopyFrom(*m_textStream, 0, false);
    copy.Descramble(kScriptTextKey, 0, 0);
    copy.Seek(0, 0);
    if (char* stored = copy.ReadString()) {
        MEM_FREE(text);
        text = stored;
    }
    return text;
}

void CScript::SetTextStream(CStream* stream)
{
    delete m_textStream;
    m_textStream = stream;
}

void CScript::SetCode(CCode* code)
{
    delete m_code;
    m_code = code;
}

void CScript_Delete(CScript* script)
{
    delete script;
}

// The bytecode container of a code unit. Compiled game code leaves it empty; the
// interpreter fills the handler list and index map on first run.
#pragma once

#include <cstdint>

class VMBuffer {
public:
    VMBuffer() = default;
    // Frees the handler list, the index map and the code bytes, except code bytes
    // that view the game data.
    virtual ~VMBuffer();
    VMBuffer(const VMBuffer&) = delete;
    VMBuffer& operator=(const VMBuffer&) = delete;

    int32_t size = 0;           // code bytes
    int32_t localCount = 0;
    int32_t argumentCount = 0;
    uint8_t* code = nullptr;    // memory-manager block, or a view into the game data
    void* handlerList = nullptr; // memory-manager blocks, owned
    void* indexMap = nullptr;
    void* rawEnds = nullptr;    // the stack check's ends without a value on top (count, offsets); owned
    void* nextOffsets = nullptr; // by handler-list position: where the next instruction starts; owned
    void* provedShapes = nullptr; // the stack check's slots at each instruction and end (packed); owned
    int32_t checkedStart = 0;   // the start the stack check walked from, beside offset 0
    bool viewsGameData = false; // code is a view into the game data, never freed here
    bool refused = false;       // the interpreter found it damaged: it never runs
    // Whether the code may reach its run's locals object (a call, a local or scope
    // variable, a breakpoint...): set with the handler list. A run whose code cannot
    // reach it makes none.
    bool needsLocals = true;
    // Whether the code may reach its run's argument slots (anything that reaches the
    // locals, or names an argument variable): set with the handler list.
    bool needsArguments = true;
    bool listed = false;        // in the list of decoded buffers (VMBuffer_List)
    uint32_t pickedGeneration = 0; // the built-in variable table the list's forms were picked under
};

// The buffers whose handler lists are built, by their code: a word written into code
// (an armed breakpoint) reaches the lists that decoded it. A buffer leaves at its end.
void VMBuffer_List(VMBuffer* buffer);
// Calls visit for every listed buffer whose code holds the byte at address.
void VMBuffer_ForEachHolding(const void* address, void (*visit)(VMBuffer* buffer, int32_t offset));

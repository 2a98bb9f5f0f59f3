// Mutex over std::recursive_mutex (critical sections are recursive).
#include "Mutex.h"

#include <new>

Mutex::Mutex(const char* /*name*/) {}

Mutex* Mutex::Create(void* storage, const char* name)
{
    return new (storage) Mutex(name);
}

bool Mutex::Lock()
{
    m_section.lock();
    return true;
}

void Mutex::Unlock()
{
    m_section.unlock();
}

// The list of per-request Steam handlers still waiting for their answer.
#include "SteamCallbacks.h"

namespace {

// Live handlers form a doubly linked list, newest first, which the constructor and destructor
// alone keep up to date.
SteamRequestHandler* First = nullptr;
int32_t Count = 0;

} // namespace

SteamRequestHandler::SteamRequestHandler() : m_next(First)
{
    if (First)
        First->m_previous = this;
    First = this;
    ++Count;
}

SteamRequestHandler::~SteamRequestHandler()
{
    if (m_previous)
        m_previous->m_next = m_next;
    else
        First = m_next;
    if (m_next)
        m_next->m_previous = m_previous;
    --Count;
}

void SteamRequestHandler::DestroyAll()
{
    // Each delete runs the destructor, which moves First on and so ends the loop.
    while (First)
        delete First;
}

int32_t SteamRequestHandler::LiveCount()
{
    return Count;
}
